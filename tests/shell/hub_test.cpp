// Event fan-out: who receives what, and the event-name rule of emit.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <mutex>

#include "common/transfer_limits.h"
#include "shell/core.h"
#include "shell/hub.h"

namespace zuv::shell {
namespace {

// Keeps single frames from send and groups from send_all in separate lists, so a test can tell
// which way an event came. It copies the text and does not hold on to the shared frame itself.
struct FakePeer : Peer {
  using Peer::Peer;
  void send(std::shared_ptr<const std::string> frame) override {
    std::lock_guard lock(m);
    frames.push_back(*frame);
  }
  // One entry per call: the size of together counts the handings, and each entry keeps the order
  // of the frames within one.
  void send_all(std::vector<std::shared_ptr<const std::string>> all) override {
    std::lock_guard lock(m);
    std::vector<std::string> texts;
    for (const auto& f : all) texts.push_back(*f);
    together.push_back(texts);
  }
  std::mutex m;
  std::vector<std::string> frames;
  std::vector<std::vector<std::string>> together;  // what each send_all handed over
};

TEST(Hub, EventsPublishedTogetherReachEachWindowInOneHandingInOrder) {
  Hub hub;
  auto main = std::make_shared<FakePeer>("main");
  auto log = std::make_shared<FakePeer>("log");
  auto map = std::make_shared<FakePeer>("bandmap");
  for (auto& p : {main, log, map}) hub.add(p);
  for (const char* e : {"spectrum", "spectrum:hd", "scope"}) main->listen(e);
  log->listen("scope");
  // Nobody listens to "rtty", and its payload is a string on purpose: if it were delivered,
  // get<int> in names below would throw.
  const EventText events[] = {{"spectrum", "1"}, {"spectrum:hd", "2"}, {"rtty", "\"CQ\""}, {"scope", "3"}};
  hub.publish_together(events);

  auto names = [](const std::vector<std::string>& texts) {
    std::vector<std::pair<std::string, int>> out;
    for (const auto& t : texts) {
      auto j = nlohmann::json::parse(t);
      out.emplace_back(j["event"], j["payload"].get<int>());
    }
    return out;
  };
  ASSERT_EQ(main->together.size(), 1u);
  EXPECT_EQ(names(main->together[0]), (std::vector<std::pair<std::string, int>>{{"spectrum", 1}, {"spectrum:hd", 2}, {"scope", 3}}));
  ASSERT_EQ(log->together.size(), 1u);
  EXPECT_EQ(names(log->together[0]), (std::vector<std::pair<std::string, int>>{{"scope", 3}}));
  // One frame per event, the same for every window that takes it.
  EXPECT_EQ(main->together[0][2], log->together[0][0]);
  // A window that takes none of the events gets no send_all call at all, rather than one with an
  // empty list.
  EXPECT_TRUE(map->together.empty());
  EXPECT_TRUE(main->frames.empty());
}

TEST(Hub, EventsReachOnlyListeningWindowsAndTheAddressedLabel) {
  Hub hub;
  auto main = std::make_shared<FakePeer>("main");
  auto log = std::make_shared<FakePeer>("log");
  auto log2 = std::make_shared<FakePeer>("log");  // the same label twice (a reloaded page)
  auto map = std::make_shared<FakePeer>("bandmap");
  for (auto& p : {main, log, log2, map}) hub.add(p);
  main->listen("spectrum");
  log->listen("spectrum");
  log2->listen("spectrum");

  // The result counts the windows reached, not the labels: main, log and log2 make 3. The next
  // call, addressed to "log", reaches both windows of that label and gives 2.
  EXPECT_EQ(hub.publish("spectrum", "", R"({"seq":1})"), 3u);
  EXPECT_EQ(hub.publish("spectrum", "log", "[1,2]"), 2u);
  EXPECT_EQ(hub.publish("spectrum", "bandmap", "null"), 0u);  // addressed, but it does not listen
  EXPECT_EQ(hub.publish("rtty", "", "\"CQ\""), 0u);

  ASSERT_EQ(main->frames.size(), 1u);
  auto ev = nlohmann::json::parse(main->frames[0]);
  EXPECT_EQ(ev["op"], "event");
  EXPECT_EQ(ev["event"], "spectrum");
  EXPECT_EQ(ev["payload"], (nlohmann::json{{"seq", 1}}));
  // The target field is there only in a frame addressed to a label, as the second frame of log
  // shows.
  EXPECT_FALSE(ev.contains("target"));
  ASSERT_EQ(log->frames.size(), 2u);
  auto addressed = nlohmann::json::parse(log->frames[1]);
  EXPECT_EQ(addressed["target"], "log");
  EXPECT_EQ(addressed["payload"], (nlohmann::json{1, 2}));
  // Two publishes of the same event carry different ids.
  EXPECT_NE(nlohmann::json::parse(log->frames[0])["id"], addressed["id"]);
  EXPECT_EQ(log2->frames.size(), 2u);
  EXPECT_TRUE(map->frames.empty());

  EXPECT_TRUE(hub.listened("spectrum"));
  EXPECT_FALSE(hub.listened("rtty"));

  // One window of the label stops listening and the other is removed, so an event addressed to
  // "log" reaches 0 windows, although main still listens to it.
  log->unlisten("spectrum");
  hub.remove(log2.get());
  EXPECT_EQ(hub.publish("spectrum", "log", "0"), 0u);
  main->unlisten("spectrum");
  EXPECT_FALSE(hub.listened("spectrum"));
  // A label exists as long as a window with it is in the hub, whether or not that window listens
  // to anything. Removing log2 took away only that one of the two.
  EXPECT_TRUE(hub.has_label("log"));
  hub.remove(log.get());
  EXPECT_FALSE(hub.has_label("log"));
}

TEST(Hub, EmitRefusesNamesOutsideTheAllowedCharacters) {
  auto core = std::make_shared<ShellCore>();
  core->self = core;
  AppHandle app = core->app();
  auto peer = std::make_shared<FakePeer>("main");
  peer->listen("update:progress");
  core->hub.add(peer);
  EXPECT_TRUE(app.emit("update:progress", nlohmann::ordered_json{{"done", 5}, {"total", 10}}).ok());
  // A space is refused where the colon above was accepted; the empty name is refused too.
  auto bad = app.emit("update progress", nlohmann::ordered_json(nullptr));
  EXPECT_FALSE(bad.ok());
  EXPECT_FALSE(app.emit("", nlohmann::ordered_json(nullptr)).ok());
  // The name is allowed here and main listens to it, but no window has the label "popup", so this
  // is an error and not a delivery to nobody.
  EXPECT_FALSE(app.emit_to("popup", "update:progress", nlohmann::ordered_json(nullptr)).ok());
  ASSERT_EQ(peer->frames.size(), 1u);
  // Key order of the payload is kept.
  EXPECT_NE(peer->frames[0].find(R"("payload":{"done":5,"total":10})"), std::string::npos) << peer->frames[0];
}

// A frame published to several windows is held once: the total counts it once, until the last
// window lets it go.
TEST(Hub, AFrameForManyWindowsCountsOnceWhileAnyHoldsIt) {
  Hub hub;
  std::vector<std::shared_ptr<Peer>> peers;
  for (const char* label : {"main", "log", "bandmap"}) {
    // These three copy the text in send and drop the frame, so they count among the 5 windows
    // reached but hold no bytes afterwards.
    auto p = std::make_shared<FakePeer>(label);
    p->listen("zuv:x");
    hub.add(p);
    peers.push_back(p);
  }
  // Keeps the shared pointer itself, as a window with unsent frames would, so the test decides
  // when the frame is let go.
  struct Holder : Peer {
    using Peer::Peer;
    void send(std::shared_ptr<const std::string> frame) override { held.push_back(std::move(frame)); }
    std::vector<std::shared_ptr<const std::string>> held;
  };
  auto a = std::make_shared<Holder>("main");
  auto b = std::make_shared<Holder>("log");
  for (auto& h : {a, b}) {
    h->listen("zuv:x");
    hub.add(h);
  }
  EXPECT_EQ(hub.publish("zuv:x", "", "[1,2,3]"), 5u);
  ASSERT_EQ(a->held.size(), 1u);
  const size_t size = a->held[0]->size();
  // Two holders, yet the size is counted once. It stays the same after a lets go, since b still
  // has the frame, and drops to 0 with the last pointer.
  EXPECT_EQ(hub.traffic.queued_bytes.load(), size);
  a->held.clear();
  EXPECT_EQ(hub.traffic.queued_bytes.load(), size);
  b->held.clear();
  EXPECT_EQ(hub.traffic.queued_bytes.load(), 0u);
}

TEST(Hub, AWindowListensToABoundedNumberOfEvents) {
  FakePeer p("main");
  // Fills the window exactly to its limit; the next new name must be the first one refused.
  for (size_t i = 0; i < limits::kMaxEventsPerWindow; ++i) ASSERT_TRUE(p.listen("e" + std::to_string(i))) << i;
  EXPECT_FALSE(p.listen("one-more"));
  EXPECT_FALSE(p.listens("one-more"));
  // A name already listened to takes no new place, so it is accepted even at the limit. Only
  // unlisten below frees a place for "one-more".
  EXPECT_TRUE(p.listen("e7"));  // one it listens to already
  p.unlisten("e7");
  EXPECT_TRUE(p.listen("one-more"));
}

}  // namespace
}  // namespace zuv::shell
