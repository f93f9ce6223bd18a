// A reader that has gone never ends the program: with its standard error a pipe that nobody reads
// any more (a launcher that closed it, "zuv-rtty 2>&1 | head"), every log line fails quietly, and
// the program answers its windows and stops as usual.
#include <gtest/gtest.h>

#include <signal.h>

#include "bridge_helpers.h"
#include "program.h"

namespace zuv::test {
namespace {

TEST(ClosedPipes, StandardErrorWithoutAReaderEndsNothing) {
  // Information level: the program logs from its first steps on ("scp: loaded starter list"), and
  // again when it stops.
  ProgramOptions options;
  options.env = {"SPDLOG_LEVEL=info"};
  options.stderr_reader_gone = true;
  Program p(options);
  ASSERT_NE(p.port(), 0) << "the program ended before it printed its address (signal " << p.killed_by() << ")";
  WsClient ws;
  ASSERT_EQ(ws.connect_as(p.port(), "main", p.token()), 101);
  const auto list = p.home() / "list.scp";
  write_file(list, "K1ABC\nW1AW\nDL1XYZ\n");
  for (int id = 1; id <= 3; ++id) {
    // A command that logs at information level ("scp: loaded file").
    auto r = invoke(ws, id, "scp_load_file", {{"path", list.string()}});
    EXPECT_EQ(r["ok"]["count"], 3) << r.dump();
  }
  EXPECT_EQ(p.terminate_and_wait(), 0);
  EXPECT_EQ(p.killed_by(), 0) << "ended by signal " << p.killed_by();
}

}  // namespace
}  // namespace zuv::test
