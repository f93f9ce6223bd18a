// Any bytes from a window are read or refused with a text; the id found by the piecewise scan does
// not depend on where the message was cut, and a readable id is one the reader would take.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "shell/request.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto read = zuv::shell::read_message(text, 128);
  if (!read.message && read.message.error().empty()) __builtin_trap();
  zuv::shell::RequestIdScanner whole, cut;
  whole.feed(text);
  whole.finish();
  cut.feed(text.substr(0, size / 2));
  cut.feed(text.substr(size / 2));
  cut.finish();
  if (whole.id() != cut.id()) __builtin_trap();
  if (whole.id() && !zuv::shell::request_id_text(*whole.id())) __builtin_trap();
  return 0;
}
