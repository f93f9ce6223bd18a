/*
 * Checks that a new call database status is idle and that its JSON text has zero counts, empty
 * strings and a fixed key order.
 */
#include "calldb/calldb_status.h"

#include <gtest/gtest.h>

namespace zuv {
namespace {

TEST(CallDbStatus, StartsEmptyAndSerialisesInOrder) {
  auto shared = calldb_shared_new();
  EXPECT_FALSE(shared->busy.load());
  EXPECT_EQ(calldb_status_json(calldb_status_snapshot(*shared)).dump(),
            R"({"lotw":{"count":0,"date":""},"clublog":{"count":0,"date":""},)"
            R"("patt":{"count":0,"date":""},"known":0,"updating":false,"error":""})");
}

}  // namespace
}  // namespace zuv
