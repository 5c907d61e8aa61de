#pragma once
// Who may hold what at the listener's door, with no sockets: the connections open and the
// memory of the request bodies being read, shared out among the clients holding them.
// - Known users (a request whose head carries the cookie of a live signed-in session, or a
//   valid device token) stand apart from strangers: their bodies never wait behind strangers'
//   (strangers' bodies still arriving give way to them), known users share among themselves by
//   session, and a connection that carries one is never closed to make room.
// - Strangers share what is left by client address: the holder of the most gives way to one
//   holding less, as long as it keeps at least what the newcomer's will then hold.
// - A connection with a request in flight is never closed to make room; idle kept-alive
//   connections and unfinished heads go first.
// The listener (HttpServer) tells these rules what happens and asks them who gives way.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace qv::ui {

using DoorClock = std::chrono::steady_clock;

// What each holder (a client address, a known user's session) holds, ranked by its count so
// that the holder of the most is found at once. Equal counts rank by when the holder last took
// more: the latest to take more ranks above, and so gives way first (who held it longest keeps
// it). A holder holding nothing has no entry. `Entry` has a `count` and whatever else is kept.
template <class Entry>
class HolderRanking {
 public:
  // (count, when it last took more, holder): smallest first; walk it backwards for the most.
  using Ranking = std::set<std::tuple<std::size_t, std::uint64_t, const std::string*>>;

  std::size_t Count(const std::string& holder) const {
    const auto it = entries_.find(holder);
    return it == entries_.end() ? 0 : it->second.entry.count;
  }
  const Entry* Find(const std::string& holder) const {
    const auto it = entries_.find(holder);
    return it == entries_.end() ? nullptr : &it->second.entry;
  }
  Entry& At(const std::string& holder) { return entries_.at(holder).entry; }
  // The holder's entry, made if it has none (Change or Tidy drops it again when empty).
  Entry& Get(const std::string& holder) { return entries_.try_emplace(holder).first->second.entry; }
  const Entry& At(const std::string& holder) const { return entries_.at(holder).entry; }
  const Ranking& Ranked() const { return ranking_; }
  std::size_t Holders() const { return ranking_.size(); }

  // Changes the holder's count; an entry whose count and `keep` are both nothing goes.
  void Change(const std::string& holder, std::size_t added, std::size_t removed) {
    auto it = entries_.try_emplace(holder).first;
    Kept& ranked = it->second;
    if (ranked.entry.count > 0) ranking_.erase({ranked.entry.count, ranked.tookMore, &it->first});
    ranked.entry.count = ranked.entry.count + added - removed;
    if (added > removed) ranked.tookMore = ++clock_;
    if (ranked.entry.count > 0) ranking_.emplace(ranked.entry.count, ranked.tookMore, &it->first);
    else if (ranked.entry.Empty()) entries_.erase(it);
  }

  // Drops the holder's entry if it holds nothing and keeps nothing.
  void Tidy(const std::string& holder) {
    auto it = entries_.find(holder);
    if (it != entries_.end() && it->second.entry.count == 0 && it->second.entry.Empty()) entries_.erase(it);
  }

 private:
  struct Kept {
    Entry entry;
    std::uint64_t tookMore = 0;
  };
  std::unordered_map<std::string, Kept> entries_;
  Ranking ranking_;
  std::uint64_t clock_ = 0;
};

// The memory of the request bodies the listener reads, all connections together.
class BodyShares {
 public:
  // A request whose body is to be read.
  struct Claim {
    std::uint64_t id = 0;
    std::string holder;  // its client address, or a known user's session
    bool known = false;
    std::size_t requestBytes = 0;  // head and body
  };

  explicit BodyShares(std::size_t budget) : budget_(budget) {}

  // Whether `need` more bytes may be held for `claim` now: then the bodies that give way for it
  // (none when it fits as it is); else nothing, and it waits. Bodies over 64 KB fill at most
  // three quarters of the budget; one larger than that is read when nothing else is held. A
  // stranger's body waits while a known user's waits.
  std::optional<std::vector<std::uint64_t>> Room(const Claim& claim, std::size_t need) const;

  // The claim holds `bytes` of the budget, its body arriving (it may give way to others); it
  // no longer waits.
  void Charge(const Claim& claim, std::size_t bytes, DoorClock::time_point now);
  // More of the body arrived: it is no longer the idlest of its holder's.
  void Read(std::uint64_t id, DoorClock::time_point now);
  // The body is in whole: it no longer gives way, and still holds its room.
  void Arrived(std::uint64_t id);
  // The request is answered or let go: its room is free. Returns the bytes let go (0 when it
  // held none).
  std::size_t Release(std::uint64_t id);

  // A body waits for room; a known user's holds strangers back until it is read or let go.
  void Waits(const Claim& claim);
  // Whether it was a known user's body that held strangers back.
  bool StopsWaiting(std::uint64_t id);

  std::size_t Held() const { return held_; }
  std::size_t HeldBy(const std::string& holder, bool known) const {
    return known ? known_.Count(holder) : strangers_.Count(holder);
  }

 private:
  struct Holder {
    std::size_t count = 0;  // bytes held
    std::set<std::pair<DoorClock::time_point, std::uint64_t>> arriving;  // may give way, idlest first
    bool Empty() const { return arriving.empty(); }
  };
  struct Body {
    std::string holder;
    bool known = false;
    std::size_t charged = 0;
    DoorClock::time_point lastRead;
    bool arriving = false;
  };
  using Holders = HolderRanking<Holder>;

  bool Fits(const Claim& claim, std::size_t need, std::size_t freed) const;
  // Bodies of `holders` that give way to `claim` (whose own holder holds `own` there), added to
  // `givingWay` until it fits: from the holders of the most, idlest first, each keeping at least
  // what the claim's holder will then hold unless `whatever`.
  void GiveWay(const Holders& holders, const Claim& claim, std::size_t need, std::size_t own, bool whatever,
               std::size_t addresses, std::vector<std::uint64_t>& givingWay, std::size_t& freed) const;
  Holders& Of(bool known) { return known ? known_ : strangers_; }

  const std::size_t budget_;
  std::size_t held_ = 0;
  std::unordered_map<std::uint64_t, Body> bodies_;
  Holders strangers_;  // by client address
  Holders known_;      // by session
  std::set<std::uint64_t> knownWaiting_;
};

// The connections open, by client address, and which of them may be closed to make room for a
// newcomer once the total is reached.
class ConnectionShares {
 public:
  void Opened(std::uint64_t id, const std::string& address);
  // A newcomer past the total whom no one gives way to blind: it waits at the door until its
  // head is whole, then is judged by who it is (LetIn, or closed). It counts towards its
  // address's cap, in no share, and never gives way to another newcomer (those at the door make
  // room among themselves: AtTheDoorLongest).
  void OpenedAtTheDoor(std::uint64_t id, const std::string& address);
  void Closed(std::uint64_t id);
  // Whether the connection carries a known user's request (its last head's): such a connection
  // is never closed to make room, and counts apart from its address's share of strangers'.
  void Known(std::uint64_t id, bool known);
  // The connection waits in the loop until `deadline`: idle, or its request's head unfinished,
  // it `mayGo` to make room (unless it carries a known user); with a request in flight it may not.
  void Parked(std::uint64_t id, DoorClock::time_point deadline, bool mayGo);
  void Unparked(std::uint64_t id);

  // Every connection the address holds (the cap per address counts them all).
  std::size_t Count(const std::string& address) const;
  std::size_t Open() const { return connections_.size(); }
  // Connections open less those waiting at the door: what the total is measured against.
  std::size_t In() const { return connections_.size() - atTheDoor_.size(); }
  std::size_t AtTheDoor() const { return atTheDoor_.size(); }
  bool AtTheDoor(std::uint64_t id) const { return atTheDoor_.count(id) > 0; }
  // The newcomer at the door the longest: it goes when the door's places are all taken, so a
  // crowd of newcomers that send no head cannot keep a known user's newcomer out.
  std::optional<std::uint64_t> AtTheDoorLongest() const;
  // The newcomer at the door is in: it counts in its share (as a known user's, or a stranger's).
  void LetIn(std::uint64_t id);

  // Past the total, the connection closed for a newcomer of `address`: of the address holding
  // the most strangers' connections, as long as it holds at least two more than the newcomer's,
  // the one that may go nearest its time-out (the 64 addresses holding the most are looked at, so
  // a newcomer costs little however many hold only requests in flight). None: the newcomer is
  // refused. A known user's newcomer (`known`) is a stranger to none: it needs only an address
  // holding one stranger's connection that may go.
  std::optional<std::uint64_t> GivingWayTo(const std::string& address, bool known = false) const;

 private:
  struct Address {
    std::size_t count = 0;  // strangers' connections: the share
    std::size_t all = 0;    // every connection
    std::set<std::pair<DoorClock::time_point, std::uint64_t>> mayGo;  // nearest time-out first
    bool Empty() const { return all == 0; }
  };
  struct Member {
    std::string address;
    bool known = false;
    bool atTheDoor = false;
    bool mayGo = false;  // parked idle or its head unfinished (not in flight)
    DoorClock::time_point deadline;
  };
  // Idle or its head unfinished, a stranger's connection that is in may go for a newcomer.
  static bool MayGo(const Member& c) { return c.mayGo && !c.known && !c.atTheDoor; }
  void Unlist(std::uint64_t id, Member& c);
  void List(std::uint64_t id, Member& c);

  std::unordered_map<std::uint64_t, Member> connections_;
  std::set<std::uint64_t> atTheDoor_;  // ids grow: the longest there first
  HolderRanking<Address> addresses_;
};

}  // namespace qv::ui
