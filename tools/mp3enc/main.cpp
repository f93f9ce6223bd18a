// zuv-mp3enc: encodes a WAV file (48000 Hz, one channel, 16-bit or float) with the program's own
// MP3 encoder, so the encoder can be measured and tried by hand.
#include <cstdio>
#include <span>

#include "mp3enc/mp3_encoder.h"
#include "wav_reader.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s input.wav output.mp3\n", argv[0]);
    return 2;
  }
  auto audio = zuv::read_wav_mono48k(argv[1]);
  if (!audio) {
    std::fprintf(stderr, "%s\n", audio.error().c_str());
    return 1;
  }
  zuv::Mp3File out(std::fopen(argv[2], "wb"));
  if (!out) {
    std::perror(argv[2]);
    return 1;
  }
  auto enc = zuv::mp3_encoder_new(std::move(out));
  // Fed in blocks the size a radio delivers, as the recorder does.
  std::span<const float> all(audio->samples);
  constexpr std::size_t kBlock = 2048;
  for (std::size_t i = 0; i < all.size(); i += kBlock)
    zuv::mp3_encode_pcm(*enc, all.subspan(i, std::min(kBlock, all.size() - i)));
  zuv::mp3_finish(*enc);
  const bool write_ok = std::ferror(enc->file.get()) == 0;
  const auto frames = enc->frames;
  enc.reset();
  if (!write_ok) {
    std::fprintf(stderr, "write error on %s\n", argv[2]);
    return 1;
  }
  std::fprintf(stderr, "%llu frames\n", static_cast<unsigned long long>(frames));
  return 0;
}
