// Temporary folders and one-call encoding for the encoder's tests.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "audio_quality.h"
#include "mp3enc/mp3_encoder.h"

namespace zuv::mp3test {

struct TempDir {
  std::string path;
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "mp3enc-test-XXXXXX").string();
    path = mkdtemp(tmpl.data()) ? tmpl : std::string();
  }
  ~TempDir() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
  std::string file(const std::string& name) const { return path + "/" + name; }
};

// Encodes the samples in calls of `chunk` samples into a file, finishes and reads it back.
inline std::vector<std::uint8_t> encode_to_bytes(const std::vector<float>& s, const std::string& path,
                                                 std::size_t chunk = SIZE_MAX) {
  {
    auto enc = mp3_encoder_new(Mp3File(std::fopen(path.c_str(), "wb")));
    std::span<const float> all(s);
    if (chunk == SIZE_MAX) chunk = std::max<std::size_t>(all.size(), 1);
    for (std::size_t i = 0; i < all.size(); i += chunk)
      mp3_encode_pcm(*enc, all.subspan(i, std::min(chunk, all.size() - i)));
    mp3_finish(*enc);
  }
  return read_file(path);
}

}  // namespace zuv::mp3test
