// TCI stream frames: a 64-byte header of sixteen little-endian unsigned 32-bit words, then
// little-endian samples. Decoding the header, turning payloads into float samples, and packing
// the transmit-audio frame that answers the radio's transmit-audio request.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace zuv {

inline constexpr std::size_t kTciHeaderBytes = 64;

enum TciStreamType : uint32_t { kTciIq = 0, kTciRxAudio = 1, kTciTxAudio = 2, kTciTxChrono = 3, kTciLineout = 4 };
enum TciSampleFormat : uint32_t { kTciI16 = 0, kTciI24 = 1, kTciI32 = 2, kTciF32 = 3, kTciF64 = 4 };

// A transmit-audio request asks for at most this many values; a larger length is clamped, so a
// damaged request cannot make the program build a huge frame.
inline constexpr uint32_t kTciMaxTxValues = 1u << 20;

struct TciStreamInfo {
  uint64_t bytes = 0;
  uint32_t trx = 0;
  uint32_t sample_rate = 0;
  uint32_t format = 0;
  uint32_t codec = 0;
  uint32_t stream_type = 0;
  uint32_t channels = 0;
  uint32_t count = 0;
  std::string stream_label;
  float fps = 0.0f;
};

struct TciRawMessage {
  std::string dir;   // "rx" or "tx"
  std::string kind;  // "text" or "binary"
  std::optional<std::string> text;
  std::optional<TciStreamInfo> binary;
};

nlohmann::ordered_json tci_stream_info_to_json(const TciStreamInfo& info);
nlohmann::ordered_json tci_raw_message_to_json(const TciRawMessage& msg);

// Word `index` of the header, 0 when the message is too short to hold it.
uint32_t tci_header_word(std::span<const uint8_t> message, std::size_t index);
TciStreamInfo tci_decode_header(std::span<const uint8_t> message);
std::vector<float> tci_downmix(std::span<const uint8_t> payload, uint32_t channels);
std::vector<float> tci_iq_samples(std::span<const uint8_t> payload, bool is_integer);
// The same into a buffer the caller reuses from frame to frame.
void tci_iq_samples_into(std::span<const uint8_t> payload, bool is_integer, std::vector<float>& out);
bool tci_mode_is_sideband(std::string_view name);

// The transmit-audio frame for one request, with `fill(n, out)` appending exactly n samples.
// `generic` selects the generic-server dialect; `gain` is applied to every sample.
struct TxAudioRequest {
  uint32_t receiver = 0;
  uint32_t sample_rate = 0;
  uint32_t channels = 0;
  uint32_t length = 0;
};
template <class Fill>
std::vector<uint8_t> tci_pack_tx_audio(bool generic, const TxAudioRequest& req, float gain, Fill&& fill);
// Samples the modulator must deliver for a request, and the finished frame from those samples.
std::size_t tci_tx_samples_wanted(bool generic, const TxAudioRequest& req);
std::vector<uint8_t> tci_tx_frame(bool generic, const TxAudioRequest& req, float gain,
                                  std::span<const float> samples);
// sqrt(level / 100) in 32-bit floats, with 0 taken as 1 and values above 100 as 100.
float tci_tx_gain(uint32_t level_pct);

template <class Fill>
std::vector<uint8_t> tci_pack_tx_audio(bool generic, const TxAudioRequest& req, float gain, Fill&& fill) {
  std::vector<float> samples;
  const std::size_t n = tci_tx_samples_wanted(generic, req);
  samples.reserve(n);
  fill(n, samples);
  samples.resize(n, 0.0f);  // a source that under-delivers is padded with silence
  return tci_tx_frame(generic, req, gain, samples);
}

}  // namespace zuv
