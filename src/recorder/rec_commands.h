// The commands `rec_start` and `rec_stop` around the recorder state: what the start adds from the
// radio (its rig line, its state in the sheet), the limits of the length, and the texts that start
// and stop the radio's I/Q stream. Every radio send waits for its turn in the command queue and
// its failure is ignored; the recorder lock is never held across one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "common/result.h"
#include "recorder/recorder.h"
#include "recorder/sheet.h"
#include "tci/client.h"

namespace zuv {

struct RecStartArgs {
  std::optional<std::string> folder;
  std::string band;
  std::vector<std::string> parts;
  std::vector<std::string> info;
  std::optional<Sheet> sheet;
  uint64_t seconds = 0;
  bool iq = false;
};

// Below 11 s: 10 s; above 3600 s: 3600 s.
uint64_t rec_limit_seconds(uint64_t seconds);
// "rig: vfo {} Hz, mode {}, dds {}, filter {}..{} Hz, agc {}" ("?" for what the radio never said).
std::string rec_rig_line(const TciRigState& rig);
// "I/Q: 48000 Hz around the panorama centre (DDS {} Hz)"
std::string rec_iq_line(const TciRigState& rig);
// The radio's dial, DDS, mode, offsets and filter replace the sheet's.
Sheet rec_merge_sheet(Sheet sheet, const TciRigState& rig);

// What `recorder_start` gets: the recordings folder resolved (its failure text is the command's),
// the rig line and, with I/Q, the I/Q line after the front end's lines, the merged sheet and the
// limited length.
Result<RecordingRequest> rec_start_request(RecStartArgs args, const TciRigState& rig);

// With no skimmer segment "iq_samplerate:48000;" then "iq_start:0;"; while the skimmer holds the
// stream only "iq_start:0;".
boost::asio::awaitable<void> rec_start_iq(TciClient& client);
// "iq_stop:0;" unless the skimmer holds the stream.
boost::asio::awaitable<void> rec_stop_iq(TciClient& client);

bool rec_iq_segment_active(TciClient& client);

}  // namespace zuv
