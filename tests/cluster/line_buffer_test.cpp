// The telnet-style byte rules, line endings, text decoding, the pending-line cap and the login step.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cluster/line_buffer.h"
#include "cluster/login.h"
#include "cluster/utf8_lossy.h"

namespace zuv {
namespace {

using Lines = std::vector<std::string>;

// Feeds each string as one read.
Lines feed_reads(ClusterLineBuffer& b, const std::vector<std::string>& reads) {
  Lines out;
  for (const auto& r : reads) b.feed(r, out);
  return out;
}

TEST(ClusterLines, LineEndingsAllGiveTheSameLines) {
  for (const char* text : {"one\r\ntwo\r\n\r\nfour\r\n", "one\ntwo\n\nfour\n", "one\n\rtwo\n\r\n\rfour\n\r"}) {
    ClusterLineBuffer b;
    EXPECT_EQ(feed_reads(b, {text}), (Lines{"one", "two", "", "four"})) << text;
    EXPECT_EQ(b.pending(), "");
  }
  // A lone CR never ends a line; BEL vanishes.
  ClusterLineBuffer b;
  EXPECT_EQ(feed_reads(b, {"a\rb\x07", "c\n"}), (Lines{"abc"}));
}

TEST(ClusterLines, TelnetCommandsVanishOnlyWhenWholeInOneRead) {
  ClusterLineBuffer b;
  // IAC WILL ECHO inside a read vanishes, whatever follows it (a line feed too).
  EXPECT_EQ(feed_reads(b, {"\xFF\xFB\x01login: "}), Lines{});
  EXPECT_EQ(b.pending(), "login: ");
  b.clear_pending();
  EXPECT_EQ(feed_reads(b, {"x\xFF\xFF\ny\n"}), (Lines{"xy"}));

  // FF FB as the last two bytes of a read stay as ordinary bytes; the 01 that opens the next
  // read is appended too. Each of FF and FB is shown as one U+FFFD.
  ClusterLineBuffer c;
  Lines lines = feed_reads(c, {"ab\xFF\xFB", "\x01" "cd\n"});
  EXPECT_EQ(lines, (Lines{"ab\xEF\xBF\xBD\xEF\xBF\xBD\x01" "cd"}));
  // FF as the very last byte, too.
  ClusterLineBuffer d;
  EXPECT_EQ(feed_reads(d, {"ab\xFF", "\xFB\x01x\n"}), (Lines{"ab\xEF\xBF\xBD\xEF\xBF\xBD\x01x"}));
}

TEST(ClusterLines, TextIsDecodedLossilyAcrossReads) {
  ClusterLineBuffer b;
  // A character split over two reads arrives whole.
  EXPECT_EQ(feed_reads(b, {"73 \xC3", "\xA9t\xC3\xA9\n"}), (Lines{"73 \xC3\xA9t\xC3\xA9"}));
  EXPECT_EQ(utf8_lossy("a\xE2\x82" "b\xC0\xAF" "c\xED\xA0\x80"), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD\xEF\xBF\xBD" "c\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(utf8_lossy("\xF0\x9F\x93\xA1 ok"), "\xF0\x9F\x93\xA1 ok");
}

TEST(ClusterLines, CharactersThatReorderTheLineAreTakenOut) {
  // Every bidirectional control, in the middle of a spot line and split over two reads; the
  // letters that share their lead bytes (an en dash, an Arabic letter, U+2065) stay.
  const std::string controls[] = {"\xD8\x9C",     "\xE2\x80\x8E", "\xE2\x80\x8F", "\xE2\x80\xAA", "\xE2\x80\xAB",
                                  "\xE2\x80\xAC", "\xE2\x80\xAD", "\xE2\x80\xAE", "\xE2\x81\xA6", "\xE2\x81\xA7",
                                  "\xE2\x81\xA8", "\xE2\x81\xA9"};
  for (const auto& c : controls) {
    ClusterLineBuffer b;
    const std::string line = "DX de N0CALL: 14080.5 X0ABC " + c + "rtty cq" + c + " 1234Z\n";
    EXPECT_EQ(feed_reads(b, {line.substr(0, 29), line.substr(29)}), (Lines{"DX de N0CALL: 14080.5 X0ABC rtty cq 1234Z"}));
  }
  ClusterLineBuffer b;
  EXPECT_EQ(feed_reads(b, {"a\xE2\x80\x93" "b\xD8\xA8" "c\xE2\x81\xA5\xE2\x80\xAE\n"}),
            (Lines{"a\xE2\x80\x93" "b\xD8\xA8" "c\xE2\x81\xA5"}));
}

TEST(ClusterLines, PendingLineIsCapped) {
  const std::size_t cap = ClusterLineBuffer::kMaxPendingLine;
  ClusterLineBuffer b;
  Lines lines;
  std::string chunk(4096, 'x');
  for (int i = 0; i < 1000; ++i) {
    b.feed(chunk, lines);
    ASSERT_LE(b.pending().size(), cap);
  }
  std::size_t total = b.pending().size();
  for (const auto& l : lines) {
    EXPECT_EQ(l.size(), cap);
    total += l.size();
  }
  EXPECT_EQ(total, 4096u * 1000u);  // nothing lost, only cut

  // The cut never splits a character: "é" (2 bytes) straddling the cap moves to the next piece.
  ClusterLineBuffer c;
  Lines pieces;
  c.feed(std::string(cap - 1, 'y') + "\xC3\xA9z\n", pieces);
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(pieces[0], std::string(cap - 1, 'y'));
  EXPECT_EQ(pieces[1], "\xC3\xA9z");
}

TEST(ClusterLogin, WhatEachPendingTextGets) {
  using A = ClusterLoginAction;
  struct Case {
    const char* pending;
    bool call_sent, password_sent, have_password;
    A expect;
  } cases[] = {
      {"login: ", false, false, false, A::send_call},
      {"LOGIN:", false, false, true, A::send_call},
      {"Please enter your call: ", false, false, false, A::send_call},
      {"", false, false, true, A::none},
      {"Welcome", false, false, true, A::none},
      // A password prompt before the call is not answered.
      {"password: ", false, false, true, A::none},
      // Both prompts in one pending text: the call only (the pending text is then cleared).
      {"login: password: ", false, false, true, A::send_call},
      {"Password: ", true, false, true, A::send_password},
      {"password: ", true, false, false, A::none},  // no password: never answered
      {"password: ", true, true, true, A::none},    // at most once
      {"login: ", true, false, true, A::none},      // the call at most once
  };
  for (const auto& c : cases)
    EXPECT_EQ(cluster_login_step(find_pending_words(c.pending), c.call_sent, c.password_sent, c.have_password), c.expect)
        << c.pending;
}

TEST(ClusterLogin, PromptWordsFollowedAcrossReads) {
  ClusterLineBuffer b;
  Lines lines;
  b.feed("Please enter your CA", lines);
  EXPECT_EQ(b.pending_words(), PendingWords{});
  b.feed("ll: \xFF\xFB\x01", lines);  // a telnet command after the prompt changes nothing
  EXPECT_EQ(b.pending_words(), (PendingWords{false, true, false}));
  b.clear_pending();
  // Dropped bytes do not split a word; a line feed ends what the pending line held.
  b.feed("Pass\rWord:", lines);
  EXPECT_EQ(b.pending_words(), (PendingWords{false, false, true}));
  b.feed("\nlog", lines);
  b.feed("in", lines);
  EXPECT_EQ(b.pending_words(), (PendingWords{true, false, false}));
  EXPECT_EQ(b.pending_words(), find_pending_words(b.pending()));
}

}  // namespace
}  // namespace zuv
