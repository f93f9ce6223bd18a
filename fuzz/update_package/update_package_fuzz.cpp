// Any bytes as a version document and as a release package: an answer or an error text, never a
// crash; no package entry outside the program folder, none larger than what was unpacked.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "updater/package.h"
#include "updater/version_document.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto doc = zuv::updater::read_version_document(bytes, "2.1.9");
  if (!doc && doc.error().empty()) __builtin_trap();
  if (doc && *doc && !(*doc)->url.starts_with("https://")) __builtin_trap();

  constexpr uint64_t kCap = 1 << 20;
  auto pkg = zuv::updater::read_package(bytes, kCap);
  if (!pkg) {
    if (pkg.error().empty()) __builtin_trap();
    return 0;
  }
  uint64_t total = 0;
  for (const auto& f : pkg->files) {
    total += f.data.size();
    const std::string wrapped = "/" + f.path + "/";
    if (f.path.empty() || wrapped.find("//") != std::string::npos || wrapped.find("/../") != std::string::npos ||
        wrapped.find("/./") != std::string::npos)
      __builtin_trap();
  }
  if (total > kCap) __builtin_trap();
  return 0;
}
