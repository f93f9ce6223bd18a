// Decoded-text lines as the decoders print them, each with the call it should yield, run through the
// word collector and the call extraction block by block against the real MASTER.SCP. Prints how many
// calls come out right, wrong and missed at three levels of copying errors.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>

#include <fmt/format.h>

#include "ita2_channel.h"
#include "scp/scp_file.h"
#include "skim/call_words.h"
#include "skim/extract_calls.h"

namespace zuv {
namespace {

using namespace std::chrono_literals;
using testing::ChannelErrors;
using testing::Ita2Channel;

constexpr const char* kMasterScp = "/usr/share/hamradio-files/MASTER.SCP";

struct Line {
  std::string text;
  std::string call;  // the transmitting station
};

// Each line counts once as right, wrong or missed. The two sure counters overlap with these and
// with each other, so total() leaves them out.
struct Tally {
  int right = 0, wrong = 0, missed = 0, sure_right = 0, sure_wrong = 0;
  int total() const { return right + wrong + missed; }
};

// Typical transmissions of the station C: calling CQ, answering, giving an exchange, signing.
std::string make_line(int kind, const std::string& c, const std::string& o, int serial) {
  const std::string n = fmt::format("{:03}", serial);
  // Each form ends in a newline because a last word with no separator after it may still grow and
  // is not taken as a call.
  switch (kind) {
    case 0: return fmt::format("CQ TEST {} {} TEST\n", c, c);
    case 1: return fmt::format("CQ CQ DE {} {} {} PSE K\n", c, c, c);
    case 2: return fmt::format("{} DE {} {}\n", o, c, c);
    case 3: return fmt::format("{} 599 {} {}\nTU {} TEST\n", o, n, n, c);
    case 4: return fmt::format("{} TU 5NN {} {} {}\n", o, n, n, c);
    case 5: return fmt::format("{} {}\n", c, c);
    case 6: return fmt::format("QRZ DE {}\n", c);
    default: return fmt::format("TU {} TEST\n", c);
  }
}

class Corpus : public ::testing::Test {
 protected:
  // Loads the list once for the whole suite. When the file is absent or fails to load, store_
  // stays null and the test is skipped rather than failed.
  static void SetUpTestSuite() {
    if (!std::filesystem::exists(kMasterScp)) return;
    store_ = scp_store_new();
    if (!scp_load_file_task(*store_, kMasterScp).ok()) store_.reset();
  }
  static std::shared_ptr<ScpStore> store_;

  // Plain calls of the list, as a contest operator would meet them.
  std::vector<std::string> pick_calls(std::mt19937& rng, size_t count) {
    std::vector<std::string> out;
    // Needs a non-empty list, as size() - 1 would wrap around at zero, and at least one entry of
    // call shape, or the loop below never ends. The test asserts the list's size before it gets
    // here.
    std::uniform_int_distribution<size_t> pick(0, store_->calls.size() - 1);
    while (out.size() < count) {
      const std::string& c = store_->calls[pick(rng)];
      if (is_call_shape(c)) out.push_back(c);
    }
    return out;
  }

  Tally run_level(const ChannelErrors& errors, uint32_t seed, int lines) {
    Ita2Channel channel(seed);
    // The channel draws its errors from this same generator, so one seed fixes calls, lines, block
    // lengths and damage together. One draw more or less anywhere shifts all that follows, and the
    // counts with it.
    auto& rng = channel.rng();
    const auto calls = pick_calls(rng, static_cast<size_t>(lines) * 2);
    std::uniform_int_distribution<int> kind(0, 7), serial(1, 999), block(1, 6), junk(0, 5);
    const std::string noise = "ETAOINSHRDLU";
    Tally tally;
    for (int i = 0; i < lines; ++i) {
      // Calls are used in pairs: the even index transmits and is the wanted answer, the odd one is
      // the station being worked. 400 lines therefore take 800 calls.
      const Line line{make_line(kind(rng), calls[2 * i], calls[2 * i + 1], serial(rng)), calls[2 * i]};
      std::string lead;
      // Before a weak signal is caught the decoder prints a few letters of noise.
      if (errors.flip > 0)
        for (int k = junk(rng); k > 0; --k) lead += noise[rng() % noise.size()];
      const std::string heard = channel.pass(lead + " " + line.text, errors);

      // A fresh track and cache for each line keep a CQ station or withdrawal found in one line
      // from influencing the next.
      CallTrack track;
      CallfixCache cache;
      Instant now = Instant{} + 1000s;
      std::vector<ExtractResult> results;
      // Blocks of 1 to 6 characters cut words at arbitrary places, so the extraction also runs on
      // half-received calls and must not return them.
      for (size_t pos = 0; pos < heard.size();) {
        const size_t len = std::min<size_t>(static_cast<size_t>(block(rng)), heard.size() - pos);
        const std::string chunk = heard.substr(pos, len);
        pos += len;
        now += 150ms;
        push_decoded_text(track.text, chunk);
        slot_update(track, chunk, 1, now);
        results.push_back(extract_calls(*store_, nullptr, cache, false, track, now));
      }
      // The finalising pass, 2 s after the last block, picks up a call at the end of the line that
      // was still waiting for a following word.
      results.push_back(extract_calls(*store_, nullptr, cache, true, track, now + 2s));

      bool any = false, wrong = false, sure_right = false, sure_wrong = false;
      for (const auto& r : results) {
        if (!r.call) continue;
        any = true;
        const bool ok = *r.call == line.call;
        // One wrong call in any pass spoils the line, even if the right one came too. With "K1ABC"
        // wanted, a sure "K1ABC" and then an unsure "K1ABD" count as wrong and also as sure_right.
        wrong |= !ok;
        sure_right |= ok && r.sure;
        sure_wrong |= !ok && r.sure;
      }
      // With CORPUS_DEBUG set in the environment, prints lines that went wrong or gave no call;
      // "!" marks a sure result and "?" an unsure one.
      if (getenv("CORPUS_DEBUG") && (wrong || !any)) {
        std::string got;
        for (const auto& r : results)
          if (r.call) got += *r.call + (r.sure ? "! " : "? ");
        std::cout << "want " << line.call << " heard [" << heard << "] got " << got << "\n";
      }
      if (!any) ++tally.missed;
      else if (wrong) ++tally.wrong;
      else ++tally.right;
      tally.sure_right += sure_right;
      tally.sure_wrong += sure_wrong;
    }
    return tally;
  }

  static void report(const char* level, const Tally& t) {
    std::cout << fmt::format("corpus {:<9} lines {}  right {} ({:.1f} %)  wrong {} ({:.1f} %)  missed {} ({:.1f} %)"
                             "  | sure right {}  sure wrong {}\n",
                             level, t.total(), t.right, 100.0 * t.right / t.total(), t.wrong,
                             100.0 * t.wrong / t.total(), t.missed, 100.0 * t.missed / t.total(), t.sure_right,
                             t.sure_wrong);
  }
};
std::shared_ptr<ScpStore> Corpus::store_;

TEST_F(Corpus, CallsFromDecodedLinesAgainstMasterScp) {
  if (!store_) GTEST_SKIP() << "MASTER.SCP of hamradio-files is not installed";
  ASSERT_GT(store_->calls.size(), 50000u);
  constexpr int kLines = 400;
  // Empty rates mean no damage and, as flip is 0, no noise letters in front either.
  const Tally clean = run_level({}, 11, kLines);
  const Tally moderate = run_level({0.015, 0.003, 0.003}, 12, kLines);
  const Tally poor = run_level({0.04, 0.01, 0.01}, 13, kLines);
  report("clean", clean);
  report("moderate", moderate);
  report("poor", poor);
  // With 400 lines the limits come to at least 388 right and none wrong when clean, at least 320
  // right at the moderate level, and at most 12 and 24 lines with a sure wrong call at the
  // moderate and poor levels.
  EXPECT_GE(clean.right, kLines * 97 / 100);
  EXPECT_EQ(clean.wrong, 0);
  EXPECT_GE(moderate.right, kLines * 80 / 100);
  EXPECT_LE(moderate.sure_wrong, kLines * 3 / 100);
  EXPECT_LE(poor.sure_wrong, kLines * 6 / 100);
}

}  // namespace
}  // namespace zuv
