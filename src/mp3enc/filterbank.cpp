// Polyphase analysis, MDCT and alias reduction of the Layer III encoder.
#include "mp3enc/filterbank.h"

#include <cmath>

#include "mp3enc/vector_paths.h"

namespace zuv::mp3enc {

// Coefficients D[0..256] of the synthesis window (ISO/IEC 11172-3, Table B.3), times 65536.
const std::int32_t kSynthesisWindowHalf[257] = {
    0,      -1,     -1,     -1,     -1,     -1,     -1,     -2,     -2,     -2,     -2,
    -3,     -3,     -4,     -4,     -5,     -5,     -6,     -7,     -7,     -8,     -9,
    -10,    -11,    -13,    -14,    -16,    -17,    -19,    -21,    -24,    -26,    -29,
    -31,    -35,    -38,    -41,    -45,    -49,    -53,    -58,    -63,    -68,    -73,
    -79,    -85,    -91,    -97,    -104,   -111,   -117,   -125,   -132,   -139,   -147,
    -154,   -161,   -169,   -176,   -183,   -190,   -196,   -202,   -208,   213,    218,
    222,    225,    227,    228,    228,    227,    224,    221,    215,    208,    200,
    189,    177,    163,    146,    127,    106,    83,     57,     29,     -2,     -36,
    -72,    -111,   -153,   -197,   -244,   -294,   -347,   -401,   -459,   -519,   -581,
    -645,   -711,   -779,   -848,   -919,   -991,   -1064,  -1137,  -1210,  -1283,  -1356,
    -1428,  -1498,  -1567,  -1634,  -1698,  -1759,  -1817,  -1870,  -1919,  -1962,  -2001,
    -2032,  -2057,  -2075,  -2085,  -2087,  -2080,  -2063,  2037,   2000,   1952,   1893,
    1822,   1739,   1644,   1535,   1414,   1280,   1131,   970,    794,    605,    402,
    185,    -45,    -288,   -545,   -814,   -1095,  -1388,  -1692,  -2006,  -2330,  -2663,
    -3004,  -3351,  -3705,  -4063,  -4425,  -4788,  -5153,  -5517,  -5879,  -6237,  -6589,
    -6935,  -7271,  -7597,  -7910,  -8209,  -8491,  -8755,  -8998,  -9219,  -9416,  -9585,
    -9727,  -9838,  -9916,  -9959,  -9966,  -9935,  -9863,  -9750,  -9592,  -9389,  -9139,
    -8840,  -8492,  -8092,  -7640,  -7134,  6574,   5959,   5288,   4561,   3776,   2935,
    2037,   1082,   70,     -998,   -2122,  -3300,  -4533,  -5818,  -7154,  -8540,  -9975,
    -11455, -12980, -14548, -16155, -17799, -19478, -21189, -22929, -24694, -26482, -28289,
    -30112, -31947, -33791, -35640, -37489, -39336, -41176, -43006, -44821, -46617, -48390,
    -50137, -51853, -53534, -55178, -56778, -58333, -59838, -61289, -62684, -64019, -65290,
    -66494, -67629, -68692, -69679, -70590, -71420, -72169, -72835, -73415, -73908, -74313,
    -74630, -74856, -74992, 75038};

std::int32_t synthesis_window_units(int i) {
  if (i <= 256) return kSynthesisWindowHalf[i];
  // The window is even about 256 on multiples of 64 and odd elsewhere.
  int m = 512 - i;
  // For i = 320, m is 192 and the stored 6574 keeps its sign; for i = 319, m is 193 and 5959 comes
  // back as -5959.
  return (m % 64 == 0) ? kSynthesisWindowHalf[m] : -kSynthesisWindowHalf[m];
}

// Fills the tables both transforms read. matrix and mdct are indexed by input first and output
// second, so the inner loops there walk one row per input.
FilterBankTables filterbank_tables_new() {
  FilterBankTables t{};
  for (int i = 0; i < 512; ++i) {
    // Entries 16 + 64j only meet a matrix row of cos((2k+1)pi/2), zero in exact arithmetic.
    t.window[i] = (i % 64 == 16) ? 0.0f : static_cast<float>(synthesis_window_units(i)) * (1.0f / 65536.0f);
  }
  for (int i = 0; i < 64; ++i)
    for (int k = 0; k < 32; ++k)
      t.matrix[i][k] = static_cast<float>(std::cos((16.0 + i) * (2.0 * k + 1.0) * M_PI / 64.0));
  // The sine window is multiplied into the cosine here, so mdct_granule needs no separate
  // windowing step.
  for (int i = 0; i < 18; ++i)
    for (int n = 0; n < 36; ++n)
      t.mdct[n][i] = static_cast<float>(std::sin(M_PI / 36.0 * (n + 0.5)) *
                                        std::cos(M_PI / 72.0 * (2.0 * n + 19.0) * (2.0 * i + 1.0)));
  const float c[8] = {-0.6f, -0.535f, -0.33f, -0.185f, -0.095f, -0.041f, -0.0142f, -0.0037f};
  for (int i = 0; i < 8; ++i) {
    double ci = c[i];
    double root = std::sqrt(1.0 + ci * ci);
    // cs and ca are the cosine and sine of one rotation, so cs² + ca² = 1: c = -0.6 gives a root
    // of about 1.166, cs about 0.857 and ca about -0.514.
    t.cs[i] = static_cast<float>(1.0 / root);
    t.ca[i] = static_cast<float>(ci / root);
  }
  return t;
}

// Turns 512 samples into one value for each of 32 sub-bands by windowing, folding to 64 sums and
// applying the cosine matrix. out is written only after x has been read in full.
MP3ENC_VECTOR_PATHS void analysis_step(const FilterBankTables& t, const float* x, float* out) {
  alignas(32) float y[64];
  for (int k = 0; k < 64; ++k) y[k] = t.window[k] * x[k];
  // Samples 64 apart share a matrix row: moving 64 along adds an odd multiple of pi to the
  // cosine's angle, which only flips its sign, and the window's sign jumps at multiples of 64
  // already carry that flip. Eight products therefore fold into each y[k].
  for (int j = 1; j < 8; ++j) {
    const float* w = t.window + 64 * j;
    const float* xs = x + 64 * j;
    for (int k = 0; k < 64; ++k) y[k] += w[k] * xs[k];
  }
  alignas(32) float s[32];
  for (int k = 0; k < 32; ++k) s[k] = t.matrix[0][k] * y[0];
  for (int i = 1; i < 64; ++i) {
    const float yi = y[i];
    const float* m = t.matrix[i];
    for (int k = 0; k < 32; ++k) s[k] += m[k] * yi;
  }
  for (int k = 0; k < 32; ++k) out[k] = s[k];
}

// Transforms 18 slots of prev followed by 18 of cur into 18 lines per sub-band, then reduces
// aliasing between neighbours. lines needs room for kGranuleLines values.
MP3ENC_VECTOR_PATHS void mdct_granule(const FilterBankTables& t, const SubbandBlock& prev, const SubbandBlock& cur,
                  float* lines) {
  constexpr float kScale = 1.0f / 288.0f;
  for (int sb = 0; sb < kSubbands; ++sb) {
    float z[36];
    for (int n = 0; n < 18; ++n) {
      z[n] = prev[n][sb];
      z[18 + n] = cur[n][sb];
    }
    float acc[18];
    for (int i = 0; i < 18; ++i) acc[i] = t.mdct[0][i] * z[0];
    for (int n = 1; n < 36; ++n) {
      const float zn = z[n];
      for (int i = 0; i < 18; ++i) acc[i] += t.mdct[n][i] * zn;
    }
    for (int i = 0; i < 18; ++i) lines[18 * sb + i] = kScale * acc[i];
  }
  for (int sb = 1; sb < kSubbands; ++sb) {
    for (int i = 0; i < 8; ++i) {
      float& a = lines[18 * sb - 1 - i];
      float& b = lines[18 * sb + i];
      // Both results are computed before either is stored, because a and b refer to the array
      // itself. The rotation preserves a² + b² apart from rounding.
      const float na = a * t.cs[i] + b * t.ca[i];
      const float nb = b * t.cs[i] - a * t.ca[i];
      a = na;
      b = nb;
    }
  }
  // Comes after the butterflies, since one that straddles the cut-off could put energy back into
  // lines already cleared.
  for (int i = kCodedLines; i < kGranuleLines; ++i) lines[i] = 0.0f;
}

}  // namespace zuv::mp3enc
