// Recursive-descent JSON parser. Positions follow the convention of the reader whose messages the
// stored files and the front end know: an error found after consuming a byte points at that byte's
// column; an error found while looking ahead points at the column of the byte looked at; column 0
// means "before the first byte of the line".
//
// One walker per kind of container reads the punctuation (commas, brackets, keys) and reports every
// syntax error; building a value, checking one without building it, and handing elements to a
// caller one by one all go through them, so all of them fail alike.
#include "json/parse.h"

#include <charconv>
#include <cmath>
#include <deque>
#include <string>
#include <unordered_map>

#include "json/read.h"
#include "json/structure.h"
#include "json/utf8.h"

namespace zuv::json {
namespace {

class Parser {
 public:
  Parser(std::string_view text, const ParseOptions& opt) : s_(text), opt_(opt) {}

  Result<Value> document() {
    Value v;
    if (!value(v, 0) || !at_end()) return Err{std::move(err_)};
    return v;
  }

  Status check_document() {
    if (!skip(0) || !at_end()) return Err{std::move(err_)};
    return {};
  }

  Result<ShallowObject> shallow(const std::function<bool(std::string_view)>& keep_raw) {
    skip_ws();
    if (eof() || peek() != '{') {
      if (!skip(0) || !at_end()) return Err{std::move(err_)};
      return Err{"expected an object"};
    }
    if (1 >= opt_.max_depth) return fail_here("recursion limit exceeded");
    ShallowObject out;
    if (!take_value()) return Err{std::move(err_)};
    if (opt_.positions) out.object.begin = here_begin();
    ++i_;
    Object members;
    std::unordered_map<std::string, size_t> index;
    std::string key;
    bool read = object_members<true>(key, [&](Pos key_end) {
      if (!keep_raw(key)) return build_member(members, index, key, key_end, 1);
      skip_ws();
      size_t start = i_;
      if (!take_value() || !skip(1)) return false;
      out.raw.push_back(RawMember{std::move(key), s_.substr(start, i_ - start)});
      return true;
    });
    if (!read) return Err{std::move(err_)};
    if (opt_.positions) out.object.end = here_end();
    out.object.data = std::move(members);
    if (!at_end()) return Err{std::move(err_)};
    return out;
  }

  // A document that must be one array: each element goes to on_element as soon as it is read, so
  // only one element is held at a time, and the first failure (syntax or the element's own) ends
  // the reading, in document order.
  Status each(std::string_view expected, const std::function<Status(const Value&)>& on_element) {
    skip_ws();
    if (eof()) return fail_here("EOF while parsing a value");
    if (peek() == '{') return Err{at("invalid type: map, expected " + std::string(expected), type_error_pos())};
    if (peek() != '[') return not_a_container(expected);
    if (opt_.max_depth <= 1) return fail_here("recursion limit exceeded");
    ++i_;
    Value element;
    Status failed;
    bool read = list_items([&] {
      element = Value{};
      const size_t budget = budget_left();
      if (!value(element, 1)) return false;
      failed = on_element(element);
      restore_budget(budget);  // the element is no longer held
      return failed.ok();
    });
    if (!read) return failed.ok() ? Status(Err{std::move(err_)}) : failed;
    if (!at_end()) return Err{std::move(err_)};
    return {};
  }

  // A document that must be one object, member by member (see parse_object_each).
  Status each_member(std::string_view expected,
                     const std::function<Status(const std::string&, const Value&)>& on_member) {
    skip_ws();
    if (eof()) return fail_here("EOF while parsing a value");
    if (peek() == '[') return Err{at("invalid type: sequence, expected " + std::string(expected), type_error_pos())};
    if (peek() != '{') return not_a_container(expected);
    if (opt_.max_depth <= 1) return fail_here("recursion limit exceeded");
    ++i_;
    std::string key;
    Value member;
    Status failed;
    bool read = object_members<true>(key, [&](Pos) {
      member = Value{};
      const size_t budget = budget_left();
      if (!value(member, 1)) return false;
      failed = on_member(key, member);
      restore_budget(budget);
      return failed.ok();
    });
    if (!read) return failed.ok() ? Status(Err{std::move(err_)}) : failed;
    if (!at_end()) return Err{std::move(err_)};
    return {};
  }

 private:
  std::string_view s_;
  const ParseOptions& opt_;
  size_t i_ = 0;
  // Elements and members are gathered in reusable per-depth buffers and then moved into a vector of
  // the exact size: one allocation per container instead of one per doubling.
  std::deque<Array> array_scratch_;  // a deque: growing it keeps references to outer levels valid
  std::deque<Object> object_scratch_;
  std::string skipped_key_;  // keys of members only checked
  std::string escape_;       // an escape in a string only checked
  uint32_t line_ = 1;
  size_t line_start_ = 0;
  std::string err_;

  Pos pos_at(size_t i) const {
    uint32_t line = line_;
    size_t start = line_start_;
    for (size_t k = line_start_; k < i && k < s_.size(); ++k)
      if (s_[k] == '\n') {
        ++line;
        start = k + 1;
      }
    return Pos{line, static_cast<uint32_t>(i - start)};
  }

  bool fail_at(Pos p, std::string_view what) {
    err_ = std::string(what) + " at line " + std::to_string(p.line) + " column " +
           std::to_string(p.column);
    return false;
  }
  // The error after consuming input: the column of the last byte consumed.
  bool error(std::string_view what) { return fail_at(pos_at(i_), what); }
  // The error while looking at the next byte: that byte's column.
  bool peek_error(std::string_view what) { return fail_at(pos_at(std::min(s_.size(), i_ + 1)), what); }
  Err fail_here(std::string_view what) {
    peek_error(what);
    return Err{std::move(err_)};
  }

  bool eof() const { return i_ >= s_.size(); }
  unsigned char peek() const { return static_cast<unsigned char>(s_[i_]); }
  unsigned char peek_or_null() const { return eof() ? 0 : peek(); }

  void skip_ws() {
    while (i_ < s_.size()) {
      char c = s_[i_];
      if (c == '\n') {
        ++i_;
        ++line_;
        line_start_ = i_;
      } else if (c == ' ' || c == '\t' || c == '\r') {
        ++i_;
      } else {
        break;
      }
    }
  }

  // Only white space may follow the document.
  bool at_end() {
    skip_ws();
    if (i_ < s_.size()) return peek_error("trailing characters");
    return true;
  }

  Pos here_begin() const { return Pos{line_, static_cast<uint32_t>(i_ - line_start_ + 1)}; }
  Pos here_end() const { return Pos{line_, static_cast<uint32_t>(i_ - line_start_)}; }
  Pos type_error_pos() const { return opt_.positions ? here_end() : Pos{}; }

  // A scalar where each() or each_member() wanted a container: its own error, or the type error.
  Status not_a_container(std::string_view expected) {
    Value scalar;
    if (!value(scalar, 0)) return Err{std::move(err_)};
    return Err{invalid_type_text(scalar, expected)};
  }

  // One more value built; false (with the budget's error) when none is left.
  bool take_value() {
    if (!opt_.budget) return true;
    if (opt_.budget->left == 0) {
      err_ = opt_.budget->exceeded_error;
      return false;
    }
    --opt_.budget->left;
    return true;
  }
  size_t budget_left() const { return opt_.budget ? opt_.budget->left : 0; }
  void restore_budget(size_t left) {
    if (opt_.budget) opt_.budget->left = left;
  }

  // Walks the elements of a list whose '[' was consumed, past its ']'; element() reads one.
  template <class F>
  bool list_items(F&& element) {
    bool first = true;
    for (;;) {
      skip_ws();
      if (eof()) return peek_error("EOF while parsing a list");
      unsigned char c = peek();
      if (c == ']') {
        ++i_;
        return true;
      }
      if (!first) {
        if (c != ',') return peek_error("expected `,` or `]`");
        ++i_;
        skip_ws();
        if (eof()) return peek_error("EOF while parsing a value");
        if (peek() == ']') return peek_error("trailing comma");
      }
      first = false;
      if (!element()) return false;
    }
  }

  // Walks the members of an object whose '{' was consumed, past its '}'. Each key is read into
  // `key` (only checked unless kKeys), then member(position of the key's end) reads the value
  // after the colon.
  template <bool kKeys, class F>
  bool object_members(std::string& key, F&& member) {
    bool first = true;
    for (;;) {
      skip_ws();
      if (eof()) return peek_error("EOF while parsing an object");
      unsigned char c = peek();
      if (c == '}') {
        ++i_;
        return true;
      }
      if (!first) {
        if (c != ',') return peek_error("expected `,` or `}`");
        ++i_;
        skip_ws();
        if (eof()) return peek_error("EOF while parsing a value");
        c = peek();
        if (c == '}') return peek_error("trailing comma");
      }
      first = false;
      if (c != '"') return peek_error("key must be a string");
      ++i_;
      key.clear();
      if (!string_text<kKeys>(key)) return false;
      Pos key_end = opt_.positions ? here_end() : Pos{};
      skip_ws();
      if (eof()) return peek_error("EOF while parsing an object");
      if (peek() != ':') return peek_error("expected `:`");
      ++i_;
      if (!member(key_end)) return false;
    }
  }

  bool value(Value& out, int depth) {
    skip_ws();
    if (eof()) return peek_error("EOF while parsing a value");
    if (!take_value()) return false;
    if (opt_.positions) out.begin = here_begin();
    switch (peek()) {
      case 'n':
        ++i_;
        if (!ident("ull")) return false;
        out.data = Null{};
        break;
      case 't':
        ++i_;
        if (!ident("rue")) return false;
        out.data = true;
        break;
      case 'f':
        ++i_;
        if (!ident("alse")) return false;
        out.data = false;
        break;
      case '-':
        ++i_;
        if (!number(out, false)) return false;
        break;
      case '0': case '1': case '2': case '3': case '4':
      case '5': case '6': case '7': case '8': case '9':
        if (!number(out, true)) return false;
        break;
      case '"': {
        ++i_;
        std::string str;
        if (!string_text<true>(str)) return false;
        out.data = std::move(str);
        break;
      }
      case '[':
        if (depth + 1 >= opt_.max_depth) return peek_error("recursion limit exceeded");
        ++i_;
        if (!array(out, depth + 1)) return false;
        break;
      case '{':
        if (depth + 1 >= opt_.max_depth) return peek_error("recursion limit exceeded");
        ++i_;
        if (!object(out, depth + 1)) return false;
        break;
      default:
        return peek_error("expected value");
    }
    if (opt_.positions) out.end = here_end();
    return true;
  }

  // What value() reads, checked the same way and built nowhere.
  bool skip(int depth) {
    skip_ws();
    if (eof()) return peek_error("EOF while parsing a value");
    switch (peek()) {
      case 'n':
        ++i_;
        return ident("ull");
      case 't':
        ++i_;
        return ident("rue");
      case 'f':
        ++i_;
        return ident("alse");
      case '-': {
        ++i_;
        NumberText n;
        return number_text(false, n) && in_range(n);
      }
      case '0': case '1': case '2': case '3': case '4':
      case '5': case '6': case '7': case '8': case '9': {
        NumberText n;
        return number_text(true, n) && in_range(n);
      }
      case '"': {
        ++i_;
        std::string unused;
        return string_text<false>(unused);
      }
      case '[':
        if (depth + 1 >= opt_.max_depth) return peek_error("recursion limit exceeded");
        ++i_;
        return list_items([&] { return skip(depth + 1); });
      case '{':
        if (depth + 1 >= opt_.max_depth) return peek_error("recursion limit exceeded");
        ++i_;
        return object_members<false>(skipped_key_, [&](Pos) { return skip(depth + 1); });
      default:
        return peek_error("expected value");
    }
  }

  bool ident(std::string_view rest) {
    for (char expected : rest) {
      if (eof()) return error("EOF while parsing a value");
      char c = s_[i_++];
      if (c != expected) return error("expected ident");
    }
    return true;
  }

  static bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

  struct NumberText {
    size_t start = 0;
    bool is_float = false;
    uint64_t significand = 0;  // of an integer within 64 bits
  };

  // Reads a number's text (after its '-' when it is negative).
  bool number_text(bool positive, NumberText& n) {
    n.start = positive ? i_ : i_ - 1;
    if (eof()) return error("EOF while parsing a value");
    unsigned char c = s_[i_++];
    uint64_t sig = 0;
    if (c == '0') {
      if (is_digit(peek_or_null())) return peek_error("invalid number");
    } else if (c >= '1' && c <= '9') {
      sig = c - '0';
      while (is_digit(peek_or_null())) {
        uint64_t d = peek() - '0';
        if (sig > (UINT64_MAX - d) / 10) {  // beyond 64 bits: kept as floating point
          n.is_float = true;
          while (is_digit(peek_or_null())) ++i_;
          break;
        }
        sig = sig * 10 + d;
        ++i_;
      }
    } else {
      return error("invalid number");
    }
    if (peek_or_null() == '.') {
      n.is_float = true;
      ++i_;
      bool any = false;
      while (is_digit(peek_or_null())) {
        ++i_;
        any = true;
      }
      if (!any) return eof() ? peek_error("EOF while parsing a value") : peek_error("invalid number");
    }
    if (peek_or_null() == 'e' || peek_or_null() == 'E') {
      n.is_float = true;
      ++i_;
      if (peek_or_null() == '+' || peek_or_null() == '-') ++i_;
      if (eof()) return error("EOF while parsing a value");
      if (!is_digit(static_cast<unsigned char>(s_[i_++]))) return error("invalid number");
      while (is_digit(peek_or_null())) ++i_;
    }
    n.significand = sig;
    return true;
  }

  std::string_view raw_of(const NumberText& n) const { return s_.substr(n.start, i_ - n.start); }

  bool in_range(const NumberText& n) {
    double unused = 0;
    if (n.is_float && !to_double(raw_of(n), unused)) return error("number out of range");
    return true;
  }

  bool number(Value& out, bool positive) {
    NumberText t;
    if (!number_text(positive, t)) return false;
    Number n;
    n.raw = std::string(raw_of(t));
    if (!t.is_float) {
      if (positive) {
        n.kind = NumberKind::unsigned_int;
        n.u = t.significand;
      } else {
        int64_t neg = static_cast<int64_t>(0ULL - t.significand);
        if (neg >= 0) {  // -0 and values below the signed range are floating point
          n.kind = NumberKind::floating;
          n.f = -static_cast<double>(t.significand);
        } else {
          n.kind = NumberKind::signed_int;
          n.i = neg;
        }
      }
    } else {
      n.kind = NumberKind::floating;
      if (!to_double(n.raw, n.f)) return error("number out of range");
    }
    out.data = std::move(n);
    return true;
  }

  // Correctly rounded conversion; overflow fails, underflow gives a signed zero.
  static bool to_double(std::string_view raw, double& out) {
    auto [p, ec] = std::from_chars(raw.data(), raw.data() + raw.size(), out);
    if (ec == std::errc()) return std::isfinite(out);
    if (ec != std::errc::result_out_of_range) return false;
    // Decide between overflow and underflow from the decimal exponent of the first significant digit.
    bool neg = raw[0] == '-';
    size_t k = neg ? 1 : 0;
    long long int_digits = 0, lead_frac_zeros = 0;
    bool seen_nonzero = false;
    for (; k < raw.size() && is_digit(raw[k]); ++k)
      if (seen_nonzero || raw[k] != '0') {
        seen_nonzero = true;
        ++int_digits;
      }
    if (k < raw.size() && raw[k] == '.') {
      for (++k; k < raw.size() && is_digit(raw[k]); ++k) {
        if (!seen_nonzero && raw[k] == '0') ++lead_frac_zeros;
        else seen_nonzero = true;
      }
    }
    long long exp = 0;
    if (k < raw.size() && (raw[k] == 'e' || raw[k] == 'E')) {
      ++k;
      bool eneg = false;
      if (raw[k] == '+' || raw[k] == '-') eneg = raw[k++] == '-';
      for (; k < raw.size(); ++k) exp = std::min<long long>(exp * 10 + (raw[k] - '0'), 1LL << 40);
      if (eneg) exp = -exp;
    }
    long long e10 = int_digits > 0 ? exp + int_digits : exp - lead_frac_zeros;
    if (!seen_nonzero || e10 <= 0) {
      out = neg ? -0.0 : 0.0;
      return true;
    }
    return false;
  }

  bool hex4(uint32_t& out) {
    if (s_.size() - i_ < 4) {
      i_ = s_.size();
      return error("EOF while parsing a string");
    }
    uint32_t v = 0;
    for (int k = 0; k < 4; ++k) {
      char c = s_[i_ + k];
      v <<= 4;
      if (c >= '0' && c <= '9') v |= c - '0';
      else if (c >= 'a' && c <= 'f') v |= c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') v |= c - 'A' + 10;
      else {
        i_ += 4;
        return error("invalid escape");
      }
    }
    i_ += 4;
    out = v;
    return true;
  }

  // The four hex digits at i_ + offset, without consuming them; false when they are not there.
  bool peek_hex4(size_t offset, uint32_t& out) const {
    if (s_.size() - i_ < offset + 4) return false;
    uint32_t v = 0;
    for (size_t k = offset; k < offset + 4; ++k) {
      char c = s_[i_ + k];
      v <<= 4;
      if (c >= '0' && c <= '9') v |= c - '0';
      else if (c >= 'a' && c <= 'f') v |= c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') v |= c - 'A' + 10;
      else return false;
    }
    out = v;
    return true;
  }

  // After a \u escape whose value n is a surrogate: the pair when a trailing half follows at once,
  // otherwise U+FFFD for n alone; whatever follows is then read as usual.
  void surrogate_or_replacement(std::string& out, uint32_t n) {
    uint32_t n2 = 0;
    if (n <= 0xDBFF && s_.size() - i_ >= 2 && s_[i_] == '\\' && s_[i_ + 1] == 'u' && peek_hex4(2, n2) &&
        n2 >= 0xDC00 && n2 <= 0xDFFF) {
      i_ += 6;
      append_utf8(out, (((n - 0xD800) << 10) | (n2 - 0xDC00)) + 0x10000);
      return;
    }
    append_utf8(out, 0xFFFD);
  }

  bool unicode_escape(std::string& out) {
    uint32_t n = 0;
    if (!hex4(n)) return false;
    if (opt_.lone_surrogate_as_replacement && n >= 0xD800 && n <= 0xDFFF) {
      surrogate_or_replacement(out, n);
      return true;
    }
    if (n >= 0xDC00 && n <= 0xDFFF) return error("lone leading surrogate in hex escape");
    if (n < 0xD800 || n > 0xDBFF) {
      append_utf8(out, n);
      return true;
    }
    if (eof()) return error("EOF while parsing a string");
    if (s_[i_] != '\\') {
      ++i_;
      return error("unexpected end of hex escape");
    }
    ++i_;
    if (eof()) return error("EOF while parsing a string");
    if (s_[i_] != 'u') {
      ++i_;
      return error("unexpected end of hex escape");
    }
    ++i_;
    uint32_t n2 = 0;
    if (!hex4(n2)) return false;
    if (n2 < 0xDC00 || n2 > 0xDFFF) return error("lone leading surrogate in hex escape");
    append_utf8(out, (((n - 0xD800) << 10) | (n2 - 0xDC00)) + 0x10000);
    return true;
  }

  // After the opening quote; leaves i_ after the closing quote. kBuild: the text goes to out;
  // otherwise it is only checked (a run of plain bytes is valid UTF-8 exactly when the text built
  // from it and from the escapes around it is, as an escape always yields whole characters).
  template <bool kBuild>
  bool string_text(std::string& out) {
    size_t run = i_;
    bool bad_utf8 = false;
    for (;;) {
      while (i_ < s_.size()) {
        unsigned char c = s_[i_];
        if (c == '"' || c == '\\' || c < 0x20) break;
        ++i_;
      }
      if (eof()) return error("EOF while parsing a string");
      unsigned char c = s_[i_];
      if constexpr (kBuild) out.append(s_.data() + run, i_ - run);
      else bad_utf8 = bad_utf8 || !valid_utf8(s_.substr(run, i_ - run));
      if (c == '"') {
        ++i_;
        bool valid;
        if constexpr (kBuild) valid = valid_utf8(out);
        else valid = !bad_utf8;
        if (!valid) return error("invalid unicode code point");
        return true;
      }
      if (c == '\\') {
        ++i_;
        if (eof()) return error("EOF while parsing a string");
        std::string& to = kBuild ? out : escape_;
        if constexpr (!kBuild) escape_.clear();
        char e = s_[i_++];
        switch (e) {
          case '"': to += '"'; break;
          case '\\': to += '\\'; break;
          case '/': to += '/'; break;
          case 'b': to += '\b'; break;
          case 'f': to += '\f'; break;
          case 'n': to += '\n'; break;
          case 'r': to += '\r'; break;
          case 't': to += '\t'; break;
          case 'u':
            if (!unicode_escape(to)) return false;
            break;
          default:
            return error("invalid escape");
        }
        run = i_;
        continue;
      }
      ++i_;
      return error("control character (\\u0000-\\u001F) found while parsing a string");
    }
  }

  template <class T>
  static std::vector<T>& scratch_at(std::deque<std::vector<T>>& stack, int depth) {
    if (stack.size() <= static_cast<size_t>(depth)) stack.resize(depth + 1);
    return stack[depth];
  }

  template <class T>
  static std::vector<T> take_exact(std::vector<T>& scratch) {
    std::vector<T> out;
    out.reserve(scratch.size());
    for (T& e : scratch) out.push_back(std::move(e));
    scratch.clear();
    return out;
  }

  bool array(Value& out, int depth) {
    Array& items = scratch_at(array_scratch_, depth);
    items.clear();
    bool read = list_items([&] {
      items.emplace_back();
      return value(items.back(), depth);
    });
    if (!read) return false;
    out.data = take_exact(items);
    return true;
  }

  bool object(Value& out, int depth) {
    Object& members = scratch_at(object_scratch_, depth);
    members.clear();
    std::unordered_map<std::string, size_t> index;  // only for last_key_wins on large objects
    std::string key;
    bool read = object_members<true>(key, [&](Pos key_end) {
      return build_member(members, index, key, key_end, depth);
    });
    if (!read) return false;
    out.data = take_exact(members);
    return true;
  }

  // The member after its colon, built into members (over an earlier one of the same key when the
  // last key wins).
  bool build_member(Object& members, std::unordered_map<std::string, size_t>& index, std::string& key,
                    Pos key_end, int depth) {
    if (!take_value()) return false;  // the member itself, with its key
    Member m;
    m.key = std::move(key);
    m.key_end = key_end;
    if (!value(m.value, depth)) return false;
    if (opt_.last_key_wins && !replace_existing(members, index, m)) return true;
    members.push_back(std::move(m));
    return true;
  }

  // Returns true when m is new; otherwise stores its value over the earlier member's.
  static bool replace_existing(Object& members, std::unordered_map<std::string, size_t>& index,
                               Member& m) {
    constexpr size_t kLinear = 16;
    if (members.size() < kLinear) {
      for (Member& old : members)
        if (old.key == m.key) {
          old.value = std::move(m.value);
          old.key_end = m.key_end;
          return false;
        }
      return true;
    }
    if (index.empty())
      for (size_t k = 0; k < members.size(); ++k) index.emplace(members[k].key, k);
    auto [it, inserted] = index.emplace(m.key, members.size());
    if (inserted) return true;
    members[it->second].value = std::move(m.value);
    members[it->second].key_end = m.key_end;
    return false;
  }
};

}  // namespace

Result<Value> parse(std::string_view text, const ParseOptions& options) {
  return Parser(text, options).document();
}

Status check(std::string_view text, const ParseOptions& options) {
  return Parser(text, options).check_document();
}

Result<ShallowObject> parse_shallow(std::string_view text, const ParseOptions& options,
                                    const std::function<bool(std::string_view key)>& keep_raw) {
  return Parser(text, options).shallow(keep_raw);
}

size_t array_length(std::string_view text) {
  size_t first = text.find_first_not_of(" \t\n\r");
  if (first == std::string_view::npos || text[first] != '[') return 0;
  size_t commas = 0, depth = 0;
  bool any = false;
  for_each_structural_byte(text.substr(first + 1), [&](size_t, char c) {
    if (is_white_space(c) || (depth == 0 && c == ']')) return;
    any = true;
    if (c == '[' || c == '{') ++depth;
    else if (c == ']' || c == '}') --depth;
    else if (c == ',' && depth == 0) ++commas;
  });
  return any ? commas + 1 : 0;
}

Status parse_object_each(std::string_view text, std::string_view expected,
                         const std::function<Status(const std::string& key, const Value& value)>& on_member,
                         const ParseOptions& options) {
  return Parser(text, options).each_member(expected, on_member);
}

Status parse_array_each(std::string_view text, std::string_view expected,
                        const std::function<Status(const Value&)>& on_element,
                        const ParseOptions& options) {
  return Parser(text, options).each(expected, on_element);
}

}  // namespace zuv::json
