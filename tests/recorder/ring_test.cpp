// The writer's hand-over queue under several producers: nothing lost, nothing doubled, each
// producer's items in its own order, a full queue refusing instead of waiting.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "recorder/ring.h"

namespace zuv {
namespace {

TEST(BoundedRing, FullRefusesAndEmptyAnswersNothing) {
  BoundedRing<std::vector<int>> ring(4);
  std::vector<int> v{1, 2};
  for (int i = 0; i < 4; ++i) {
    v = {i};
    ASSERT_TRUE(ring.try_push(v));
  }
  v = {9, 9};
  EXPECT_FALSE(ring.try_push(v));
  EXPECT_EQ(v, (std::vector<int>{9, 9}));  // left as it was
  std::vector<int> out;
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(ring.try_pop(out));
    EXPECT_EQ(out, std::vector<int>{i});
  }
  EXPECT_FALSE(ring.try_pop(out));
}

TEST(BoundedRing, ProducersAndOneConsumer) {
  constexpr int kProducers = 4, kItems = 200000;
  BoundedRing<uint64_t> ring(256);
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p)
    producers.emplace_back([&ring, p] {
      for (uint64_t i = 0; i < kItems;) {
        uint64_t v = (static_cast<uint64_t>(p) << 32) | i;
        if (ring.try_push(v)) ++i;
        else std::this_thread::yield();
      }
    });
  std::vector<uint64_t> next(kProducers, 0);
  uint64_t got = 0, v = 0;
  while (got < uint64_t{kProducers} * kItems) {
    if (!ring.try_pop(v)) {
      std::this_thread::yield();
      continue;
    }
    const auto p = v >> 32;
    ASSERT_LT(p, static_cast<uint64_t>(kProducers));
    ASSERT_EQ(v & 0xFFFFFFFFu, next[p]) << "producer " << p;
    ++next[p];
    ++got;
  }
  for (auto& t : producers) t.join();
  EXPECT_FALSE(ring.try_pop(v));
}

}  // namespace
}  // namespace zuv
