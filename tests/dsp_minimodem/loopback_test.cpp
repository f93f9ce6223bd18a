// Our own transmitter into our own decoders, through a noisy channel at the radio's rate.
#include <gtest/gtest.h>

#include "dsp/dx/dx_demod.h"
#include "dsp/rtty/rtty_demod.h"
#include "dsp/tx/tx_modulator.h"
#include "rtty_quality/rtty_signal.h"

namespace zuv {
namespace {

TEST(Loopback, DecodersCopyOurTransmitter) {
  // A live transmission: idle LTRS, the text, finished; then the decoders' quiet second.
  const std::string text = "CQ TEST IK0ABC\nRST 599 NR 0123 QTH ROMA/IT? 73 TU";
  auto m = tx_mod_new(45.45f, 2125, 2295, tx_lead_in_samples(0), 150 * 48);
  std::vector<float> x(48000, 0.0f);
  tx_mod_fill(m, 48000 * 2, x);  // 150 ms of mark, then idle
  tx_mod_append_text(m, text);
  m.finishing = true;
  while (!m.done) tx_mod_fill(m, 2048, x);
  x.resize(x.size() + 48000, 0.0f);
  for (float& v : x) v *= 0.1f;
  rttyq::SignalSpec level;
  rttyq::add_awgn(x, 10, level, 21);

  RttyParams p;
  auto standard = rtty_demod_new(48000, p);
  auto dx = dx_demod_new(48000, 2125, 2295, 45.45f, dx_params_with_squelch(65));
  std::string a, b;
  for (size_t i = 0; i < x.size(); i += 2048) {
    auto block = std::span(x).subspan(i, std::min<size_t>(2048, x.size() - i));
    a += rtty_demod_process(standard, block);
    b += dx_demod_process(dx, block);
  }
  // Line feeds arrive as CR LF on the air and read as two line feeds.
  const std::string want = "CQ TEST IK0ABC\n\nRST 599 NR 0123 QTH ROMA/IT? 73 TU";
  // STANDARD's squelch stays open a few bit times after the carrier drops; a frame it takes
  // from the noise there may add the pause space (and, rarely, a character).
  while (a.size() > want.size() && a.back() == ' ') a.pop_back();
  EXPECT_EQ(a, want) << a;
  EXPECT_EQ(b, want) << b;
}

}  // namespace
}  // namespace zuv
