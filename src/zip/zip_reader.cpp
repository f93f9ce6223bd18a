#include "zip/zip_reader.h"

#include <zlib.h>

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "common/ascii.h"
#include "json/read.h"
#include "scp/unicode_space.h"

namespace zuv {
namespace {

constexpr uint32_t kEndSignature = 0x06054B50;
constexpr uint32_t kCentralSignature = 0x02014B50;
constexpr uint32_t kLocalSignature = 0x04034B50;
constexpr uint64_t kMaxComment = 65535;
constexpr uint64_t kEndSize = 22;

struct CentralEntry {
  std::string match_name;  // base name, ASCII lower case
  uint16_t method = 0;
  uint32_t crc = 0;
  uint32_t compressed_size = 0;
  uint32_t uncompressed_size = 0;
  uint32_t local_header_offset = 0;
  std::string name;  // as stored (lossy UTF-8)
};

// Reads little-endian numbers at positions the caller has checked.
struct Bytes {
  std::string_view s;
  uint64_t size() const { return s.size(); }
  uint16_t u16(uint64_t at) const {
    return static_cast<uint16_t>(static_cast<unsigned char>(s[at]) | static_cast<unsigned char>(s[at + 1]) << 8);
  }
  uint32_t u32(uint64_t at) const { return u16(at) | static_cast<uint32_t>(u16(at + 2)) << 16; }
  // at + len <= size, without overflow.
  bool holds(uint64_t at, uint64_t len) const { return at <= size() && len <= size() - at; }
};

std::string base_name_lower(const std::string& name) {
  const auto sep = name.find_last_of("/\\");
  return ascii_lower(sep == std::string::npos ? std::string_view(name) : std::string_view(name).substr(sep + 1));
}

std::string wanted_list_text(std::span<const std::string_view> wanted) {
  std::string out = "[";
  for (size_t i = 0; i < wanted.size(); ++i) {
    if (i) out += ", ";
    out += json::quoted(to_utf8_lossy(wanted[i]));
  }
  return out + "]";
}

Result<uint64_t> find_end_record(const Bytes& a) {
  const uint64_t len = a.size();
  const uint64_t start = len < kEndSize ? 0 : len - kEndSize;
  const uint64_t stop = len < kEndSize + kMaxComment ? 0 : len - (kEndSize + kMaxComment);
  for (uint64_t p = start + 1; p-- > stop;) {
    if (a.holds(p, 4) && a.u32(p) == kEndSignature) return p;
  }
  return fail("not a zip file");
}

Result<std::vector<CentralEntry>> read_central_directory(const Bytes& a, uint64_t end) {
  if (!a.holds(end, 12)) return fail("zip: truncated");
  const uint16_t count = a.u16(end + 10);
  if (!a.holds(end, 20)) return fail("zip: truncated");
  uint64_t pos = a.u32(end + 16);
  std::vector<CentralEntry> entries;
  entries.reserve(std::min<uint64_t>(count, a.size() / 46 + 1));
  for (uint32_t i = 0; i < count; ++i) {
    if (!a.holds(pos, 4) || a.u32(pos) != kCentralSignature) return fail("zip: bad central directory");
    if (!a.holds(pos, 46)) return fail("zip: truncated");
    const uint16_t n = a.u16(pos + 28), e = a.u16(pos + 30), c = a.u16(pos + 32);
    if (!a.holds(pos + 46, n)) return fail("zip: truncated");
    CentralEntry entry;
    entry.method = a.u16(pos + 10);
    entry.crc = a.u32(pos + 16);
    entry.compressed_size = a.u32(pos + 20);
    entry.uncompressed_size = a.u32(pos + 24);
    entry.local_header_offset = a.u32(pos + 42);
    entry.name = to_utf8_lossy(a.s.substr(pos + 46, n));
    entry.match_name = base_name_lower(entry.name);
    entries.push_back(std::move(entry));
    pos += 46ull + n + e + c;  // at most 2^32 + 3 * 2^16 + 46: no overflow in 64 bits
  }
  return entries;
}

const CentralEntry* choose(const std::vector<CentralEntry>& entries, std::span<const std::string_view> wanted) {
  for (std::string_view w : wanted) {
    const std::string want = ascii_lower(w);
    for (const CentralEntry& e : entries) {
      if (!want.empty() && want[0] == '*') {
        const std::string_view suffix = std::string_view(want).substr(1);
        if (e.match_name.size() >= suffix.size() && std::string_view(e.match_name).ends_with(suffix)) return &e;
      } else if (e.match_name == want) {
        return &e;
      }
    }
  }
  return nullptr;
}

Result<std::string> inflate_raw(std::string_view data, const CentralEntry& entry, uint64_t max_bytes) {
  auto failed = [&](std::string_view why) { return fail(fmt::format("zip: inflate {}: {}", entry.name, why)); };
  z_stream z{};
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return failed("cannot start the decompressor");
  std::string out;
  // The directory's size is only a hint: never trust it beyond what the data could hold.
  const uint64_t plausible = std::min<uint64_t>({entry.uncompressed_size, max_bytes, data.size() * 1100ull + 65536});
  out.reserve(static_cast<size_t>(plausible));
  unsigned char buf[32768];
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  uint64_t left = data.size();
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    if (z.avail_in == 0 && left > 0) {
      const auto take = static_cast<uInt>(std::min<uint64_t>(left, 1u << 30));
      z.avail_in = take;
      left -= take;
    }
    z.next_out = buf;
    z.avail_out = sizeof buf;
    rc = inflate(&z, Z_NO_FLUSH);
    const size_t n = sizeof buf - z.avail_out;
    if (rc == Z_NEED_DICT || rc == Z_DATA_ERROR || rc == Z_MEM_ERROR || rc == Z_STREAM_ERROR) {
      std::string why = z.msg ? z.msg : "corrupt data";
      inflateEnd(&z);
      return failed(why);
    }
    if (out.size() + n > max_bytes) {
      inflateEnd(&z);
      return failed(fmt::format("inflated data larger than {} bytes", max_bytes));
    }
    out.append(reinterpret_cast<const char*>(buf), n);
    if (rc == Z_BUF_ERROR && z.avail_in == 0 && left == 0) {
      inflateEnd(&z);
      return failed("unexpected end of data");
    }
  }
  inflateEnd(&z);
  return out;
}

}  // namespace

Result<ZipEntry> zip_read_entry(std::string_view archive, std::span<const std::string_view> wanted, uint64_t max_bytes) {
  const Bytes a{archive};
  auto end = find_end_record(a);
  if (!end) return Err{end.error()};
  auto entries = read_central_directory(a, *end);
  if (!entries) return Err{entries.error()};
  const CentralEntry* entry = choose(*entries, wanted);
  if (!entry) {
    std::string names;
    for (size_t i = 0; i < entries->size(); ++i) {
      if (i) names += ", ";
      names += (*entries)[i].name;
    }
    return fail(fmt::format("zip: none of {} in archive ({})", wanted_list_text(wanted), names));
  }
  const uint64_t lho = entry->local_header_offset;
  if (!a.holds(lho, 4) || a.u32(lho) != kLocalSignature) return fail("zip: bad local header");
  if (!a.holds(lho, 30)) return fail("zip: truncated");
  const uint64_t data_start = lho + 30 + a.u16(lho + 26) + a.u16(lho + 28);
  if (!a.holds(data_start, entry->compressed_size)) return fail("zip: truncated entry");
  const std::string_view data = archive.substr(data_start, entry->compressed_size);

  ZipEntry out;
  out.name = entry->name;
  switch (entry->method) {
    case 0:
      if (data.size() > max_bytes)
        return fail(fmt::format("zip: {}: entry larger than {} bytes", entry->name, max_bytes));
      out.data = std::string(data);
      break;
    case 8: {
      auto inflated = inflate_raw(data, *entry, max_bytes);
      if (!inflated) return Err{inflated.error()};
      out.data = std::move(inflated).value();
      break;
    }
    default:
      return fail(fmt::format("zip: {} uses unsupported method {}", entry->name, entry->method));
  }
  // The directory's size and CRC-32 must describe what came out: a damaged or doctored archive
  // is refused rather than handed on.
  if (entry->uncompressed_size != 0xFFFFFFFFu && out.data.size() != entry->uncompressed_size)
    return fail(fmt::format("zip: {}: size does not match the directory", entry->name));
  uLong crc = crc32(0L, Z_NULL, 0);
  for (size_t off = 0; off < out.data.size(); off += 1u << 30) {
    const auto n = static_cast<uInt>(std::min<size_t>(out.data.size() - off, 1u << 30));
    crc = crc32(crc, reinterpret_cast<const Bytef*>(out.data.data() + off), n);
  }
  if (static_cast<uint32_t>(crc) != entry->crc) return fail(fmt::format("zip: {}: CRC-32 mismatch", entry->name));
  return out;
}

}  // namespace zuv
