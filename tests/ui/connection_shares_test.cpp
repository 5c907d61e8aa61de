// The rules of the listener's door, without sockets: the ranking of holders, the bodies' budget
// and its shares, and the connections that may be closed to make room.
#include <gtest/gtest.h>

#include <algorithm>

#include "ConnectionShares.h"

namespace qv::ui::test {
namespace {

using namespace std::chrono_literals;

struct Plain {
  std::size_t count = 0;
  bool Empty() const { return true; }
};

// The holder at the top of the ranking: the one that gives way first.
std::string Top(const HolderRanking<Plain>& ranking) { return *std::get<2>(*ranking.Ranked().rbegin()); }

TEST(HolderRankingTest, EqualCountsRankByWhoTookMoreLatest) {
  for (const bool aFirst : {true, false}) {
    HolderRanking<Plain> ranking;
    const std::string first = aFirst ? "10.0.0.1" : "10.0.0.2";
    const std::string second = aFirst ? "10.0.0.2" : "10.0.0.1";
    ranking.Change(first, 2, 0);
    ranking.Change(second, 2, 0);
    // Equal counts: the latest to take more is on top, whatever the names or where they live.
    EXPECT_EQ(Top(ranking), second);
    // Letting go is not taking more: the order stays.
    ranking.Change(second, 1, 0);
    ranking.Change(second, 0, 1);
    EXPECT_EQ(Top(ranking), second);
    ranking.Change(first, 1, 0);
    ranking.Change(first, 0, 1);
    EXPECT_EQ(Top(ranking), first);
    // A larger count is on top whenever it took it.
    ranking.Change(second, 1, 0);
    EXPECT_EQ(Top(ranking), second);
    ranking.Change(second, 0, 3);
    EXPECT_EQ(ranking.Count(second), 0u);
    EXPECT_EQ(ranking.Holders(), 1u);
  }
}

constexpr std::size_t kBudget = 1'000'000;
const DoorClock::time_point kT0{};

BodyShares::Claim Stranger(std::uint64_t id, std::string address, std::size_t bytes = 50'000) {
  return {id, std::move(address), false, bytes};
}
BodyShares::Claim KnownUser(std::uint64_t id, std::string session, std::size_t bytes = 50'000) {
  return {id, std::move(session), true, bytes};
}

// Charges `claim` with `bytes` if the rules let it in at once, without anyone giving way.
void Hold(BodyShares& shares, const BodyShares::Claim& claim, std::size_t bytes, DoorClock::time_point at = kT0) {
  const auto room = shares.Room(claim, bytes);
  ASSERT_TRUE(room && room->empty()) << claim.id;
  shares.Charge(claim, bytes, at);
}

TEST(BodySharesTest, TheAddressHoldingMoreGivesWayKeepingWhatTheNewcomersWillHold) {
  BodyShares shares(kBudget);
  for (std::uint64_t id = 1; id <= 8; ++id) Hold(shares, Stranger(id, "10.0.0.1"), 100'000, kT0 + id * 1ms);
  Hold(shares, Stranger(9, "10.0.0.2"), 100'000);
  // Full: another address's body takes the place of the idlest of the address holding the most.
  const auto room = shares.Room(Stranger(10, "10.0.0.3"), 150'000);
  ASSERT_TRUE(room);
  EXPECT_EQ(*room, std::vector<std::uint64_t>{1});
  // The body that read last is no longer the idlest.
  shares.Read(1, kT0 + 1s);
  EXPECT_EQ(*shares.Room(Stranger(10, "10.0.0.3"), 150'000), std::vector<std::uint64_t>{2});
  // A body in whole gives way no more.
  shares.Arrived(2);
  EXPECT_EQ(*shares.Room(Stranger(10, "10.0.0.3"), 150'000), std::vector<std::uint64_t>{3});
  // An address holding as much as the newcomer's would is not pushed out: the body waits.
  EXPECT_FALSE(shares.Room(Stranger(10, "10.0.0.2"), 800'000));
  EXPECT_EQ(shares.Release(9), 100'000u);
  EXPECT_EQ(shares.Held(), 800'000u);
  EXPECT_EQ(shares.HeldBy("10.0.0.1", false), 800'000u);
}

TEST(BodySharesTest, StrangersEachHoldingOneBodyGiveWayToAKnownUsersBody) {
  BodyShares shares(kBudget);
  // Twenty addresses hold one body each: none holds more than a newcomer's would.
  for (std::uint64_t id = 1; id <= 20; ++id)
    Hold(shares, Stranger(id, "10.0.1." + std::to_string(id)), 50'000, kT0 + id * 1ms);
  EXPECT_FALSE(shares.Room(Stranger(21, "10.0.2.1"), 100'000)) << "a stranger waits its turn";
  // A known user's body does not wait: strangers' bodies still arriving give way, the idlest of
  // the largest holders first.
  const auto room = shares.Room(KnownUser(22, "session a", 100'000), 100'000);
  ASSERT_TRUE(room);
  // A body over 64 KB fills at most three quarters: seven of the twenty go.
  EXPECT_EQ(*room, (std::vector<std::uint64_t>{20, 19, 18, 17, 16, 15, 14}));
  for (const std::uint64_t id : *room) shares.Release(id);
  shares.Charge(KnownUser(22, "session a", 100'000), 100'000, kT0);
  EXPECT_EQ(shares.HeldBy("session a", true), 100'000u);
  EXPECT_EQ(shares.HeldBy("session a", false), 0u);
  // Strangers never push a known user's body out, though it is still arriving.
  for (std::uint64_t id = 1; id <= 13; ++id) shares.Arrived(id);
  EXPECT_FALSE(shares.Room(Stranger(23, "10.0.2.2"), 300'000));
}

TEST(BodySharesTest, KnownUsersShareAmongThemselvesBySession) {
  BodyShares shares(kBudget);
  for (std::uint64_t id = 1; id <= 10; ++id) Hold(shares, KnownUser(id, "session a"), 100'000, kT0 + id * 1ms);
  // Another session's body: the session holding the most gives way its idlest.
  const auto room = shares.Room(KnownUser(11, "session b"), 100'000);
  ASSERT_TRUE(room);
  EXPECT_EQ(*room, std::vector<std::uint64_t>{1});
  // The same session's does not push its own out.
  EXPECT_FALSE(shares.Room(KnownUser(12, "session a"), 100'000));
}

TEST(BodySharesTest, StrangersWaitWhileAKnownUsersBodyWaits) {
  BodyShares shares(kBudget);
  for (std::uint64_t id = 1; id <= 10; ++id) {
    Hold(shares, KnownUser(id, "session " + std::to_string(id)), 100'000);
    shares.Arrived(id);  // in whole, in the workers
  }
  const auto waiting = KnownUser(11, "session 11");
  ASSERT_FALSE(shares.Room(waiting, 100'000));
  shares.Waits(waiting);
  shares.Release(1);
  // Room was freed: the known user's body goes first; a stranger's waits behind it.
  EXPECT_FALSE(shares.Room(Stranger(12, "10.0.0.1", 10'000), 10'000));
  ASSERT_TRUE(shares.Room(waiting, 100'000));
  EXPECT_TRUE(shares.StopsWaiting(11));
  EXPECT_FALSE(shares.StopsWaiting(11));
  EXPECT_TRUE(shares.Room(Stranger(12, "10.0.0.1", 10'000), 10'000));
}

TEST(BodySharesTest, LargeBodiesFillThreeQuartersAndOneLargerThanTheBudgetWhenNothingElseIsHeld) {
  BodyShares shares(kBudget);
  EXPECT_TRUE(shares.Room(Stranger(1, "10.0.0.1", 3'000'000), 3'000'000));
  Hold(shares, Stranger(2, "10.0.0.1", 10'000), 10'000);
  EXPECT_FALSE(shares.Room(Stranger(1, "10.0.0.1", 3'000'000), 3'000'000));
  EXPECT_TRUE(shares.Room(Stranger(3, "10.0.0.2", 200'000), 740'000));
  EXPECT_FALSE(shares.Room(Stranger(3, "10.0.0.2", 200'000), 750'000));
  EXPECT_TRUE(shares.Room(Stranger(4, "10.0.0.2", 60'000), 990'000));
}

TEST(ConnectionSharesTest, AnIdleConnectionOrAnUnfinishedHeadGoesNeverARequestInFlight) {
  ConnectionShares shares;
  // The office: four connections with requests in flight (bodies arriving, heads being served),
  // one idle between requests.
  for (std::uint64_t id = 1; id <= 4; ++id) {
    shares.Opened(id, "10.0.0.1");
    shares.Parked(id, kT0 + id * 1s, false);
  }
  shares.Opened(5, "10.0.0.1");
  shares.Parked(5, kT0 + 60s, true);
  shares.Unparked(4);  // in a worker
  EXPECT_EQ(shares.Count("10.0.0.1"), 5u);
  // A newcomer of another address: the idle one goes, though the others are nearer their time-out.
  EXPECT_EQ(shares.GivingWayTo("10.0.0.2"), 5u);
  shares.Closed(5);
  // With nothing but requests in flight, nothing goes: the newcomer is refused.
  EXPECT_EQ(shares.GivingWayTo("10.0.0.2"), std::nullopt);
  // An unfinished head goes, the one nearest its time-out first.
  shares.Opened(6, "10.0.0.1");
  shares.Parked(6, kT0 + 8s, true);
  shares.Opened(7, "10.0.0.1");
  shares.Parked(7, kT0 + 7s, true);
  EXPECT_EQ(shares.GivingWayTo("10.0.0.2"), 7u);
  // Its head arrived whole: in flight now.
  shares.Parked(7, kT0 + 9s, false);
  EXPECT_EQ(shares.GivingWayTo("10.0.0.2"), 6u);
  EXPECT_EQ(shares.Open(), 6u);
}

TEST(ConnectionSharesTest, AKnownUsersConnectionStaysAndCountsApartFromItsAddresssShare) {
  ConnectionShares shares;
  // Six kept-alive connections of signed-in users behind one address, idle between events.
  for (std::uint64_t id = 1; id <= 6; ++id) {
    shares.Opened(id, "10.0.0.1");
    shares.Known(id, true);
    shares.Parked(id, kT0 + 60s, true);
  }
  // Strangers each holding one connection.
  for (std::uint64_t id = 10; id < 20; ++id) {
    shares.Opened(id, "10.0.1." + std::to_string(id));
    shares.Parked(id, kT0 + 10s, true);
  }
  // No stranger's connection of that address: none goes for a newcomer, of any address.
  EXPECT_EQ(shares.GivingWayTo("10.0.2.1"), std::nullopt);
  EXPECT_EQ(shares.GivingWayTo("10.0.1.10"), std::nullopt);
  // A stranger's connections of the office's address are judged by strangers' count alone.
  for (std::uint64_t id = 30; id < 33; ++id) {
    shares.Opened(id, "10.0.0.1");
    shares.Parked(id, kT0 + id * 1s, true);
  }
  EXPECT_EQ(shares.GivingWayTo("10.0.2.1"), 30u);
  EXPECT_EQ(shares.GivingWayTo("10.0.1.10"), 30u);
  EXPECT_EQ(shares.GivingWayTo("10.0.0.1"), std::nullopt);
  EXPECT_EQ(shares.Count("10.0.0.1"), 9u);
  // A connection whose next request is a stranger's may go again.
  shares.Known(1, false);
  shares.Parked(1, kT0 + 1s, true);
  EXPECT_EQ(shares.GivingWayTo("10.0.2.1"), 1u);
  for (std::uint64_t id = 1; id <= 6; ++id) shares.Closed(id);
  EXPECT_EQ(shares.Count("10.0.0.1"), 3u);
}

TEST(ConnectionSharesTest, AddressesHoldingAlikeDoNotPushEachOtherOut) {
  ConnectionShares shares;
  const auto open = [&](std::uint64_t id, const std::string& address) {
    shares.Opened(id, address);
    shares.Parked(id, kT0 + id * 1s, true);
  };
  open(1, "10.0.0.1");
  open(2, "10.0.0.1");
  open(4, "10.0.0.2");
  EXPECT_EQ(shares.GivingWayTo("10.0.0.2"), std::nullopt) << "it holds only one more than the newcomer's";
  EXPECT_EQ(shares.GivingWayTo("10.0.0.3"), 1u);
  // Two addresses holding alike: the one that took its last connection latest gives way.
  open(5, "10.0.0.2");
  EXPECT_EQ(shares.GivingWayTo("10.0.0.3"), 4u);
  open(3, "10.0.0.1");
  open(6, "10.0.0.2");
  EXPECT_EQ(shares.GivingWayTo("10.0.0.3"), 4u);
  // Letting one go is not taking more; taking one again is.
  shares.Closed(1);
  EXPECT_EQ(shares.GivingWayTo("10.0.0.3"), 4u);
  open(7, "10.0.0.1");
  EXPECT_EQ(shares.GivingWayTo("10.0.0.3"), 2u);
}

TEST(ConnectionSharesTest, ANewcomerAtTheDoorHoldsNoShareUntilLetInAndAKnownUsersNeedsOneStrangerToGo) {
  ConnectionShares shares;
  // Strangers each holding one connection, idle: none gives way to a stranger's newcomer, one
  // does to a known user's (the address on top, its connection nearest its time-out).
  for (std::uint64_t id = 1; id <= 3; ++id) {
    shares.Opened(id, "10.0.1." + std::to_string(id));
    shares.Parked(id, kT0 + 10s, true);
  }
  EXPECT_EQ(shares.GivingWayTo("10.0.2.1"), std::nullopt);
  EXPECT_EQ(shares.GivingWayTo("10.0.2.1", true), 3u);
  // At the door: counted towards the address's cap, in no share, and never giving way, though
  // nearest its time-out and of the address on top.
  shares.OpenedAtTheDoor(10, "10.0.1.3");
  shares.Parked(10, kT0 + 1s, true);
  shares.OpenedAtTheDoor(11, "10.0.2.1");
  shares.Parked(11, kT0 + 1s, true);
  EXPECT_EQ(shares.Count("10.0.1.3"), 2u);
  EXPECT_EQ(shares.Open(), 5u);
  EXPECT_EQ(shares.In(), 3u);
  EXPECT_EQ(shares.AtTheDoor(), 2u);
  EXPECT_TRUE(shares.AtTheDoor(10));
  EXPECT_EQ(shares.GivingWayTo("10.0.2.2"), std::nullopt) << "10.0.1.3 holds one in its share, not two";
  EXPECT_EQ(shares.GivingWayTo("10.0.2.2", true), 3u);
  EXPECT_EQ(shares.AtTheDoorLongest(), 10u);
  // One leaves the door unjudged: its address's share is as it was.
  shares.Closed(10);
  EXPECT_EQ(shares.Count("10.0.1.3"), 1u);
  EXPECT_EQ(shares.AtTheDoorLongest(), 11u);
  EXPECT_EQ(shares.GivingWayTo("10.0.2.2", true), 3u);
  // A stranger let in takes its share, and may go in its turn.
  shares.LetIn(11);
  EXPECT_EQ(shares.In(), 4u);
  EXPECT_EQ(shares.AtTheDoorLongest(), std::nullopt);
  EXPECT_EQ(shares.GivingWayTo("10.0.2.2", true), 11u);
  // A known user's, let in, counts in no stranger's share: a stranger's connection of its
  // address still gives way to no stranger holding one.
  shares.OpenedAtTheDoor(12, "10.0.1.1");
  shares.Known(12, true);
  shares.LetIn(12);
  shares.Parked(12, kT0, true);
  EXPECT_EQ(shares.Count("10.0.1.1"), 2u);
  EXPECT_EQ(shares.GivingWayTo("10.0.2.2"), std::nullopt);
  shares.Closed(12);
  EXPECT_EQ(shares.Count("10.0.1.1"), 1u);
  EXPECT_EQ(shares.Open(), 4u);
}

}  // namespace
}  // namespace qv::ui::test
