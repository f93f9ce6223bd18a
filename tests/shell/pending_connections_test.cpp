// The connections that are not a window's socket: however many come, the one that has waited
// longest for its request makes room, never the one that came.
#include <gtest/gtest.h>

#include <vector>

#include "shell/pending_connections.h"

namespace zuv::shell {
namespace {

TEST(PendingConnections, BeyondTheCapTheOneWaitingLongestForItsRequestIsClosed) {
  PendingConnections pending(3);
  std::vector<int> closed;
  std::vector<std::shared_ptr<PendingConnections::Entry>> entries;
  auto add = [&](int n) { entries.push_back(pending.add([&closed, n] { closed.push_back(n); })); };
  for (int n = 0; n < 3; ++n) add(n);
  EXPECT_TRUE(closed.empty());
  entries[0]->waiting = false;  // being answered
  add(3);
  EXPECT_EQ(closed, std::vector<int>{1});
  // Every one being answered: the oldest goes.
  for (auto& e : entries) e->waiting = false;
  add(4);
  EXPECT_EQ(closed, (std::vector<int>{1, 0}));
  // One that became a window's socket is no longer counted.
  pending.remove(entries[2].get());
  add(5);
  EXPECT_EQ(closed.size(), 2u);
  EXPECT_EQ(pending.size(), 3u);
}

}  // namespace
}  // namespace zuv::shell
