/*
 * Bookkeeping for the listener's door: BodyShares decides whether a request body may take memory
 * now and which arriving bodies give way, and ConnectionShares tracks open connections per address
 * and picks one to close for a newcomer. Both keep their holders in HolderRanking, walked from the
 * largest count down. Each event (Charge, Read, Arrived, Release; Opened, Known, Parked, LetIn,
 * Closed) must be reported in order so the counts and the may-give-way sets stay matched.
 */
#include "ConnectionShares.h"

#include <cstdint>

namespace qv::ui {

namespace {

// Requests up to this size may fill the whole budget; larger ones three quarters of it.
constexpr std::size_t kOrdinaryRequest = 64 * 1024;
// Holders looked at for what may give way to a newcomer by the shares, the largest first.
constexpr std::size_t kGivingWayHolders = 16;
// How many of the addresses holding the most GivingWayTo looks at before refusing.
constexpr std::size_t kGivingWayAddresses = 64;

}  // namespace

bool BodyShares::Fits(const Claim& claim, std::size_t need, std::size_t freed) const {
  // For example, with a budget of 1000, a 100 KB request may bring the total held to at most 750.
  const std::size_t share = claim.requestBytes > kOrdinaryRequest ? budget_ / 4 * 3 : budget_;
  // `held_ == freed` lets a body larger than its share through once nothing else is held.
  return held_ == freed || held_ - freed + need <= share;
}

std::optional<std::vector<std::uint64_t>> BodyShares::Room(const Claim& claim, std::size_t need) const {
  // A stranger gets no room while any known user's body waits for room.
  if (!claim.known && !knownWaiting_.empty()) return std::nullopt;
  std::vector<std::uint64_t> givingWay;
  std::size_t freed = 0;
  if (Fits(claim, need, 0)) return givingWay;
  if (claim.known) {
    // Strangers' bodies still arriving, whatever they hold; then the sessions holding more.
    GiveWay(strangers_, claim, need, 0, true, SIZE_MAX, givingWay, freed);
    if (!Fits(claim, need, freed))
      GiveWay(known_, claim, need, known_.Count(claim.holder) + need, false, kGivingWayHolders, givingWay, freed);
  } else {
    // `after` is what the claim's holder will hold: with 100 held and 50 needed, a giving holder
    // keeps at least 150.
    GiveWay(strangers_, claim, need, strangers_.Count(claim.holder) + need, false, kGivingWayHolders, givingWay,
            freed);
  }
  if (!Fits(claim, need, freed)) return std::nullopt;
  return givingWay;
}

void BodyShares::GiveWay(const Holders& holders, const Claim& claim, std::size_t need, std::size_t after,
                         bool whatever, std::size_t looking, std::vector<std::uint64_t>& givingWay,
                         std::size_t& freed) const {
  const auto& ranked = holders.Ranked();
  std::size_t looked = 0;
  // `left` starts as the holder's ranked byte count; bodies already arrived count in it but never
  // give way.
  for (auto it = ranked.rbegin(); it != ranked.rend() && looked < looking; ++it, ++looked) {
    auto [left, since, holder] = *it;
    if (!whatever && left < after) return;  // this one, and every one after it, holds no more than the claim's would
    // Bodies are tried idlest first (oldest last read).
    for (const auto& [lastRead, id] : holders.At(*holder).arriving) {
      const std::size_t charged = bodies_.at(id).charged;
      // A holder of 400 with arriving bodies of 200 and then 150, against an `after` of 150: the
      // 200 goes (200 stays), the 150 is skipped (only 50 would stay).
      if (!whatever && left - charged < after) continue;  // a smaller one may still go
      givingWay.push_back(id);
      left -= charged;
      freed += charged;
      if (Fits(claim, need, freed)) return;
    }
  }
}

void BodyShares::Charge(const Claim& claim, std::size_t bytes, DoorClock::time_point now) {
  bodies_[claim.id] = Body{claim.holder, claim.known, bytes, now, true};
  knownWaiting_.erase(claim.id);  // it has its room
  held_ += bytes;
  Holders& holders = Of(claim.known);
  holders.Change(claim.holder, bytes, 0);
  holders.At(claim.holder).arriving.emplace(now, claim.id);
}

// The body moves to the back of its holder's idle order by re-keying its entry.
void BodyShares::Read(std::uint64_t id, DoorClock::time_point now) {
  const auto it = bodies_.find(id);
  if (it == bodies_.end() || !it->second.arriving) return;
  Body& body = it->second;
  auto& arriving = Of(body.known).At(body.holder).arriving;
  arriving.erase({body.lastRead, id});
  body.lastRead = now;
  arriving.emplace(body.lastRead, id);
}

void BodyShares::Arrived(std::uint64_t id) {
  const auto it = bodies_.find(id);
  if (it == bodies_.end() || !it->second.arriving) return;
  Body& body = it->second;
  body.arriving = false;
  Holders& holders = Of(body.known);
  holders.At(body.holder).arriving.erase({body.lastRead, id});
  // Drops the holder only if it also holds no bytes.
  holders.Tidy(body.holder);
}

std::size_t BodyShares::Release(std::uint64_t id) {
  const auto it = bodies_.find(id);
  if (it == bodies_.end()) return 0;
  // Arrived first empties the arriving entry, so the Change below can drop a holder left with
  // nothing.
  Arrived(id);
  const Body& body = it->second;
  const std::size_t charged = body.charged;
  Of(body.known).Change(body.holder, 0, charged);
  held_ -= charged;
  bodies_.erase(it);
  return charged;
}

void BodyShares::Waits(const Claim& claim) {
  if (claim.known) knownWaiting_.insert(claim.id);
}

bool BodyShares::StopsWaiting(std::uint64_t id) { return knownWaiting_.erase(id) > 0; }

// A new connection counts as a stranger's in its address's share until Known says otherwise.
void ConnectionShares::Opened(std::uint64_t id, const std::string& address) {
  connections_[id] = Member{address};
  ++addresses_.Get(address).all;
  addresses_.Change(address, 1, 0);
}

// Counted in `all` only, so the per-address cap sees it while no share does.
void ConnectionShares::OpenedAtTheDoor(std::uint64_t id, const std::string& address) {
  connections_[id] = Member{address, false, true};
  atTheDoor_.insert(id);
  ++addresses_.Get(address).all;
}

void ConnectionShares::Closed(std::uint64_t id) {
  const auto it = connections_.find(id);
  if (it == connections_.end()) return;
  Member& c = it->second;
  Unlist(id, c);
  atTheDoor_.erase(id);
  // `all` falls before Change, which drops the address's entry once `all` is zero.
  --addresses_.At(c.address).all;
  addresses_.Change(c.address, 0, c.known || c.atTheDoor ? 0 : 1);
  connections_.erase(it);
}

// Unlist and List bracket the flag change because MayGo depends on `known`.
void ConnectionShares::Known(std::uint64_t id, bool known) {
  Member& c = connections_.at(id);
  if (c.known == known) return;
  Unlist(id, c);
  c.known = known;
  // At the door the connection is in no share, so only the flag changes.
  if (!c.atTheDoor) addresses_.Change(c.address, known ? 0 : 1, known ? 1 : 0);
  List(id, c);
}

std::optional<std::uint64_t> ConnectionShares::AtTheDoorLongest() const {
  if (atTheDoor_.empty()) return std::nullopt;
  return *atTheDoor_.begin();
}

void ConnectionShares::LetIn(std::uint64_t id) {
  Member& c = connections_.at(id);
  if (!c.atTheDoor) return;
  Unlist(id, c);
  c.atTheDoor = false;
  atTheDoor_.erase(id);
  addresses_.Change(c.address, c.known ? 0 : 1, 0);
  List(id, c);
}

// Relisted so its may-go entry is keyed by the new deadline.
void ConnectionShares::Parked(std::uint64_t id, DoorClock::time_point deadline, bool mayGo) {
  Member& c = connections_.at(id);
  Unlist(id, c);
  c.mayGo = mayGo;
  c.deadline = deadline;
  List(id, c);
}

void ConnectionShares::Unparked(std::uint64_t id) {
  Member& c = connections_.at(id);
  Unlist(id, c);
  c.mayGo = false;
}

void ConnectionShares::List(std::uint64_t id, Member& c) {
  if (MayGo(c)) addresses_.At(c.address).mayGo.emplace(c.deadline, id);
}

void ConnectionShares::Unlist(std::uint64_t id, Member& c) {
  if (MayGo(c)) addresses_.At(c.address).mayGo.erase({c.deadline, id});
}

std::size_t ConnectionShares::Count(const std::string& address) const {
  const Address* a = addresses_.Find(address);
  return a ? a->all : 0;
}

std::optional<std::uint64_t> ConnectionShares::GivingWayTo(const std::string& address, bool known) const {
  // A newcomer whose address holds 3 strangers' connections can take one only from an address
  // holding 5 or more.
  const std::size_t least = known ? 1 : addresses_.Count(address) + 2;
  const auto& ranked = addresses_.Ranked();
  std::size_t looked = 0;
  // The walk stops at the first address below `least`, since every later one holds no more.
  for (auto it = ranked.rbegin(); it != ranked.rend() && std::get<0>(*it) >= least && looked < kGivingWayAddresses;
       ++it, ++looked) {
    const auto& mayGo = addresses_.At(*std::get<2>(*it)).mayGo;
    if (!mayGo.empty()) return mayGo.begin()->second;  // else all in flight or known users'
  }
  return std::nullopt;
}

}  // namespace qv::ui
