// Call tracks: one record per frequency that gathers the decoded text and the call-like words of
// every decoder listening there, and the word collector that fills it. Each owner (multi-decoder,
// skimmer) keeps its own list and uses it from its own thread only.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zuv {

// Instants come from the caller's monotonic clock, so tests can drive time.
using Instant = std::chrono::steady_clock::time_point;

// Whole seconds from one instant to a later one: the unit every age rule here counts in.
inline int64_t whole_seconds(Instant from, Instant to) {
  return std::chrono::duration_cast<std::chrono::seconds>(to - from).count();
}

// Decoded characters (Unicode scalar values), at most kTextQueueMax of them.
using DecodedText = std::deque<char32_t>;
inline constexpr size_t kTextQueueMax = 100;

// Appends UTF-8 text to the queue, keeping its last kTextQueueMax characters. A malformed byte
// counts as one U+FFFD.
void push_decoded_text(DecodedText& queue, std::string_view utf8);

struct CallCandidate {
  std::string call;
  Instant at;
  uint8_t origin = 0;  // 0: a slot's or channel's DX NOISE FILTER decoder, 1: the STANDARD decoder
};

struct SeenCall {
  std::string call;
  Instant seen;
};

struct CallTrack {
  DecodedText text;
  std::deque<CallCandidate> candidates;   // oldest first, at most 200 after each update
  std::array<std::string, 2> word;        // per origin: the word being collected (<= 16 chars)
  std::array<std::vector<std::string>, 2> run;  // per origin: similar call words not yet moved
  // Owned by the call extraction.
  std::vector<SeenCall> recent_calls;
  std::vector<SeenCall> retracted;
  std::optional<SeenCall> cq_call;
  std::optional<std::string> last_cq_call;
  Instant touched{};
  float freq_hz = 0.0f;
};

// Drops tracks unused for 600 s, then answers the nearest track within 40 Hz (the first of equal
// distance) or a new one; the track follows the frequency of its latest user. The reference stays
// valid until the list is changed again.
CallTrack& call_track_for(std::vector<CallTrack>& tracks, float freq_hz, Instant now);

// Collects call candidates from decoded text; origin 0 or 1.
void slot_update(CallTrack& track, std::string_view text, uint8_t origin, Instant now);

}  // namespace zuv
