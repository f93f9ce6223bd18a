// The rules of the socket upgrade, case by case, without a socket.
#include <gtest/gtest.h>

#include "shell/protocol.h"
#include "shell/upgrade_check.h"

namespace zuv::shell {
namespace {

// The length matters to the cases below: 64 'b' characters differ from it only in content, and
// substr(1) gives a token of 63 that differs only in length.
const std::string kToken(64, 'a');

// Each refused case departs from an accepted one in a single respect, so a failure points at the
// rule that broke. Only the presence of a result is compared, not which label came back.
TEST(UpgradeCheck, OnlyOurTokenHostOriginPathAndLabels) {
  const std::string good_target = "/ipc?label=log&token=" + kToken;
  struct Case {
    std::string target, host, origin;
    bool ok;
  };
  // Host and Origin may use different loopback names, and the case of Host does not matter, but
  // the port must be 4000 in both. The order of the parameters is free, while a repeated label or
  // token is refused even when one copy is right. Labels are compared after percent-decoding and
  // with their case: "ma%69n" becomes "main" and passes, "Main" does not.
  const Case cases[] = {
      {good_target, "127.0.0.1:4000", "http://127.0.0.1:4000", true},
      {good_target, "localhost:4000", "http://localhost:4000", true},
      {good_target, "LOCALHOST:4000", "http://127.0.0.1:4000", true},
      {"/ipc?token=" + kToken + "&label=bandmap", "127.0.0.1:4000", "http://127.0.0.1:4000", true},
      {"/ipc?label=log", "127.0.0.1:4000", "http://127.0.0.1:4000", false},                     // no token
      {"/ipc?label=log&token=" + std::string(64, 'b'), "127.0.0.1:4000", "http://127.0.0.1:4000", false},
      {"/ipc?label=log&token=" + kToken.substr(1), "127.0.0.1:4000", "http://127.0.0.1:4000", false},
      {"/ipc?label=log&token=" + kToken + "&token=x", "127.0.0.1:4000", "http://127.0.0.1:4000", false},
      {good_target, "127.0.0.1:4000", "http://evil.example:4000", false},  // foreign origin
      {good_target, "127.0.0.1:4000", "http://127.0.0.1:4001", false},
      {good_target, "127.0.0.1:4000", "https://127.0.0.1:4000", false},
      {good_target, "127.0.0.1:4000", "null", false},
      {good_target, "127.0.0.1:4000", "", false},                                    // no origin
      {good_target, "evil.example:4000", "http://127.0.0.1:4000", false},            // rebinding
      {good_target, "127.0.0.1", "http://127.0.0.1:4000", false},
      {good_target, "127.0.0.1:4000.evil.example", "http://127.0.0.1:4000", false},
      {"/ipc?label=Main&token=" + kToken, "127.0.0.1:4000", "http://127.0.0.1:4000", false},
      {"/ipc?label=popup&token=" + kToken, "127.0.0.1:4000", "http://127.0.0.1:4000", false},
      {"/ipc?label=main&label=log&token=" + kToken, "127.0.0.1:4000", "http://127.0.0.1:4000", false},
      {"/other?label=main&token=" + kToken, "127.0.0.1:4000", "http://127.0.0.1:4000", false},
      {"/ipc?label=ma%69n&token=" + kToken, "127.0.0.1:4000", "http://127.0.0.1:4000", true},
      {"/ipc?label=main&token=%zz", "127.0.0.1:4000", "http://127.0.0.1:4000", false},
  };
  for (const auto& c : cases) {
    // The arguments stand in for a server on port 4000 that expects kToken.
    auto label = check_upgrade({c.target, c.host, c.origin}, 4000, kToken);
    EXPECT_EQ(label.has_value(), c.ok) << c.target << " | " << c.host << " | " << c.origin;
  }
}

}  // namespace
}  // namespace zuv::shell
