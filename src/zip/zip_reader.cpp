#include "zip/zip_reader.h"

#include <zlib.h>

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "common/ascii.h"
#include "common/unicode_space.h"
#include "json/read.h"

namespace zuv {
namespace {

constexpr uint32_t kEndSignature = 0x06054B50;
constexpr uint32_t kCentralSignature = 0x02014B50;
constexpr uint32_t kLocalSignature = 0x04034B50;
constexpr uint64_t kMaxComment = 65535;
constexpr uint64_t kEndSize = 22;

struct CentralEntry {
  uint16_t method = 0;
  uint32_t crc = 0;
  uint32_t compressed_size = 0;
  uint32_t uncompressed_size = 0;
  uint32_t local_header_offset = 0;
  // The name's bytes as stored, inside the archive: decoded only where a text needs it, so that an
  // archive of many long names costs no copy of them.
  std::string_view raw_name;
  std::string name() const { return to_utf8_lossy(raw_name); }
};

// Of the names of an archive that holds none of the wanted entries, an error text shows this much.
constexpr size_t kNamesShownBytes = 4096;
constexpr size_t kNameShownBytes = 256;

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

// The base name (after the last "/" or "\"), decoded and in ASCII lower case.
std::string match_name(std::string_view raw) {
  const std::string name = to_utf8_lossy(raw);
  const auto sep = name.find_last_of("/\\");
  return ascii_lower(sep == std::string::npos ? std::string_view(name) : std::string_view(name).substr(sep + 1));
}

// A name as an error text shows it: cut after kNameShownBytes (at a character's start) with "…".
std::string shown_name(const CentralEntry& e) {
  std::string name = e.name();
  if (name.size() <= kNameShownBytes) return name;
  size_t cut = kNameShownBytes;
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
  name.resize(cut);
  return name + "…";
}

// The stored names joined by ", ", as far as kNamesShownBytes goes; then how many more there are.
std::string names_text(const std::vector<CentralEntry>& entries) {
  std::string out;
  for (size_t i = 0; i < entries.size(); ++i) {
    std::string name = shown_name(entries[i]);
    if (i > 0 && out.size() + 2 + name.size() > kNamesShownBytes)
      return out + fmt::format(", … and {} more", entries.size() - i);
    if (i) out += ", ";
    out += name;
  }
  return out;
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
    entry.raw_name = a.s.substr(pos + 46, n);
    entries.push_back(entry);
    pos += 46ull + n + e + c;  // at most 2^32 + 3 * 2^16 + 46: no overflow in 64 bits
  }
  return entries;
}

bool is_ascii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool ascii_ends_with_lower(std::string_view s, std::string_view lower_suffix) {
  if (s.size() < lower_suffix.size()) return false;
  return ascii_lower(s.substr(s.size() - lower_suffix.size())) == lower_suffix;
}

// Whether an entry's base name, decoded and lower-cased, is `want` (or ends with its suffix for
// "*…"). For an ASCII `want` the stored bytes decide alone: decoding keeps ASCII bytes as they are
// and turns every other byte into a character that is not ASCII, so no name is decoded at all.
bool matches(const CentralEntry& e, const std::string& want) {
  const bool suffix = !want.empty() && want[0] == '*';
  const std::string_view w = suffix ? std::string_view(want).substr(1) : std::string_view(want);
  if (!is_ascii(w)) {
    const std::string m = match_name(e.raw_name);
    return suffix ? m.size() >= w.size() && std::string_view(m).ends_with(w) : m == w;
  }
  const auto sep = e.raw_name.find_last_of("/\\");
  const std::string_view base = sep == std::string_view::npos ? e.raw_name : e.raw_name.substr(sep + 1);
  if (suffix) return ascii_ends_with_lower(base, w);
  return base.size() == w.size() && is_ascii(base) && ascii_lower(base) == w;
}

const CentralEntry* choose(const std::vector<CentralEntry>& entries, std::span<const std::string_view> wanted) {
  for (std::string_view w : wanted) {
    const std::string want = ascii_lower(w);
    for (const CentralEntry& e : entries)
      if (matches(e, want)) return &e;
  }
  return nullptr;
}

Result<std::string> inflate_raw(std::string_view data, const CentralEntry& entry, uint64_t max_bytes) {
  auto failed = [&](std::string_view why) { return fail(fmt::format("zip: inflate {}: {}", shown_name(entry), why)); };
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
    return fail(fmt::format("zip: none of {} in archive ({})", wanted_list_text(wanted), names_text(*entries)));
  }
  const uint64_t lho = entry->local_header_offset;
  if (!a.holds(lho, 4) || a.u32(lho) != kLocalSignature) return fail("zip: bad local header");
  if (!a.holds(lho, 30)) return fail("zip: truncated");
  const uint64_t data_start = lho + 30 + a.u16(lho + 26) + a.u16(lho + 28);
  if (!a.holds(data_start, entry->compressed_size)) return fail("zip: truncated entry");
  const std::string_view data = archive.substr(data_start, entry->compressed_size);

  ZipEntry out;
  out.name = entry->name();
  switch (entry->method) {
    case 0:
      if (data.size() > max_bytes)
        return fail(fmt::format("zip: {}: entry larger than {} bytes", shown_name(*entry), max_bytes));
      out.data = std::string(data);
      break;
    case 8: {
      auto inflated = inflate_raw(data, *entry, max_bytes);
      if (!inflated) return Err{inflated.error()};
      out.data = std::move(inflated).value();
      break;
    }
    default:
      return fail(fmt::format("zip: {} uses unsupported method {}", shown_name(*entry), entry->method));
  }
  // The directory's size and CRC-32 must describe what came out: a damaged or doctored archive
  // is refused rather than handed on.
  if (entry->uncompressed_size != 0xFFFFFFFFu && out.data.size() != entry->uncompressed_size)
    return fail(fmt::format("zip: {}: size does not match the directory", shown_name(*entry)));
  uLong crc = crc32(0L, Z_NULL, 0);
  for (size_t off = 0; off < out.data.size(); off += 1u << 30) {
    const auto n = static_cast<uInt>(std::min<size_t>(out.data.size() - off, 1u << 30));
    crc = crc32(crc, reinterpret_cast<const Bytef*>(out.data.data() + off), n);
  }
  if (static_cast<uint32_t>(crc) != entry->crc) return fail(fmt::format("zip: {}: CRC-32 mismatch", shown_name(*entry)));
  return out;
}

}  // namespace zuv
