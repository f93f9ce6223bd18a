// The outgoing text path: routing, "TCI not connected", commands before spots, 20 ms spacing,
// and the end of the pacing task when its inputs or its output go.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "fixture.h"

namespace zuv {
namespace {

using namespace std::chrono_literals;
using test::Runtime;
namespace asio = boost::asio;

TEST(TciPacer, RoutingTest) {
  for (auto t : {"spot:a;", "SPOT_DELETE:X;", "sPoT", "spotty"}) EXPECT_TRUE(tci_is_spot_text(t)) << t;
  for (auto t : {"spo", "dds:0;", "", " spot", "\xc3\xa9pot"}) EXPECT_FALSE(tci_is_spot_text(t)) << t;
  EXPECT_TRUE(tci_is_spot_text("spot\xc3\xa9"));  // a multi-byte fifth character is no problem
}

TEST(TciPacer, NotConnected) {
  Runtime rt;
  TciClient client(nullptr, nullptr, nullptr);
  EXPECT_EQ(rt.run(tci_send_command(client, "dds:0;")).error(), "TCI not connected");
  EXPECT_EQ(rt.run(tci_send_command(client, "SPOT_DELETE:W1AW;")).error(), "TCI not connected");
}

struct Paced {
  std::string text;
  TciClock::time_point at;
};

TEST(TciPacer, CommandsBeforeSpotsEachTwentyMsApart) {
  Runtime rt;
  TciClient client(nullptr, nullptr, nullptr);
  auto ex = rt.io().get_executor();
  auto bell = std::make_shared<Bell>(ex);
  auto cmds = make_text_channel(ex, TCI_COMMAND_QUEUE, bell);
  auto spots = make_text_channel(ex, TextQueue::kUnbounded, bell);
  auto paced = make_text_channel(ex, TCI_PACED_QUEUE);
  client.command_tx = cmds.sender;
  client.spot_tx = spots.sender;
  // Everything queued before the pacer starts: "queued together".
  for (auto t : {"SPOT:A", "c1", "SPOT:B", "c2", "c3", "spot_delete:C"})
    ASSERT_TRUE(rt.run(tci_send_command(client, t)).ok());
  auto pacer_done = asio::co_spawn(
      ex, tci_command_pacer(std::move(cmds.receiver), std::move(spots.receiver), std::move(paced.sender)),
      asio::use_future);
  std::vector<Paced> got;
  TextReceiver& rx = paced.receiver;
  for (int i = 0; i < 6; ++i) {
    auto t = rt.run(rx.queue().pop());
    ASSERT_TRUE(t);
    got.push_back({*t, TciClock::now()});
  }
  std::vector<std::string> order;
  for (auto& g : got) order.push_back(g.text);
  EXPECT_EQ(order, (std::vector<std::string>{"c1", "c2", "c3", "SPOT:A", "SPOT:B", "spot_delete:C"}));
  for (std::size_t i = 1; i < got.size(); ++i) EXPECT_GE(got[i].at - got[i - 1].at, 19ms) << i;

  // Disconnecting (dropping the senders) ends the pacer; later sends fail.
  client.command_tx.reset();
  client.spot_tx.reset();
  cmds.sender = TextSender(std::make_shared<TextQueue>(ex, 1, nullptr));
  spots.sender = TextSender(std::make_shared<TextQueue>(ex, 1, nullptr));
  EXPECT_EQ(pacer_done.wait_for(2s), std::future_status::ready);
  EXPECT_FALSE(rt.run(rx.queue().pop()));
  EXPECT_EQ(rt.run(tci_send_command(client, "dds:0;")).error(), "TCI not connected");
}

TEST(TciPacer, FirstTextAtOnceSecondAfterTwentyMs) {
  Runtime rt;
  auto ex = rt.io().get_executor();
  auto bell = std::make_shared<Bell>(ex);
  auto cmds = make_text_channel(ex, TCI_COMMAND_QUEUE, bell);
  auto spots = make_text_channel(ex, TextQueue::kUnbounded, bell);
  auto paced = make_text_channel(ex, TCI_PACED_QUEUE);
  TextSender c = cmds.sender;
  asio::co_spawn(ex, tci_command_pacer(std::move(cmds.receiver), std::move(spots.receiver), paced.sender), asio::detached);
  const auto t0 = TciClock::now();
  ASSERT_TRUE(rt.run(c.queue().push("a")));
  auto a = rt.run(paced.receiver.queue().pop());
  const auto ta = TciClock::now();
  std::this_thread::sleep_for(5ms);
  ASSERT_TRUE(rt.run(c.queue().push("b")));
  auto b = rt.run(paced.receiver.queue().pop());
  const auto tb = TciClock::now();
  EXPECT_EQ(*a, "a");
  EXPECT_EQ(*b, "b");
  EXPECT_LT(ta - t0, 15ms);
  EXPECT_GE(tb - ta, 19ms);
  EXPECT_LT(tb - ta, 60ms);
}

TEST(TciPacer, ClosedReceiverGivesChannelClosed) {
  Runtime rt;
  TciClient client(nullptr, nullptr, nullptr);
  auto ex = rt.io().get_executor();
  {
    auto cmds = make_text_channel(ex, TCI_COMMAND_QUEUE);
    auto spots = make_text_channel(ex, TextQueue::kUnbounded);
    client.command_tx = cmds.sender;
    client.spot_tx = spots.sender;
  }  // receivers gone
  EXPECT_EQ(rt.run(tci_send_command(client, "dds:0;")).error(), "TCI command channel closed: channel closed");
  EXPECT_EQ(rt.run(tci_send_command(client, "SPOT:X;")).error(), "TCI spot channel closed: channel closed");
}

TEST(TciPacer, FullCommandQueueWaitsForRoom) {
  Runtime rt;
  auto ex = rt.io().get_executor();
  auto ch = make_text_channel(ex, 2);
  TextSender s = ch.sender;
  ASSERT_TRUE(rt.run(s.queue().push("1")));
  ASSERT_TRUE(rt.run(s.queue().push("2")));
  auto third = asio::co_spawn(ex, s.queue().push("3"), asio::use_future);
  auto fourth = asio::co_spawn(ex, s.queue().push("4"), asio::use_future);
  EXPECT_EQ(third.wait_for(50ms), std::future_status::timeout);
  EXPECT_EQ(ch.receiver.queue().try_pop(), "1");
  EXPECT_EQ(ch.receiver.queue().try_pop(), "2");
  EXPECT_TRUE(third.get());
  EXPECT_TRUE(fourth.get());
}

}  // namespace
}  // namespace zuv
