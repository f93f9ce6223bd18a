#include "adif_in/normalise.h"

#include <cstdint>
#include <cstring>

#include "adif_in/cp1252.h"
#include "adif_in/utf8_step.h"

namespace zuv::adif {
namespace {

constexpr uint64_t kHighBits = 0x8080808080808080ull;

// Bytes from i on that are plain ASCII, eight at a time.
size_t skip_ascii(const uint8_t* p, size_t i, size_t n) {
  while (i + 8 <= n) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    if (w & kHighBits) break;
    i += 8;
  }
  while (i < n && p[i] < 0x80) ++i;
  return i;
}

// The whole file decides once: UTF-8 unless malformed sequences outnumber the well-formed
// multi-byte characters.
bool decide_utf8(const uint8_t* p, size_t n) {
  size_t errors = 0, multibyte = 0;
  size_t i = 0;
  while (true) {
    i = skip_ascii(p, i, n);
    if (i >= n) break;
    const Utf8Step s = utf8_step(p + i, n - i);
    switch (s.kind) {
      case Utf8Kind::ok:
        ++multibyte;
        i += s.len;
        break;
      case Utf8Kind::invalid:
        ++errors;
        i += s.len;
        break;
      case Utf8Kind::truncated:  // each byte of an unfinished tail counts once
        ++errors;
        i += 1;
        break;
    }
  }
  return multibyte >= errors;
}

bool is_name_char(uint8_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}
bool is_digit(uint8_t c) { return c >= '0' && c <= '9'; }
bool is_letter(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
uint8_t upper(uint8_t c) { return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 32) : c; }

// Where tags start: right after the first "<eoh>" in any case, else at the first byte.
size_t after_header(const uint8_t* p, size_t n) {
  static constexpr char kEoh[] = "<EOH>";
  for (size_t i = 0; i + 5 <= n;) {
    const void* lt = std::memchr(p + i, '<', n - i);
    if (!lt) break;
    i = static_cast<size_t>(static_cast<const uint8_t*>(lt) - p);
    if (i + 5 > n) break;
    bool match = true;
    for (size_t k = 1; k < 5 && match; ++k) match = upper(p[i + k]) == static_cast<uint8_t>(kEoh[k]);
    if (match) return i + 5;
    ++i;
  }
  return 0;
}

void append_decimal(std::string& out, uint64_t v) {
  char buf[24];
  size_t k = sizeof buf;
  do {
    buf[--k] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v);
  out.append(buf + k, sizeof buf - k);
}

// Appends "<NAME:len>value " for the value bytes v. An unfinished character at the value's end
// is dropped only in a UTF-8 file and only where the input itself ends there (the file was cut
// short). Anywhere else the byte after it is no continuation byte, so the character was never
// UTF-8: a Windows-1252 letter that ends the value ("Jos\xE9 "), converted like any stray byte.
void append_field(std::string& out, const uint8_t* name, size_t name_len, const uint8_t* v, size_t len,
                  bool utf8_mode, bool ends_the_input) {
  // One scan of the value: is it UTF-8, and how many UTF-16 units does it make?
  size_t units = 0;
  size_t keep = len;  // bytes taken as UTF-8
  bool as_cp1252 = false;
  for (size_t i = 0; i < len;) {
    if (v[i] < 0x80) {
      ++units;
      ++i;
      continue;
    }
    const Utf8Step s = utf8_step(v + i, len - i);
    if (s.kind == Utf8Kind::ok) {
      units += s.len == 4 ? 2 : 1;
      i += s.len;
    } else if (s.kind == Utf8Kind::truncated && utf8_mode && ends_the_input) {
      keep = i;
      break;
    } else {
      as_cp1252 = true;
      break;
    }
  }
  out += '<';
  for (size_t k = 0; k < name_len; ++k) out += static_cast<char>(upper(name[k]));
  out += ':';
  const char* text = reinterpret_cast<const char*>(v);
  if (as_cp1252) {
    append_decimal(out, len);  // every Windows-1252 character lies in the Basic Multilingual Plane
    out += '>';
    append_cp1252(out, std::string_view(text, len));
  } else {
    append_decimal(out, units);
    out += '>';
    out.append(text, keep);
  }
  out += ' ';
}

}  // namespace

std::string adif_normalise(std::string_view bytes) {
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  const size_t n = bytes.size();
  std::string out;
  out.reserve(n + n / 8 + 6);
  out += "<EOH>\n";
  const bool utf8_mode = decide_utf8(p, n);

  size_t pos = after_header(p, n);
  while (pos < n) {
    const void* found = std::memchr(p + pos, '<', n - pos);
    if (!found) break;
    const size_t lt = static_cast<size_t>(static_cast<const uint8_t*>(found) - p);
    pos = lt + 1;  // where a rejected tag resumes

    size_t i = lt + 1;
    const size_t name_begin = i;
    while (i < n && is_name_char(p[i])) ++i;
    if (i == name_begin || i >= n) continue;
    const size_t name_len = i - name_begin;

    bool has_length = false;
    uint64_t length = 0;
    if (p[i] == ':') {
      ++i;
      const size_t digits = i;
      bool overflow = false;
      while (i < n && is_digit(p[i])) {
        const uint64_t d = p[i] - '0';
        if (length > (UINT64_MAX - d) / 10) overflow = true;
        else length = length * 10 + d;
        ++i;
      }
      if (i == digits || i >= n) continue;
      if (p[i] == ':') {
        ++i;
        while (i < n && is_letter(p[i])) ++i;  // the type letter, ignored
        if (i >= n) continue;
      }
      has_length = !overflow;
    }
    if (p[i] != '>') continue;
    const size_t value_begin = i + 1;

    const uint8_t* name = p + name_begin;
    if (name_len == 3 && upper(name[0]) == 'E' && upper(name[1]) == 'O' && upper(name[2]) == 'R') {
      out += "<EOR>\n";
      pos = value_begin;
      continue;
    }
    if (!has_length) {
      pos = value_begin;
      continue;
    }
    size_t value_end = length >= n - value_begin ? n : value_begin + static_cast<size_t>(length);
    if (utf8_mode)  // a length that ends inside a character takes the whole character
      while (value_end < n && (p[value_end] & 0xC0) == 0x80) ++value_end;
    append_field(out, name, name_len, p + value_begin, value_end - value_begin, utf8_mode, value_end == n);
    pos = value_end;
  }
  return out;
}

}  // namespace zuv::adif
