// The per-signal rules that a multi-decoder slot, the main signal and a skimmer channel share:
// when a block's text is worth a pass of the call extraction (text, or the one finalising pass
// after 2 s of silence), and when a call heard is worth a spot (new, changed, turned sure, or
// more than 20 s since it was last spotted).
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "skim/call_track.h"

namespace zuv {

inline constexpr std::chrono::seconds kSilenceBeforeFinal{2};
inline constexpr std::chrono::seconds kSpotRepeat{20};

// False when the block needs no extraction: empty text while already finalised or less than 2 s
// after the last text. True for text, and once for the finalising pass (which sets `finalised`).
inline bool signal_text_due(bool has_text, Instant& last_text, bool& finalised, Instant now) {
  if (has_text) {
    last_text = now;
    finalised = false;
    return true;
  }
  if (finalised || now - last_text < kSilenceBeforeFinal) return false;
  finalised = true;
  return true;
}

// True when the call is to be spotted now; the memory then holds it.
inline bool signal_spot_due(std::optional<std::string>& last_call, bool& last_sure, Instant& last_spot,
                            const std::string& call, bool sure, Instant now) {
  const bool due = !last_call || *last_call != call || (sure && !last_sure) || now - last_spot > kSpotRepeat;
  if (!due) return false;
  last_call = call;
  last_sure = sure;
  last_spot = now;
  return true;
}

}  // namespace zuv
