// The simulated radio's answers to TCI texts: settings are stored and echoed, queries answered.
#include <algorithm>
#include <cctype>

#include "sim.h"

namespace tcisim {

namespace {

// The cast to unsigned char is required, since tolower is undefined for negative values, which
// plain char can give for bytes above 127.
std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string strip(const std::string& s) {
  std::size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return s.substr(a, b - a);
}

// Empty fields are kept, so positions stay meaningful: "0,,5" gives three fields. Empty input
// gives one empty field, so the result always has at least one element.
std::vector<std::string> split_args(const std::string& s) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    auto comma = s.find(',', start);
    out.push_back(strip(s.substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

bool truthy(const std::string& s) { return lower(s) == "true" || s == "1"; }

std::string b(bool v) { return v ? "true" : "false"; }

// Guards the unsigned conversions below: empty text, signs and decimal points all fail, so the
// stored value stays.
bool all_digits(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

// Reads the state handed in, so settings changed earlier by handle_text on the same state show up
// in the report.
std::vector<std::string> startup_report(const RadioState& r, const Options& opt) {
  std::vector<std::string> out = {
      "protocol:" + opt.protocol + ";",
      "device:" + std::string(opt.generic ? "GenericTCI" : "SunSDR2PRO") + ";",
      "receive_only:false;",
      "trx_count:2;",
      "channels_count:2;",
      "vfo_limits:10000,150000000;",
      "if_limits:-48000,48000;",
      "modulations_list:AM,SAM,DSB,LSB,USB,CW,NFM,DIGL,DIGU,WFM,DRM;",
      "dds:0," + std::to_string(r.dds) + ";",
      "vfo:0,0," + std::to_string(r.vfo) + ";",
      "vfo:0,1," + std::to_string(r.vfo_b) + ";",
      "modulation:0," + r.mode + ";",
      "rx_filter_band:0," + std::to_string(r.filter_lo) + "," + std::to_string(r.filter_hi) + ";",
      "trx:0," + b(r.trx) + ";",
      "tx_enable:0," + b(r.tx_enable) + ";",
      "agc_mode:0," + r.agc_mode + ";",
      "agc_gain:0," + r.agc_gain + ";",
      "digl_offset:" + r.digl_offset + ";",
      "digu_offset:" + r.digu_offset + ";",
  };
  // Goes last, after the settings it concludes.
  if (opt.send_ready) out.push_back("ready;");
  return out;
}

// Handles one command: changes the state first, then answers with what is now stored, so a refused
// value is answered with the old one. It sends nothing and starts no stream itself; replies and
// change flags go back to the caller in the outcome. An unknown name gives an empty outcome.
TextOutcome handle_text(RadioState& r, bool generic, const std::string& raw) {
  TextOutcome o;
  const std::string text = strip(raw);
  if (text.empty()) return o;
  const auto colon = text.find(':');
  const std::string name = lower(strip(text.substr(0, colon)));
  // Without a colon the list is empty, while "trx:" gives one empty field. The branches therefore
  // check the size before they index.
  const std::vector<std::string> a = colon == std::string::npos ? std::vector<std::string>{} : split_args(text.substr(colon + 1));
  auto reply = [&](std::string s) { o.replies.push_back(std::move(s)); };

  if (name == "vfo") {
    // Three arguments set and two only query. Channel "1" selects vfo_b and anything else vfo:
    // "vfo:0,1,7040000" stores 7040000 in vfo_b, and "vfo:0,1" then reports it.
    if (a.size() >= 3 && all_digits(a[2])) {
      (a[1] == "1" ? r.vfo_b : r.vfo) = std::stoull(a[2]);
    }
    if (a.size() >= 2) reply("vfo:" + a[0] + "," + a[1] + "," + std::to_string(a[1] == "1" ? r.vfo_b : r.vfo) + ";");
  } else if (name == "dds") {
    // The first argument is not looked at; the answer names receiver 0 whichever was asked for.
    if (a.size() >= 2 && all_digits(a[1])) r.dds = std::stoull(a[1]);
    reply("dds:0," + std::to_string(r.dds) + ";");
  } else if (name == "modulation" || name == "mode") {
    if (a.size() >= 2) r.mode = a[1];
    reply("modulation:0," + r.mode + ";");
  } else if (name == "trx") {
    if (a.size() >= 2) {
      const bool on = truthy(a[1]);
      // Must come before the assignment, which overwrites the old state needed for the comparison.
      if (on != r.trx) o.trx_changed = true;
      // With tx_enable off the radio stays in receive, and the reply says false to a request for
      // true.
      r.trx = on && r.tx_enable;
    }
    reply("trx:0," + b(r.trx) + ";");
  } else if (name == "rx_filter_band") {
    if (a.size() >= 3) {
      // Filter edges can be negative, so the digit test would not do; text that is no number
      // throws and is absorbed here, and the reply still goes out.
      try {
        r.filter_lo = std::stoi(a[1]);
        r.filter_hi = std::stoi(a[2]);
      } catch (...) {
      }
    }
    reply("rx_filter_band:0," + std::to_string(r.filter_lo) + "," + std::to_string(r.filter_hi) + ";");
  } else if (name == "agc_mode") {
    if (a.size() >= 2) r.agc_mode = a[1];
    reply("agc_mode:0," + r.agc_mode + ";");
  } else if (name == "agc_gain") {
    if (a.size() >= 2) r.agc_gain = a[1];
    reply("agc_gain:0," + r.agc_gain + ";");
  } else if (name == "digl_offset" || name == "digu_offset") {
    std::string& v = name == "digl_offset" ? r.digl_offset : r.digu_offset;
    // The last argument counts, so the value is found with or without a receiver number before it:
    // "digl_offset:1500" and "digl_offset:0,1500" do the same.
    if (!a.empty() && !a.back().empty()) v = a.back();
    reply(name + ":" + v + ";");
  } else if (name == "tx_enable") {
    // Query only: an argument is ignored.
    reply("tx_enable:0," + b(r.tx_enable) + ";");
  } else if (name == "audio_samplerate") {
    // A generic server keeps its own audio format, so the request is ignored and the reply tells
    // the client which rate really applies. Sample type and channels follow the same rule.
    if (!a.empty() && all_digits(a[0]) && !generic) r.audio_rate = static_cast<uint32_t>(std::stoul(a[0]));
    reply("audio_samplerate:" + std::to_string(r.audio_rate) + ";");
  } else if (name == "audio_stream_sample_type") {
    if (!a.empty() && !generic) r.audio_type = lower(a[0]);
    reply("audio_stream_sample_type:" + r.audio_type + ";");
  } else if (name == "audio_stream_channels") {
    if (!a.empty() && (a[0] == "1" || a[0] == "2") && !generic) r.audio_channels = a[0] == "1" ? 1 : 2;
    reply("audio_stream_channels:" + std::to_string(r.audio_channels) + ";");
  } else if (name == "audio_start") {
    r.audio_on = true;
    // Raised on every start, even when audio was already on.
    o.audio_changed = true;
    reply("audio_start:0;");
  } else if (name == "audio_stop") {
    r.audio_on = false;
    o.audio_changed = true;
    reply("audio_stop:0;");
  } else if (name == "iq_samplerate") {
    // Only these three rates are taken; 44100, for example, leaves the old rate in place and in
    // the reply.
    if (!a.empty() && (a[0] == "48000" || a[0] == "96000" || a[0] == "192000"))
      r.iq_rate = static_cast<uint32_t>(std::stoul(a[0]));
    reply("iq_samplerate:" + std::to_string(r.iq_rate) + ";");
  } else if (name == "iq_start") {
    r.iq_on = true;
    o.iq_changed = true;
    reply("iq_start:0;");
  } else if (name == "iq_stop") {
    r.iq_on = false;
    o.iq_changed = true;
    reply("iq_stop:0;");
  } else if (name == "spot") {
    // Keyed by the first field, so a new spot with the same one replaces the old. The whole
    // argument text is stored, that field included, and no reply is sent.
    if (!a.empty() && !a[0].empty()) r.spots[a[0]] = text.substr(colon + 1);
  } else if (name == "spot_delete") {
    if (!a.empty()) r.spots.erase(a[0]);
  } else if (name == "spot_clear") {
    r.spots.clear();
  } else if (name == "stop") {
    // Ends both streams at once without a reply, and leaves transmit and the other settings alone.
    r.audio_on = r.iq_on = false;
    o.audio_changed = o.iq_changed = true;
  }
  return o;
}

}  // namespace tcisim
