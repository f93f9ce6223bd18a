/*
 * Builds a recording request from the front end's arguments and the radio's state, and sends the
 * commands for the radio's I/Q stream. Building the request sends nothing to the radio; the stream
 * is started and stopped by separate coroutines. Both first check whether a segment already uses
 * the stream, so that its rate is not changed and its stream not stopped.
 */
#include "recorder/rec_commands.h"

#include <fmt/format.h>

#include "files/folders.h"

namespace zuv {

namespace {

template <class T>
std::string or_unknown(const std::optional<T>& v) {
  return v ? fmt::format("{}", *v) : std::string("?");
}

}  // namespace

// The default length of 0 in the arguments therefore becomes 10 s.
uint64_t rec_limit_seconds(uint64_t seconds) {
  if (seconds < 11) seconds = 10;
  if (seconds > 3600) seconds = 3600;
  return seconds;
}

std::string rec_rig_line(const TciRigState& rig) {
  return fmt::format("rig: vfo {} Hz, mode {}, dds {}, filter {}..{} Hz, agc {}", rig.freq, rig.mode,
                     or_unknown(rig.dds), or_unknown(rig.filter_lo), or_unknown(rig.filter_hi),
                     or_unknown(rig.agc_mode));
}

std::string rec_iq_line(const TciRigState& rig) {
  return fmt::format("I/Q: 48000 Hz around the panorama centre (DDS {} Hz)", or_unknown(rig.dds));
}

// Values the radio has not reported are copied as well, so an unknown DDS or filter edge clears
// the one in the sheet.
Sheet rec_merge_sheet(Sheet sheet, const TciRigState& rig) {
  sheet.dial = rig.freq;
  sheet.dds = rig.dds;
  sheet.mode = rig.mode;
  sheet.digl_offset = rig.digl_offset;
  sheet.digu_offset = rig.digu_offset;
  sheet.filter_lo = rig.filter_lo;
  sheet.filter_hi = rig.filter_hi;
  return sheet;
}

Result<RecordingRequest> rec_start_request(RecStartArgs args, const TciRigState& rig) {
  // A NUL would cut the folder's name short on its way to the system, somewhere else.
  if (args.folder && args.folder->find('\0') != std::string::npos) return fail("folder name contains a NUL character");
  auto folder = files::recordings_dir(args.folder);
  if (!folder) return fail(folder.error());
  RecordingRequest req;
  req.folder = std::move(folder).value();
  req.band = std::move(args.band);
  req.parts = std::move(args.parts);
  req.info = std::move(args.info);
  req.info.push_back(rec_rig_line(rig));
  if (args.iq) req.info.push_back(rec_iq_line(rig));
  // Without a sheet from the front end, an empty one still receives the radio's state.
  req.sheet = rec_merge_sheet(args.sheet.value_or(Sheet{}), rig);
  req.seconds = rec_limit_seconds(args.seconds);
  req.iq = args.iq;
  return req;
}

bool rec_iq_segment_active(TciClient& client) {
  // The hook may be unset, and calling an empty std::function throws, so it is tested first.
  return client.hooks.iq_segment_rate && client.hooks.iq_segment_rate().has_value();
}

boost::asio::awaitable<void> rec_start_iq(TciClient& client) {
  if (!rec_iq_segment_active(client)) {
    // Awaited before the start command, so the two go out in this order.
    Status s = co_await tci_send_command(client, "iq_samplerate:48000;");
    (void)s;
  }
  Status s = co_await tci_send_command(client, "iq_start:0;");
  (void)s;
}

boost::asio::awaitable<void> rec_stop_iq(TciClient& client) {
  if (rec_iq_segment_active(client)) co_return;
  Status s = co_await tci_send_command(client, "iq_stop:0;");
  (void)s;
}

}  // namespace zuv
