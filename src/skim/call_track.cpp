#include "skim/call_track.h"

#include <algorithm>
#include <cmath>

#include "common/unicode_space.h"
#include "skim/call_words.h"

namespace zuv {
namespace {

using std::chrono::duration_cast;
using std::chrono::seconds;

constexpr size_t kWordMax = 16;
constexpr size_t kCandidatesMax = 200;

int64_t whole_seconds(Instant from, Instant to) { return duration_cast<seconds>(to - from).count(); }

bool is_alnum(char c) {
  return is_call_letter(c) || is_call_digit(c) || (c >= 'a' && c <= 'z');
}

// Moves a finished run of call words into the candidates. A call already copied by the other
// decoder within the last 4 s counts once; repeats from the same decoder all count.
void move_run_to_candidates(CallTrack& track, std::vector<std::string>& run, uint8_t origin, Instant now) {
  for (std::string& f : run) {
    bool seen_by_other = false;
    for (auto it = track.candidates.rbegin(); it != track.candidates.rend(); ++it) {
      if (whole_seconds(it->at, now) > 4) break;
      if (it->origin != origin && it->call == f) {
        seen_by_other = true;
        break;
      }
    }
    if (!seen_by_other) track.candidates.push_back(CallCandidate{std::move(f), now, origin});
  }
  run.clear();
}

bool starts_run(std::string_view w) {
  // "5NN" and its kind hold a digit and a letter, so they are excluded by name.
  return is_call_like(w) && !is_report_form(w) && !is_own_call(w);
}

void handle_word(CallTrack& track, std::string w, uint8_t origin, Instant now) {
  auto& run = track.run[origin];
  if (!run.empty() && is_call_like(w) && similar_call(w, run.front())) {
    run.push_back(std::move(w));
    // A station repeating one call with no other word or line end would grow the run without
    // end; once it holds as many words as the candidates keep, it moves there as a line end would.
    if (run.size() >= kCandidatesMax) move_run_to_candidates(track, run, origin, now);
    return;
  }
  if (!run.empty()) {
    if (is_exchange_marker(w)) run.clear();
    else move_run_to_candidates(track, run, origin, now);
  }
  if (starts_run(w)) run.push_back(std::move(w));
}

}  // namespace

void push_decoded_text(DecodedText& queue, std::string_view utf8) {
  for (size_t i = 0; i < utf8.size();) {
    char32_t c;
    size_t n = detail::utf8_decode_at(utf8, i, c);
    if (n == 0) {
      c = 0xFFFD;
      n = 1;
    }
    queue.push_back(c);
    i += n;
  }
  while (queue.size() > kTextQueueMax) queue.pop_front();
}

CallTrack& call_track_for(std::vector<CallTrack>& tracks, float freq_hz, Instant now) {
  std::erase_if(tracks, [&](const CallTrack& t) { return whole_seconds(t.touched, now) > 599; });
  CallTrack* best = nullptr;
  float best_distance = 0.0f;
  for (CallTrack& t : tracks) {
    const float d = std::fabs(t.freq_hz - freq_hz);
    if (!(d < 40.0f)) continue;
    if (best == nullptr || d < best_distance) {
      best = &t;
      best_distance = d;
    }
  }
  if (best == nullptr) best = &tracks.emplace_back();
  best->touched = now;
  best->freq_hz = freq_hz;
  return *best;
}

void slot_update(CallTrack& track, std::string_view text, uint8_t origin, Instant now) {
  origin = origin ? 1 : 0;
  std::string& word = track.word[origin];
  for (char c : text) {
    if (is_alnum(c)) {
      if (word.size() < kWordMax) word.push_back(c);
      continue;
    }
    if (!word.empty()) {
      std::string w;
      w.swap(word);
      handle_word(track, std::move(w), origin, now);
    }
    if (c == '\r' || c == '\n') move_run_to_candidates(track, track.run[origin], origin, now);
  }
  while (!track.candidates.empty() &&
         (track.candidates.size() > kCandidatesMax ||
          duration_cast<std::chrono::milliseconds>(now - track.candidates.front().at) >
              std::chrono::seconds(600)))
    track.candidates.pop_front();
}

}  // namespace zuv
