/*
 * Decides from a track's decoded text which station is transmitting, and which calls belong to
 * others and are to be withdrawn. extract_calls splits the text into words, gives each call-like
 * word a role from its neighbours, and lets validate_candidates settle the spelling with the
 * chooser and the track's votes. The CQ station, the recent calls and the withdrawals live in the
 * CallTrack, so each pass builds on the one before. The numbered steps depend on their order: the
 * CQ station is settled first, because it decides how the remaining candidates are read.
 */
#include "skim/extract_calls.h"

#include <algorithm>
#include <mutex>
#include <shared_mutex>

#include "runtime/process_settings.h"
#include "skim/call_chooser.h"
#include "skim/call_words.h"

namespace zuv {
namespace {

using std::chrono::duration_cast;
using std::chrono::seconds;

// The text is a view into the string given to words_of, which must outlive the words. The line
// number serves only to compare words, so "\r\n" counting as two line ends does no harm.
struct Word {
  std::string_view text;
  int line = 0;
};

bool is_word_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

int64_t whole_seconds(Instant from, Instant to) { return duration_cast<seconds>(to - from).count(); }

std::vector<Word> words_of(std::string_view text) {
  std::vector<Word> words;
  int line = 0;
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (is_word_char(c)) {
      const size_t start = i;
      while (i < text.size() && is_word_char(text[i])) ++i;
      words.push_back(Word{text.substr(start, i - start), line});
      continue;
    }
    if (c == '\r' || c == '\n') ++line;
    ++i;
  }
  return words;
}

bool contains(const std::vector<std::string>& list, std::string_view s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

bool one_to_four_digits(std::string_view w) {
  return !w.empty() && w.size() <= 4 && std::all_of(w.begin(), w.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_after_marker_word(std::string_view w) {
  static constexpr std::string_view kMarkers[] = {"R", "DE", "TU", "73", "59", "QSL", "TNX", "TKS"};
  return std::find(std::begin(kMarkers), std::end(kMarkers), w) != std::end(kMarkers) || is_report_form(w) ||
         one_to_four_digits(w);
}

// A report or a number before a call: the end of an exchange signed by the sender ("599 16 16
// UA3AGW") or the last copy's numbers before the next copy begins ("599 16 16 K3LR DE UA3AGW").
bool is_number_or_report(std::string_view w) { return w == "59" || is_report_form(w) || one_to_four_digits(w); }

bool is_cq_follower(std::string_view w) {
  return w == "CQ" || w == "UP" || w == "QRZ" || w == "TST" || w == "CONTEST" ||
         (w.starts_with("TE") && !is_call_shape(w));
}

// The role of a candidate from the context of each of its occurrences (itself, repeats and
// near-variants) among the complete words.
WordRole role_of(std::string_view cand, const std::vector<Word>& words, size_t complete) {
  // One calling occurrence outranks all others. Among marked occurrences the last overwrites the
  // earlier ones, so the newest context wins.
  bool calling = false;
  std::optional<WordRole> marked;
  bool followed = false;
  // Lets a CQ call run over a line end: in "CQ TEST", new line, "DE K3LR", the first line holds
  // only CQ markers, so TEST still counts as the word before DE.
  const auto line_all_cq = [&](int line) {
    for (const Word& w : words)
      if (w.line == line && !is_cq_marker(w.text)) return false;
    return true;
  };
  for (size_t k = 0; k < complete; ++k) {
    if (!similar_call(words[k].text, cand)) continue;
    const int line = words[k].line;
    std::optional<std::string_view> prev, prev2, next, next_on_line;
    // A word straight after another copy of itself gets no previous word. In "DE K3LR K3LR" the
    // first copy alone carries the DE.
    if (k > 0 && !similar_call(words[k - 1].text, cand) && words[k - 1].line == line) {
      prev = words[k - 1].text;
      for (size_t p = k - 1; p-- > 0;) {
        if (similar_call(words[p].text, cand)) continue;
        if (words[p].line == line || line_all_cq(words[p].line)) prev2 = words[p].text;
        break;
      }
    }
    // Repeats and near copies are skipped, so the next word is the first different one, even on a
    // later line; next_on_line is set only when it shares the line.
    for (size_t q = k + 1; q < complete; ++q) {
      if (similar_call(words[q].text, cand)) continue;
      next = words[q].text;
      if (words[q].line == line) next_on_line = next;
      break;
    }
    // Four patterns mark a caller: a CQ marker just before it ("TEST K3LR"), CQ and one word that
    // is not call-like ("CQ DX K3LR"), a marker and DE ("CQ DE K3LR"), or a follower behind it
    // ("K3LR TEST"). In "UA3AGW TEST K3LR" the first pattern fails, because another call stands
    // before the marker.
    const bool cq_context =
        (prev && is_cq_marker(*prev) && (!prev2 || is_cq_marker(*prev2) || *prev2 == "DE")) ||
        (prev2 && *prev2 == "CQ" && prev && !is_call_like(*prev)) ||
        (prev && *prev == "DE" && prev2 && is_cq_marker(*prev2)) || (next && is_cq_follower(*next));
    if (cq_context) {
      calling = true;
    } else if (next_on_line && *next_on_line == "DE") {
      // "K3LR DE UA3AGW": whatever stands before it (the numbers of the previous copy, a "TU"),
      // a call followed by DE is the station being called, not the one transmitting.
      marked = WordRole::BeforeReport;
    } else if (prev && !next && is_number_or_report(*prev)) {
      // Nothing has followed yet: which of the two the numbers before it mean is still open, so
      // this occurrence decides nothing until a word (or the finalising pass) comes.
    } else if (prev && is_after_marker_word(*prev)) {
      // Reached for a number or report only once a word follows: "599 16 UA3AGW" at the end of the
      // text is left open, "599 16 UA3AGW TU" is marked here.
      marked = WordRole::AfterMarker;
    } else if (next_on_line && is_exchange_marker(*next_on_line)) {
      marked = WordRole::BeforeReport;
    } else if (next) {
      followed = true;
    }
  }
  if (calling) return WordRole::Calling;
  if (marked) return *marked;
  return followed ? WordRole::Followed : WordRole::Trailing;
}

struct Candidate {
  std::string word;
  WordRole role;
};

// True for a likely miscopy of an own call. An exact match gives false and has to be caught by
// is_own_call.
bool own_list_near(std::string_view normal) {
  std::shared_lock guard(OWN_CALLS.lock);
  for (const std::string& own : OWN_CALLS.calls)
    if (one_edit_apart(own, normal)) return true;
  return false;
}

}  // namespace

// Encodes the queue as UTF-8. Characters beyond ASCII become bytes of 0x80 and above, which are
// not word characters, so a U+FFFD (EF BF BD) splits a word in two.
std::string collect_decoded_chars(const DecodedText& queue) {
  std::string out;
  out.reserve(queue.size());
  for (char32_t c : queue) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

size_t count_in_text(std::string_view text, std::string_view word) {
  size_t n = 0;
  for (const Word& w : words_of(text)) n += w.text == word;
  return n;
}

// Tells a possible fragment from a whole call: "UA3A" lies inside "UA3AGW".
bool inside_longer_word(std::string_view text, std::string_view word) {
  for (const Word& w : words_of(text))
    if (w.text.size() > word.size() && w.text.find(word) != std::string_view::npos) return true;
  return false;
}

std::optional<ValidatedCall> validate_candidates(const ScpStore& store, const std::string& word,
                                                 std::string_view text, CallfixCache& cache,
                                                 const std::vector<std::string>& votes) {
  std::vector<std::string> list = votes;
  // Without votes from the track, the call-like words of the text itself vote.
  if (list.empty())
    for (const Word& w : words_of(text))
      if (is_call_like(w.text)) list.emplace_back(w.text);
  const size_t n = count_in_text(text, word);
  size_t k = static_cast<size_t>(std::count(list.begin(), list.end(), word));
  // Tops the votes up until the word appears as often as in the text, and at least once: three
  // copies in the text and one vote add two more. The chooser would otherwise undercount a word
  // the collector has not delivered yet.
  if (list.empty() || k < std::max<size_t>(n, 1)) {
    do {
      list.push_back(word);
      ++k;
    } while (k < n);
  }
  const auto copies = [&](const std::string& call) {
    return static_cast<size_t>(std::count(list.begin(), list.end(), call));
  };
  const bool accept_all = SPOT_FILTER_ACCEPT_ALL.load(kRelaxed);

  const std::optional<ChosenCall> chosen = choose_call(store, cache, word, list);
  if (!chosen) {
    // With the accept-all filter a call-shaped word passes even when the chooser finds nothing; it
    // is sure only when its copies reach the count from pattern_check.
    if (accept_all && is_call_shape(word))
      return ValidatedCall{word, copies(word) >= pattern_check(store, word), word};
    return std::nullopt;
  }
  const std::string& c = chosen->call;
  // The caller has already skipped own calls as heard, but the chooser may have corrected another
  // word into one.
  if (is_own_call(c)) return std::nullopt;
  // A single copy one edit away from an own call may be that call misheard, so two copies are
  // needed.
  if (own_list_near(normalise_call(c)) && copies(c) < 2) return std::nullopt;
  const bool in_scp = scp_contains(store, c);
  const bool in_known = !in_scp && known_contains(store, c);
  if (!in_scp && !in_known)
    return ValidatedCall{c, accept_all && copies(c) >= pattern_check(store, c), word};
  // A call in the known list only, unsure and uncorrected, needs two copies, or at least 4
  // characters and no longer word around it. One "UA3A" beside "UA3AGW" is dropped.
  if (in_known && !chosen->sure && c == word) {
    if (copies(c) < 2 && !(word.size() >= 4 && !inside_longer_word(text, word))) return std::nullopt;
  }
  return ValidatedCall{c, chosen->sure, word};
}

ExtractResult extract_calls(const ScpStore& store, const DecodedText* text_queue, CallfixCache& cache,
                            bool finalising, CallTrack& track, Instant now) {
  const DecodedText& queue = text_queue ? *text_queue : track.text;

  // 1. Votes: the track's recent call words.
  std::vector<std::string> votes;
  votes.reserve(track.candidates.size() + track.run[0].size() + track.run[1].size());
  for (const CallCandidate& c : track.candidates) votes.push_back(c.call);
  // Runs the collector has not moved yet vote too, so a call being repeated right now counts at
  // once.
  for (const auto& run : track.run) votes.insert(votes.end(), run.begin(), run.end());

  // 2. Words. The last may still grow; the first may have been cut off by the queue's limit.
  const std::string text = collect_decoded_chars(queue);
  const std::vector<Word> words = words_of(text);
  const bool last_growing = !text.empty() && is_word_char(text.back());
  const size_t complete = words.size() - (last_growing && !words.empty() ? 1 : 0);
  // A full queue has probably dropped characters at its front, so "3LR" there may be the rest of
  // "K3LR". Such a word is no candidate but still serves as context for others.
  const bool first_cut = queue.size() >= kTextQueueMax && !text.empty() && is_word_char(text.front());
  const size_t first_candidate = first_cut ? 1 : 0;

  // 3 and 4. Candidates from the end of the text towards its start, with their roles.
  std::vector<Candidate> candidates;
  for (size_t i = complete; i-- > first_candidate;) {
    const std::string_view w = words[i].text;
    if (!is_call_like(w) || is_report_form(w) || is_own_call(w)) continue;
    // Each text is listed once, at its last occurrence; role_of looks at the earlier ones itself.
    if (std::any_of(candidates.begin(), candidates.end(), [&](const Candidate& c) { return c.word == w; }))
      continue;
    candidates.push_back(Candidate{std::string(w), role_of(w, words, complete)});
  }

  // Copied before steps 5 to 7 can change the CQ station, so that step 9 can see whether it is a
  // new one.
  const std::optional<std::string> cq_at_start =
      track.cq_call ? std::optional<std::string>(track.cq_call->call) : std::nullopt;

  // 5. The CQ station: the calling candidate nearest the end of the text, only that one.
  const auto calling = std::find_if(candidates.begin(), candidates.end(),
                                    [](const Candidate& c) { return c.role == WordRole::Calling; });
  if (calling != candidates.end()) {
    const auto v = validate_candidates(store, calling->word, text, cache, votes);
    // A corrected spelling never becomes the CQ station: the validated call must equal the heard
    // word and be sure or stand twice in the text.
    if (v && v->call == calling->word && (v->sure || count_in_text(text, v->call) >= 2)) {
      // A different station now holds the frequency, so the expired one is forgotten and a later
      // "TU" can't bring it back.
      if (track.last_cq_call != v->call) track.last_cq_call.reset();
      track.cq_call = SeenCall{v->call, now};
    }
  }

  // 6. "TU" and the CQ station's call on one line confirm it again, also after it has expired.
  const std::optional<std::string> thanked =
      track.cq_call ? std::optional<std::string>(track.cq_call->call) : track.last_cq_call;
  if (thanked) {
    for (size_t i = 0; i + 1 < words.size(); ++i)
      if (words[i].text == "TU" && words[i + 1].line == words[i].line && words[i + 1].text == *thanked) {
        track.cq_call = SeenCall{*thanked, now};
        break;
      }
  }

  // 7. Expiry after 60 s without confirmation.
  if (track.cq_call && now - track.cq_call->seen > seconds(60)) {
    track.last_cq_call = track.cq_call->call;
    track.cq_call.reset();
  }

  // 8. The call of the pass and the other stations.
  std::optional<ValidatedCall> found;
  std::vector<std::string> other_calls;
  // Without a CQ station, the valid candidate nearest the end of the text wins. Calls before a
  // report belong to the station being addressed and go to the others, except the last CQ station.
  if (!track.cq_call) {
    for (const Candidate& c : candidates) {
      if (c.role == WordRole::BeforeReport) {
        if (track.last_cq_call != c.word) other_calls.push_back(c.word);
        continue;
      }
      // The next word could still change the role of a trailing call, so it waits for more text or
      // the finalising pass.
      if (c.role == WordRole::Trailing && !finalising) continue;
      if (!found) found = validate_candidates(store, c.word, text, cache, votes);
    }
  } else {
    // With a CQ station known, only that call can be the result. Other candidates are taken as
    // stations working it, without validation, once they are no longer trailing.
    for (const Candidate& c : candidates) {
      if (c.word == track.cq_call->call) {
        if (!found) found = validate_candidates(store, c.word, text, cache, votes);
      } else if (finalising || c.role != WordRole::Trailing) {
        other_calls.push_back(c.word);
      }
    }
  }

  // 9. A new CQ station shows that the calls returned before were other stations.
  if (track.cq_call && cq_at_start != track.cq_call->call) {
    for (const SeenCall& r : track.recent_calls)
      if (r.call != track.cq_call->call && !contains(other_calls, r.call)) other_calls.push_back(r.call);
  }

  // 10 and 11. Recent calls.
  std::erase_if(track.recent_calls, [&](const SeenCall& r) {
    return contains(other_calls, r.call) || whole_seconds(r.seen, now) >= 600;
  });
  if (found) {
    // A call found again loses its withdrawal entry, so a later pass may withdraw it without
    // waiting out the 20 s.
    std::erase_if(track.retracted, [&](const SeenCall& r) { return r.call == found->call; });
    const auto it = std::find_if(track.recent_calls.begin(), track.recent_calls.end(),
                                 [&](const SeenCall& r) { return r.call == found->call; });
    if (it != track.recent_calls.end()) it->seen = now;
    else track.recent_calls.push_back(SeenCall{found->call, now});
  }

  // 12. Withdrawals, at most once per 20 s per call.
  ExtractResult result;
  // Whole seconds are cut off, not rounded: at 19.9 s the entry still blocks a repeat, at 20 s it
  // goes.
  std::erase_if(track.retracted, [&](const SeenCall& r) { return whole_seconds(r.seen, now) > 19; });
  for (const std::string& call : other_calls) {
    if (std::any_of(track.retracted.begin(), track.retracted.end(), [&](const SeenCall& r) { return r.call == call; }))
      continue;
    // Recording the call at once also stops a duplicate later in other_calls. The list comes from
    // the text as well as from recent calls, so a withdrawal may name a call this track never
    // returned.
    track.retracted.push_back(SeenCall{call, now});
    result.retracts.push_back(call);
  }

  if (found) {
    result.call = found->call;
    result.sure = found->sure;
    result.heard_as = found->heard_as;
  }
  return result;
}

}  // namespace zuv
