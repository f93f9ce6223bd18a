// Small ustar archives made in a test, gzip-compressed, with whatever entries a case needs (links,
// names that climb out, damaged headers): packages no honest packer would write.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "../common/zlib_deflate.h"

namespace zuv::test {

struct TarEntry {
  std::string name;
  std::string data;
  char type = '0';
  unsigned mode = 0644;
};

inline std::string tar_of(const std::vector<TarEntry>& entries) {
  std::string out;
  for (const auto& e : entries) {
    char h[512] = {};
    std::memcpy(h, e.name.data(), std::min<size_t>(e.name.size(), 100));
    std::snprintf(h + 100, 8, "%07o", e.mode);
    std::snprintf(h + 108, 8, "%07o", 0u);
    std::snprintf(h + 116, 8, "%07o", 0u);
    std::snprintf(h + 124, 12, "%011o", static_cast<unsigned>(e.data.size()));
    std::snprintf(h + 136, 12, "%011o", 0u);
    h[156] = e.type;
    std::memcpy(h + 257, "ustar\0" "00", 8);
    std::memset(h + 148, ' ', 8);
    unsigned sum = 0;
    for (unsigned char c : h) sum += c;
    std::snprintf(h + 148, 8, "%06o", sum);
    out.append(h, 512);
    out += e.data;
    out.append((512 - e.data.size() % 512) % 512, '\0');
  }
  out.append(1024, '\0');
  return out;
}

// A well-formed package: the program (any bytes), PACKAGE and the notes, plus `extra`.
inline std::vector<TarEntry> package_entries(const std::string& program = "#!/bin/true\n",
                                             std::vector<TarEntry> extra = {}) {
  std::vector<TarEntry> e = {{"zuv-rtty/", "", '5', 0755},
                             {"zuv-rtty/zuv-rtty", program, '0', 0755},
                             {"zuv-rtty/PACKAGE", "ZUV-RTTY 9.9.9 linux-x64\n"},
                             {"zuv-rtty/resources/", "", '5', 0755},
                             {"zuv-rtty/resources/WHATS-NEW.txt", "notes\n"}};
  e.insert(e.end(), extra.begin(), extra.end());
  return e;
}

}  // namespace zuv::test
