// The team store decides by its clock, not by the time a test takes: with a clock that moves
// only when the test moves it, a rule that waits seconds is seen at once and exactly.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "support/fault_store_io.h"
#include "support/manual_clock.h"
#include "support/patience.h"
#include "support/slot_builder.h"
#include "support/team_server.h"
#include "team_store.h"
#if !defined(_WIN32)
#include "support/delay_relay.h"
#endif

using namespace q7;
using q7::test::TeamServer;
using team::TeamStore;

namespace {

// Takes the store's news until `done`, on the computer's clock (the test's patience).
bool Until(TeamStore& store, const std::function<bool(const core::StoreNews&)>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(test::kPatienceMs);
  while (std::chrono::steady_clock::now() < end) {
    if (done(store.TakeNews())) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

}  // namespace

#if !defined(_WIN32)
// A link that goes silent is said to the user once it has been gone for twelve seconds of the
// store's clock: not a moment before, however long the test takes, and then once.
TEST(TeamClock, ALostLinkIsSaidAfterTwelveSecondsOfTheStoresClock) {
  TeamServer& server = TeamServer::Get();
  if (!server.Available()) GTEST_SKIP() << "no test server (Q7_TEAM_SERVER)";
  const std::string db = test::DatabaseNameFor("k_", "lost_link_said");
  ASSERT_EQ(server.NewDatabase(db), "");
  dbtest::TempDir dir;
  test::ManualClock clock;
  test::DelayRelay relay(std::stoi(server.Port()), 0);
  auto store =
      std::make_unique<TeamStore>("host=127.0.0.1 port=" + std::to_string(relay.Port()) +
                                      " user=alice dbname=" + db + " password=" + server.Password(),
                                  TeamStore::PasswordPrompt(), team::ServerCheck(),
                                  dir.File("alice.q7copy"), core::PlatformStoreIo(), clock);
  team::LinkLimits limits;
  limits.writeMs = 3'000;
  limits.connectMs = 1'500;
  limits.retryMs = 300;
  limits.heartbeatMs = 500;
  store->SetLimits(limits);
  store->LoadDatabase({});
  ASSERT_TRUE(store->Writable());

  // The laptop leaves the network: the window shows the link gone at once, and says nothing.
  relay.SetMode(test::DelayRelay::Mode::kSilent);
  relay.CutAll();
  int said = 0;
  const auto count = [&](const core::StoreNews& news) {
    if (!news.lost.empty()) ++said;
  };
  ASSERT_TRUE(Until(*store, [&](const core::StoreNews& news) {
    count(news);
    return !store->Link().reached;
  }));
  clock.Advance(11'900);
  // The store has looked at its clock since (its link reports back at least every heartbeat).
  const auto looked = std::chrono::steady_clock::now() + std::chrono::milliseconds(1'500);
  while (std::chrono::steady_clock::now() < looked) {
    count(store->TakeNews());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(said, 0);

  clock.Advance(100);
  ASSERT_TRUE(Until(*store, [&](const core::StoreNews& news) {
    count(news);
    return said > 0;
  }));
  clock.Advance(60'000);
  const auto later = std::chrono::steady_clock::now() + std::chrono::milliseconds(1'000);
  while (std::chrono::steady_clock::now() < later) {
    count(store->TakeNews());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(said, 1);
}
#endif
