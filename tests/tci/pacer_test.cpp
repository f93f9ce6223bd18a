// The outgoing text path: routing, "TCI not connected", commands before spots, 20 ms spacing,
// and the end of the pacing task when its inputs or its output go.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>

#include <sys/resource.h>

#include <iostream>

#include "fixture.h"

namespace zuv {
namespace {

using namespace std::chrono_literals;
using test::Runtime;
namespace asio = boost::asio;

// The pacer hands texts over at least 20 ms apart; the reader notes each one when it next runs,
// which can be some microseconds late for one text and on time for the next.
constexpr auto kPaceAsRead = 20ms - 1ms;

// Times the operating system took this thread off the processor while it could run. Pacer and
// reader share the thread, so a stamp lags its hand-over by more than microseconds only if that
// happened in between: then the run's figures are reported, not asserted.
long preemptions() {
  rusage u{};
  getrusage(RUSAGE_THREAD, &u);
  return u.ru_nivcsw;
}

// Asserts `check` on a figure measured since `preemptions_before`, or reports it if the thread was
// preempted meanwhile (a loaded machine, not the pacer).
template <class Check>
void expect_timing(long preemptions_before, bool ok, const std::string& what, Check&& check) {
  if (preemptions() != preemptions_before) {
    if (!ok) std::cout << "preempted meanwhile: " << what << " (reported, not asserted)\n";
    return;
  }
  check();
}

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

// Pacer and reader share one thread here, so the reader sees each hand-over right after it
// happens and the time stamps measure the pacer, not the operating system's scheduling.
struct SingleThread {
  asio::io_context io;
  asio::any_io_executor ex = io.get_executor();
  std::shared_ptr<Bell> bell = std::make_shared<Bell>(ex);
  TextChannel cmds = make_text_channel(ex, TCI_COMMAND_QUEUE, bell);
  TextChannel spots = make_text_channel(ex, TextQueue::kUnbounded, bell);
  TextChannel paced;
  std::vector<Paced> got;

  explicit SingleThread(std::size_t paced_capacity = TCI_PACED_QUEUE)
      : paced(make_text_channel(ex, paced_capacity, nullptr, bell)) {}

  void start_pacer() {
    asio::co_spawn(ex, tci_command_pacer(std::move(cmds.receiver), std::move(spots.receiver), std::move(paced.sender)),
                   asio::detached);
  }
  asio::awaitable<void> read(std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      auto t = co_await paced.receiver.queue().pop();
      if (!t) co_return;
      got.push_back({t->text, TciClock::now()});
    }
  }
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (auto& g : got) out.push_back(g.text);
    return out;
  }
};

QueuedText text(std::string t) { return QueuedText{t, tci_keying_of(t), nullptr}; }

void expect_paced(const std::vector<Paced>& got, long preemptions_before) {
  for (std::size_t i = 1; i < got.size(); ++i) {
    const auto gap = got[i].at - got[i - 1].at;
    expect_timing(preemptions_before, gap >= kPaceAsRead,
                  "text " + std::to_string(i) + " read " + std::to_string(gap / 1us) + " us after the one before",
                  [&] { EXPECT_GE(gap, kPaceAsRead) << i; });
  }
}

TEST(TciPacer, CommandsBeforeSpotsEachTwentyMsApart) {
  Runtime rt;
  TciClient client(nullptr, nullptr, nullptr);
  SingleThread st;
  client.command_tx = st.cmds.sender;
  client.spot_tx = st.spots.sender;
  // Everything queued before the pacer starts: "queued together".
  for (auto t : {"SPOT:A", "c1", "SPOT:B", "c2", "c3", "spot_delete:C"})
    ASSERT_TRUE(rt.run(tci_send_command(client, t)).ok());
  bool pacer_ended = false;
  asio::co_spawn(st.ex, tci_command_pacer(std::move(st.cmds.receiver), std::move(st.spots.receiver), std::move(st.paced.sender)),
                 [&](std::exception_ptr) { pacer_ended = true; });
  asio::co_spawn(st.ex, st.read(6), asio::detached);
  const long before = preemptions();
  st.io.run_for(2s);
  st.io.restart();
  ASSERT_EQ(st.got.size(), 6u);
  EXPECT_EQ(st.texts(), (std::vector<std::string>{"c1", "c2", "c3", "SPOT:A", "SPOT:B", "spot_delete:C"}));
  expect_paced(st.got, before);
  EXPECT_FALSE(pacer_ended);

  // Disconnecting (dropping every sender) ends the pacer and then the paced queue.
  client.command_tx.reset();
  client.spot_tx.reset();
  st.cmds.sender = TextSender(std::make_shared<TextQueue>(st.ex, 1, nullptr));
  st.spots.sender = TextSender(std::make_shared<TextQueue>(st.ex, 1, nullptr));
  st.io.run_for(500ms);
  EXPECT_TRUE(pacer_ended);
  EXPECT_TRUE(st.paced.receiver.queue().finished());
  EXPECT_EQ(rt.run(tci_send_command(client, "dds:0;")).error(), "TCI not connected");
}

TEST(TciPacer, FirstTextAtOnceSecondAfterTwentyMs) {
  SingleThread st;
  TextSender c = st.cmds.sender;
  st.start_pacer();
  asio::co_spawn(st.ex, st.read(2), asio::detached);
  asio::steady_timer later(st.ex);
  TciClock::time_point t0;
  const long before = preemptions();
  asio::co_spawn(
      st.ex,
      [&]() -> asio::awaitable<void> {
        t0 = TciClock::now();
        co_await c.queue().push(text("a"));
        later.expires_after(5ms);
        co_await later.async_wait(asio::use_awaitable);
        co_await c.queue().push(text("b"));
      },
      asio::detached);
  st.io.run_for(300ms);
  ASSERT_EQ(st.got.size(), 2u);
  const auto first = st.got[0].at - t0;
  expect_timing(before, first < 5ms, "the first text read " + std::to_string(first / 1us) + " us after it was sent",
                [&] { EXPECT_LT(first, 5ms); });
  expect_paced(st.got, before);
  const auto second = st.got[1].at - st.got[0].at;
  expect_timing(before, second < 60ms, "the second text read " + std::to_string(second / 1us) + " us after the first",
                [&] { EXPECT_LT(second, 60ms); });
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
  ASSERT_TRUE(rt.run(s.queue().push(text("1"))));
  ASSERT_TRUE(rt.run(s.queue().push(text("2"))));
  auto third = asio::co_spawn(ex, s.queue().push(text("3")), asio::use_future);
  auto fourth = asio::co_spawn(ex, s.queue().push(text("4")), asio::use_future);
  EXPECT_EQ(third.wait_for(50ms), std::future_status::timeout);
  EXPECT_EQ(ch.receiver.queue().try_pop()->text, "1");
  EXPECT_EQ(ch.receiver.queue().try_pop()->text, "2");
  EXPECT_TRUE(third.get());
  EXPECT_TRUE(fourth.get());
}

TEST(TciPacer, KeyingTexts) {
  for (auto t : {"trx:0,false;", "TRX:0,false,vac;", " trx : 1 , 0 ;", "trx:0,off;"})
    EXPECT_EQ(tci_keying_of(t).kind, TextKeying::unkey) << t;
  for (auto t : {"trx:0,true,tci;", "trx:0,TRUE;", "trx:1,1;"}) EXPECT_EQ(tci_keying_of(t).kind, TextKeying::key) << t;
  for (auto t : {"trx:0;", "trx;", "tx_enable:0,false;", "dds:0,1;", "trxx:0,false;"})
    EXPECT_EQ(tci_keying_of(t).kind, TextKeying::none) << t;
  EXPECT_EQ(tci_keying_of(" trx : 1 , 0 ;").trx, "1");
}

// A transmitter must never stay keyed behind a queue: an unkey goes ahead of every waiting text
// that is not an unkey, and a key of the same receiver still waiting is cancelled with it.
TEST(TciPacer, UnkeyGoesAheadOfTheQueue) {
  Runtime rt;
  TciClient client(nullptr, nullptr, nullptr);
  SingleThread st;
  client.command_tx = st.cmds.sender;
  client.spot_tx = st.spots.sender;
  for (auto t : {"c1", "trx:0,true,tci;", "c2", "trx:1,true;", "SPOT:A", "trx:0,false;", "c3", "trx:0,false,vac;"})
    ASSERT_TRUE(rt.run(tci_send_command(client, t)).ok());
  st.start_pacer();
  asio::co_spawn(st.ex, st.read(7), asio::detached);
  const long before = preemptions();
  st.io.run_for(1s);
  EXPECT_EQ(st.texts(), (std::vector<std::string>{"trx:0,false;", "trx:0,false,vac;", "c1", "c2", "trx:1,true;", "c3",
                                                  "SPOT:A"}));
  expect_paced(st.got, before);
}

// The paced queue full of texts the connection has not written yet: an unkey still passes at once
// and stands first, and a key that waits there is cancelled.
TEST(TciPacer, UnkeyPassesAFullPacedQueue) {
  SingleThread st(2);
  TextSender c = st.cmds.sender;
  for (auto t : {"trx:0,true;", "a", "b", "d"}) {
    auto item = text(t);
    ASSERT_EQ(c.queue().try_push(item), TextQueue::Push::ok);
  }
  st.start_pacer();
  st.io.run_for(150ms);  // "trx:0,true;" and "a" passed; the paced queue is full
  st.io.restart();
  auto unkey = text("trx:0,false;");
  ASSERT_EQ(c.queue().try_push(unkey), TextQueue::Push::ok);
  st.io.run_for(100ms);
  st.io.restart();
  asio::co_spawn(st.ex, st.read(4), asio::detached);
  st.io.run_for(300ms);
  EXPECT_EQ(st.texts(), (std::vector<std::string>{"trx:0,false;", "a", "b", "d"}));
}

TEST(TciPacer, UnkeysAreBoundedToo) {
  asio::io_context io;
  auto ch = make_text_channel(io.get_executor(), 2);
  for (auto t : {"a", "b", "trx:0,false;", "trx:1,false;"}) {
    auto item = text(t);
    EXPECT_EQ(ch.sender.queue().try_push(item), TextQueue::Push::ok) << t;
  }
  auto item = text("trx:2,false;");
  EXPECT_EQ(ch.sender.queue().try_push(item), TextQueue::Push::full);
  EXPECT_EQ(ch.receiver.queue().try_pop()->text, "trx:0,false;");
}

}  // namespace
}  // namespace zuv
