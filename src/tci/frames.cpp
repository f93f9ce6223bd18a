/*
 * Turns received bytes into numbers and transmit samples back into bytes, one 32-bit word at a
 * time, with no state kept between calls. On receive, tci_decode_header reads the header words,
 * and the payload functions expect only the bytes after the header. On transmit,
 * tci_tx_samples_wanted says how many samples to gather and tci_tx_frame packs them. Both repeat
 * the same two-channel test, so a change to one must be made in the other.
 */
#include "tci/frames.h"

#include "json/write.h"

#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

namespace zuv {

using nlohmann::ordered_json;

namespace {

// Building the value by shifts works on any host byte order and needs no alignment of p. The casts
// come first because a byte above 127 shifted left by 24 as a plain int would reach the sign bit.
// The caller must ensure four readable bytes.
uint32_t load_u32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

float load_f32(const uint8_t* p) { return std::bit_cast<float>(load_u32(p)); }

void store_u32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

const char* type_label(uint32_t t) {
  switch (t) {
    case kTciIq: return "iq";
    case kTciRxAudio: return "rx_audio";
    case kTciTxAudio: return "tx_audio";
    case kTciTxChrono: return "tx_chrono";
    case kTciLineout: return "lineout";
    default: return "unknown";
  }
}

const char* format_label(uint32_t f) {
  switch (f) {
    case kTciI16: return "i16";
    case kTciI24: return "i24";
    case kTciI32: return "i32";
    case kTciF32: return "f32";
    case kTciF64: return "f64";
    default: return "?";
  }
}

}  // namespace

// The whole word must fit: index 5 needs at least 24 bytes, and with 23 the result is 0. A caller
// that must tell a real 0 from a missing word has to check the size itself.
uint32_t tci_header_word(std::span<const uint8_t> m, std::size_t index) {
  const std::size_t end = index * 4 + 4;
  return m.size() >= end ? load_u32(m.data() + index * 4) : 0;
}

// Accepts any length, since missing words read as 0. An empty message therefore decodes as stream
// type 0 with the label "iq i16 0 Hz x0ch (trx 0)", so callers check the size before using a
// payload. The fps field keeps its default here.
TciStreamInfo tci_decode_header(std::span<const uint8_t> m) {
  TciStreamInfo info;
  info.bytes = m.size();
  info.trx = tci_header_word(m, 0);
  info.sample_rate = tci_header_word(m, 1);
  info.format = tci_header_word(m, 2);
  info.codec = tci_header_word(m, 3);
  info.stream_type = tci_header_word(m, 6);
  info.channels = tci_header_word(m, 7);
  info.count = tci_header_word(m, 8);
  info.stream_label = fmt::format("{} {} {} Hz x{}ch (trx {})", type_label(info.stream_type),
                                  format_label(info.format), info.sample_rate, info.channels, info.trx);
  return info;
}

// Averages the interleaved channels of each frame into one sample; 0 channels counts as 1. Bytes
// that do not fill a whole frame are dropped: 20 bytes in two channels give 20 / 8 = 2 samples and
// leave 4 bytes unread. The 64-bit arithmetic keeps 4 * ch from overflowing for any channel count.
std::vector<float> tci_downmix(std::span<const uint8_t> payload, uint32_t channels) {
  const uint64_t ch = channels == 0 ? 1 : channels;
  const uint64_t frame_bytes = 4 * ch;
  const uint64_t frames = payload.size() / frame_bytes;
  std::vector<float> out(static_cast<std::size_t>(frames));
  const uint8_t* p = payload.data();
  if (ch == 1) {
    for (uint64_t i = 0; i < frames; ++i) out[i] = load_f32(p + 4 * i);
    return out;
  }
  const float div = static_cast<float>(ch);
  for (uint64_t i = 0; i < frames; ++i) {
    const uint8_t* f = p + i * frame_bytes;
    float sum = 0.0f;
    for (uint64_t c = 0; c < ch; ++c) sum += load_f32(f + 4 * c);
    out[i] = sum / div;
  }
  return out;
}

void tci_iq_samples_into(std::span<const uint8_t> payload, bool is_integer, std::vector<float>& out) {
  const std::size_t n = payload.size() / 4;
  out.resize(n);
  const uint8_t* p = payload.data();
  if (is_integer) {
    // A double holds every 32-bit integer exactly, so rounding happens only in the final cast.
    // Full scale maps to 1: -2147483648 becomes -1.0 and 1073741824 becomes 0.5.
    for (std::size_t i = 0; i < n; ++i)
      out[i] = static_cast<float>(static_cast<double>(static_cast<int32_t>(load_u32(p + 4 * i))) * 0x1p-31);
  } else {
    for (std::size_t i = 0; i < n; ++i) out[i] = load_f32(p + 4 * i);
  }
}

std::vector<float> tci_iq_samples(std::span<const uint8_t> payload, bool is_integer) {
  std::vector<float> out;
  tci_iq_samples_into(payload, is_integer, out);
  return out;
}

bool tci_mode_is_sideband(std::string_view name) {
  // Folds only the ASCII letters of name, independent of the locale; want must already be lower
  // case.
  auto eq = [&](std::string_view want) {
    if (name.size() != want.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
      char c = name[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != want[i]) return false;
    }
    return true;
  };
  return eq("usb") || eq("lsb") || eq("digl") || eq("digu");
}

float tci_tx_gain(uint32_t level_pct) {
  // The level is a share of power and the square root makes it an amplitude factor: 25 gives 0.5,
  // and 0, taken as 1, gives 0.1.
  const uint32_t l = level_pct == 0 ? 1 : std::min<uint32_t>(level_pct, 100);
  return std::sqrt(static_cast<float>(l) / 100.0f);
}

// The request's length counts values, not samples. Each sample fills two values in the two-channel
// case, so a length of 2048 needs 1024 samples there and 2048 in mono.
std::size_t tci_tx_samples_wanted(bool generic, const TxAudioRequest& req) {
  const bool two_channel = generic || req.channels != 1;
  return two_channel ? req.length / 2 : req.length;
}

// The frame size follows from the request alone, never from the number of samples passed in.
// Header words not stored below stay 0 from the initial fill.
std::vector<uint8_t> tci_tx_frame(bool generic, const TxAudioRequest& req, float gain, std::span<const float> samples) {
  const bool two_channel = generic || req.channels != 1;
  const uint64_t values = req.length;
  std::vector<uint8_t> frame(kTciHeaderBytes + 4 * values, 0);
  uint8_t* h = frame.data();
  store_u32(h + 0, req.receiver);
  store_u32(h + 4, req.sample_rate);
  store_u32(h + 8, generic ? kTciF64 : kTciF32);
  store_u32(h + 20, req.length);
  store_u32(h + 24, kTciTxAudio);
  store_u32(h + 28, generic ? 0 : (req.channels == 1 ? 1 : 2));
  uint8_t* out = h + kTciHeaderBytes;
  uint64_t written = 0;
  for (float s : samples) {
    const uint32_t bits = std::bit_cast<uint32_t>(s * gain);
    const int copies = two_channel ? 2 : 1;
    // The bound on written stops surplus samples from running past the end of the frame.
    for (int c = 0; c < copies && written < values; ++c) store_u32(out + 4 * written++, bits);
  }
  // The rest stays zero: a two-channel request for an odd number of values ends in one 0.0.
  return frame;
}

ordered_json tci_stream_info_to_json(const TciStreamInfo& i) {
  ordered_json j = ordered_json::object();
  j["bytes"] = i.bytes;
  j["trx"] = i.trx;
  j["sample_rate"] = i.sample_rate;
  j["format"] = i.format;
  j["codec"] = i.codec;
  j["stream_type"] = i.stream_type;
  j["channels"] = i.channels;
  j["count"] = i.count;
  j["stream_label"] = i.stream_label;
  j["fps"] = json::json_float(i.fps);
  return j;
}

ordered_json tci_raw_message_to_json(const TciRawMessage& m) {
  ordered_json j = ordered_json::object();
  j["dir"] = m.dir;
  j["kind"] = m.kind;
  // Absent parts leave their key out altogether instead of writing null.
  if (m.text) j["text"] = *m.text;
  if (m.binary) j["binary"] = tci_stream_info_to_json(*m.binary);
  return j;
}

}  // namespace zuv
