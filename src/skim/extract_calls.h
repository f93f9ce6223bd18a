// Call extraction: turns the last 100 decoded characters of one signal into at most one call for the
// station transmitting there (with `sure` and the form it was heard in) and the calls to withdraw
// because the text shows them to be other stations. Runs once per decoded block and once more
// after the signal has fallen silent (the finalising pass), on the caller's thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "callfix/callfix.h"
#include "scp/scp_store.h"
#include "skim/call_track.h"

namespace zuv {

enum class WordRole : uint8_t { Calling, AfterMarker, BeforeReport, Trailing, Followed };

struct ValidatedCall {
  std::string call;  // the chosen form
  bool sure = false;
  std::string heard_as;  // the word as it stood in the text
  bool operator==(const ValidatedCall&) const = default;
};

struct ExtractResult {
  std::optional<std::string> call;
  bool sure = false;      // meaningful only with a call
  std::string heard_as;   // meaningful only with a call
  std::vector<std::string> retracts;
};

// text: the decoded characters to read, or nullptr for the track's own queue. The track must come
// from call_track_for; the caller has pushed the block's text and run slot_update before.
ExtractResult extract_calls(const ScpStore& store, const DecodedText* text, CallfixCache& cache, bool finalising,
                            CallTrack& track, Instant now);

// One candidate word of text (UTF-8), judged with the votes (the track's recent call words).
std::optional<ValidatedCall> validate_candidates(const ScpStore& store, const std::string& word,
                                                 std::string_view text, CallfixCache& cache,
                                                 const std::vector<std::string>& votes);

// Words: maximal runs of ASCII letters (either case) and digits.
size_t count_in_text(std::string_view text, std::string_view word);
bool inside_longer_word(std::string_view text, std::string_view word);

// The queue's characters as UTF-8.
std::string collect_decoded_chars(const DecodedText& queue);

}  // namespace zuv
