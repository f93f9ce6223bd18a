// tci_sim: a TCI radio on loopback for tests and for trying the program without a radio.
// Prints "listening <port>" first, then one line per event; reads control commands on stdin.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <iostream>

#include "server.h"

namespace {

// Printed on standard error for a missing value, an unknown option or a help request, which keeps
// standard output for the event lines.
const char* kUsage = R"(usage: tci_sim [options]
  --port N            listen on 127.0.0.1:N (0 = any free port, the default)
  --host ADDR         127.0.0.1 (default) or ::1; loopback only
  --generic           behave as a generic TCI server (stereo audio, its own audio format)
  --protocol NAME,VER name sent in "protocol:" (default ExpertSDR3,1.9, or GenericTCI,1.5)
  --rx-wav FILE       receive audio from a WAV file (16-bit PCM or 32-bit float), looped
  --tx-wav FILE       write the transmit audio received to FILE (32-bit float mono, 48000 Hz)
  --loopback          send the transmit audio back as receive audio
  --log FILE          record every received text with a time stamp
  --frame N           receive-audio samples per frame (default 1024)
  --iq-frame N        I/Q sample pairs per frame (default 2048)
  --iq-station RF:LEVEL:TEXT
                      an RTTY station in the I/Q stream: mark at RF Hz (space 170 Hz below),
                      LEVEL dB below full scale, keying TEXT again and again (repeatable);
                      without stations the I/Q stream is a carrier 3 kHz above the DDS
  --iq-noise DB       white noise in the I/Q stream, DB below full scale
  --no-ready          leave "ready;" out of the start-up report
  --quiet             no "rx" and "tx" lines on standard output
  --exit-on-eof       end when standard input closes
  --tls CERT KEY      serve wss:// with this certificate chain and private key (PEM files)
control lines on standard input:
  send TEXT | close | drop | refuse on|off | stall MS | chrono LENGTH CHANNELS [BYTES]
  rxframe COUNTER [SAMPLES] | malformed short|absurd|rate0|longword|oversized|random [N]
  flood commas BYTES | flood ready COUNT | spots | state | ping | quit
  iqstation RF:LEVEL:TEXT | iqstation clear | iqrate N (stream I/Q at N Hz whatever was asked)
)";

}  // namespace

// Parses the options, checks them as a whole, then runs the server on this thread until its work
// ends. The exit status is 2 for a refused command line, 1 for an exception during set-up or the
// run, and 0 otherwise.
int main(int argc, char** argv) {
  tcisim::Options opt;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Takes the following argument as the value and moves i onto it, so the loop's own increment
    // lands on the next option: with --port at 1, the value is 2 and parsing goes on at 3. The
    // value is not examined, so even one that begins with dashes is consumed.
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::cerr << "missing value for " << a << "\n" << kUsage;
        std::exit(2);
      }
      return argv[++i];
    };
    // Repeating an option replaces its earlier value, except --iq-station, which appends each text
    // to a list.
    if (a == "--port") opt.port = static_cast<uint16_t>(std::stoi(next()));
    else if (a == "--host") opt.host = next();
    else if (a == "--generic") opt.generic = true;
    else if (a == "--protocol") opt.protocol = next();
    else if (a == "--rx-wav") opt.rx_wav = next();
    else if (a == "--tx-wav") opt.tx_wav = next();
    else if (a == "--loopback") opt.loopback = true;
    else if (a == "--log") opt.log_path = next();
    else if (a == "--frame") opt.frame_samples = static_cast<uint32_t>(std::stoul(next()));
    else if (a == "--iq-frame") opt.iq_frame_samples = static_cast<uint32_t>(std::stoul(next()));
    else if (a == "--iq-station") opt.iq_stations.push_back(next());
    else if (a == "--iq-noise") opt.iq_noise_db = std::stod(next());
    else if (a == "--no-ready") opt.send_ready = false;
    else if (a == "--quiet") opt.quiet = true;
    else if (a == "--exit-on-eof") opt.exit_on_eof = true;
    else if (a == "--tls") {
      // Two separate statements fix the order: certificate first, then key.
      opt.tls_cert = next();
      opt.tls_key = next();
    }
    else {
      std::cerr << kUsage;
      // Help and an unknown option print the same text; only the status tells them apart.
      return a == "--help" || a == "-h" ? 0 : 2;
    }
  }
  // The comparison is on the exact text, so other spellings of a loopback address are refused too.
  if (opt.host != "127.0.0.1" && opt.host != "::1" && opt.host != "localhost") {
    std::cerr << "tci_sim listens on loopback only\n";
    return 2;
  }
  // Replaced by the literal address, so that localhost means IPv4 here whatever the system's name
  // lookup would say.
  if (opt.host == "localhost") opt.host = "127.0.0.1";
  // Tested after the loop, so the order of the options does not matter; 1 and 65536 themselves are
  // accepted.
  if (opt.frame_samples == 0 || opt.frame_samples > 65536 || opt.iq_frame_samples == 0 || opt.iq_frame_samples > 65536) {
    std::cerr << "frame sizes must be 1 to 65536\n";
    return 2;
  }
  try {
    // The hint of 1 tells Asio that a single thread runs this context, which holds because run()
    // is called only below. Calling it from further threads would break that promise.
    boost::asio::io_context io(1);
    tcisim::Server server(io, opt);
    // The port is asked of the server because the option may be 0, meaning any free port. The line
    // goes out before run(), and so before either coroutine can print anything.
    tcisim::say("listening " + std::to_string(server.port()));
    // Detached means nobody receives the result: an exception that escapes either loop is dropped
    // and does not reach the catch below.
    boost::asio::co_spawn(io, server.accept_loop(), boost::asio::detached);
    boost::asio::co_spawn(io, server.control_loop(), boost::asio::detached);
    io.run();
  } catch (const std::exception& e) {
    std::cerr << "tci_sim: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
