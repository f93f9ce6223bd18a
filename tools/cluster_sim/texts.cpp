/*
 * Supplies the simulated cluster's text: spot lines and line ends picked by a running number, and
 * a decoder for backslash escapes. The numbered functions keep no state, so the caller's counter
 * alone decides the sequence and the same number gives the same text. Spot lines come back without
 * a line end, which has to be added separately.
 */
#include "texts.h"

#include <cstdio>

namespace clustersim {

namespace {

// Spot lines as DXSpider, AR-Cluster and CC Cluster send them: with and without the locator after
// the time, skimmer spotters with "-#", odd spacing.
const char* const kSpots[] = {
    "DX de DL1ABC:    14080.0  K1ABC        RTTY CQ                        1234Z JO62",
    "DX de W3LPL-#:   7043.5  JA1XYZ       RTTY 26 dB 45 BPS CQ           1235Z",
    "DX de EA5XX-2-#: 21080.2  ZS6ABC/P     RTTY 18 dB 45 BPS CQ           1236Z",
    "DX de N0CALL:  3580.0  VE3ABC  rtty contest                         1237z FN03",
    "DX de OH2BH:     28080.0  PY2AB/QRP    tnx qso 73                     1238Z",
    "DX de G4ABC:    14083.5  VK2XYZ       RTTY    up 1                    1239Z IO91",
};

}  // namespace

std::string canned_spot(uint64_t n) { return kSpots[n % (sizeof kSpots / sizeof kSpots[0])]; }

// Digit and letters come from successive divisions of n, so calls repeat only after 175760 lines;
// n = 275 gives W5BBA on 14095.5.
std::string flood_spot(uint64_t n) {
  char call[16];
  std::snprintf(call, sizeof call, "W%u%c%c%c", static_cast<unsigned>(n % 10), static_cast<char>('A' + (n / 10) % 26),
                static_cast<char>('A' + (n / 260) % 26), static_cast<char>('A' + (n / 6760) % 26));
  char line[128];
  // The time counts n as minutes and wraps after a day: 75 gives 0115Z.
  std::snprintf(line, sizeof line, "DX de SIM-#:     %u.%u  %-12s RTTY %u dB 45 BPS CQ     %02u%02uZ",
                static_cast<unsigned>(14080 + n % 20), static_cast<unsigned>(n % 10), call,
                static_cast<unsigned>(5 + n % 30), static_cast<unsigned>((n / 60) % 24), static_cast<unsigned>(n % 60));
  return line;
}

std::string_view mixed_ending(uint64_t n) {
  switch (n % 3) {
    case 0: return "\r\n";
    case 1: return "\n";
    default: return "\n\r";
  }
}

std::string unescape(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A lone backslash at the very end is kept as it stands.
    if (text[i] != '\\' || i + 1 >= text.size()) {
      out += text[i];
      continue;
    }
    const char e = text[++i];
    if (e == 'r') out += '\r';
    else if (e == 'n') out += '\n';
    else if (e == 't') out += '\t';
    else if (e == 'x' && i + 2 < text.size()) {
      // Both characters after the x are consumed even if they are not hex, in which case nothing
      // is output.
      unsigned v = 0;
      if (std::sscanf(std::string(text.substr(i + 1, 2)).c_str(), "%2x", &v) == 1) out += static_cast<char>(v);
      i += 2;
    } else {
      out += e;
    }
  }
  return out;
}

}  // namespace clustersim
