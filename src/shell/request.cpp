/*
 * Turns the text of one message into its members, and still looks for the id when the text cannot
 * be parsed. read_message tries the JSON reader first and runs RequestIdScanner over the same text
 * only when that fails. The scanner is a state machine that takes one byte at a time and keeps its
 * place in members, so pieces may be cut anywhere, but finish must follow the last one. Both roads
 * judge the number with request_id_text, so one rule decides what an id is.
 */
#include "shell/request.h"

#include "json/parse.h"

namespace zuv::shell {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Decimal digits a <= b, both without leading zeros.
bool digits_at_most(std::string_view a, std::string_view b) {
  // Without leading zeros the longer number is the larger; at equal length text order is number
  // order. "99" against "100" is settled by size, "199" against "200" by the first digit.
  return a.size() != b.size() ? a.size() < b.size() : a <= b;
}

// Keys longer than this cannot be "id", however they are escaped ("\u0069\u0064" is 12 bytes).
constexpr size_t kMaxKeyBytes = 16;
// Nor can a number this long be an id.
constexpr size_t kMaxIdBytes = 24;

}  // namespace

// Works on the digits as text, because the range fits neither int64_t nor uint64_t alone. "007",
// "-", "1.0" and "1e3" are refused; "-0" passes and comes back as "-0".
std::optional<std::string> request_id_text(std::string_view text) {
  std::string_view digits = text;
  bool negative = !digits.empty() && digits.front() == '-';
  if (negative) digits.remove_prefix(1);
  if (digits.empty() || (digits.size() > 1 && digits.front() == '0')) return std::nullopt;
  for (char c : digits)
    if (c < '0' || c > '9') return std::nullopt;
  // The sign is off by now, so a negative number is held against its magnitude. Leading zeros must
  // be refused before this, as digits_at_most goes by length first.
  if (!digits_at_most(digits, negative ? "9223372036854775808" : "18446744073709551615")) return std::nullopt;
  return std::string(text);
}

void RequestIdScanner::end_value() {
  // After any top-level value: a comma leads to the next key, the brace ends the object.
  state_ = State::want_key;
}

void RequestIdScanner::feed(std::string_view piece) {
  for (char c : piece) {
    switch (state_) {
      case State::done:
        return;
      case State::before_object:
        // The count reaches 3 by a whole mark or by a first byte that does not begin one, so a
        // mark is passed over only at the very start, even when split between pieces.
        if (bom_bytes_ < 3) {
          static constexpr char kBom[] = "\xEF\xBB\xBF";
          if (c == kBom[bom_bytes_]) {
            ++bom_bytes_;
            break;
          }
          if (bom_bytes_ > 0) {  // half a mark: no message the reader reads
            state_ = State::done;
            break;
          }
          bom_bytes_ = 3;
        }
        if (is_space(c)) break;
        state_ = c == '{' ? State::want_key : State::done;
        break;
      case State::want_key:
        if (c == '"') {
          key_.clear();
          key_escaped_ = false;
          state_ = State::key;
        } else if (c == '}') {
          state_ = State::done;
        }
        break;  // white space and commas
      case State::key:
        if (c == '"') {
          state_ = State::want_colon;
          break;
        }
        if (c == '\\') key_escaped_ = true;
        // Stores up to one byte more than the limit: a size of 17 tells a key that is too long
        // from one of exactly 16 bytes, and memory stays bounded.
        if (key_.size() <= kMaxKeyBytes) key_.push_back(c);
        if (c == '\\') state_ = State::key_escape;
        break;
      case State::key_escape:
        if (key_.size() <= kMaxKeyBytes) key_.push_back(c);
        state_ = State::key;
        break;
      case State::want_colon:
        if (c == ':') state_ = State::want_value;
        break;
      case State::want_value: {
        if (is_space(c)) break;
        bool is_id = key_ == "id";
        if (!is_id && key_escaped_ && key_.size() <= kMaxKeyBytes) {
          // The reader decodes escapes in keys, so "\u0069d" is "id" too.
          auto decoded = json::parse("\"" + key_ + "\"");
          is_id = decoded && decoded->is_string() && decoded->as_string() == "id";
        }
        if (is_id) id_.reset();  // the last "id" counts, whatever it holds
        if (is_id && (c == '-' || (c >= '0' && c <= '9'))) {
          number_.assign(1, c);
          number_too_long_ = false;
          state_ = State::id_value;
          break;
        }
        // The byte in hand is already the first of the value, so it must fall through to be
        // counted: a '[' gives depth 1, a quote opens a string.
        depth_ = 0;
        in_string_ = false;
        escape_ = false;
        state_ = State::nested;
        [[fallthrough]];
      }
      case State::nested:
        if (in_string_) {
          if (escape_) escape_ = false;
          else if (c == '\\') escape_ = true;
          else if (c == '"') in_string_ = false;
        } else if (c == '"') {
          in_string_ = true;
        } else if (c == '[' || c == '{') {
          ++depth_;
        } else if (c == ']' || c == '}') {
          // At depth 0 a closing brace is the message's own. In {"a":[1,{"id":5}],"id":7} the
          // depth goes 1, 2, 1, 0: the inner "id" is never taken for a key, and the comma after
          // the bracket leads to the outer one.
          if (depth_ > 0) --depth_;
          else if (c == '}') state_ = State::done;
        } else if (c == ',' && depth_ == 0) {
          end_value();
        }
        break;
      case State::id_value:
        // Takes every character a JSON number may hold, so that 1.5 is collected whole and then
        // refused. Stopping at the point would make it the id 1.
        if ((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E') {
          if (number_.size() < kMaxIdBytes) number_.push_back(c);
          else number_too_long_ = true;
          break;
        }
        if (!number_too_long_) id_ = request_id_text(number_);
        if (c == '}') state_ = State::done;
        else if (c == ',') end_value();
        else state_ = State::nested;  // white space (or junk) before the comma
        // `nested` is entered without passing through want_value here, so its state is set by
        // hand; at depth 0 the next comma or brace counts as the message's own.
        depth_ = 0;
        in_string_ = false;
        escape_ = false;
        break;
    }
  }
}

void RequestIdScanner::finish() {
  // A number is otherwise ended by the byte after it, which a cut message lacks: {"id":42 still
  // gives 42.
  if (state_ == State::id_value && !number_too_long_) id_ = request_id_text(number_);
  state_ = State::done;
}

std::optional<std::string> scan_request_id(std::string_view text) {
  RequestIdScanner scan;
  scan.feed(text);
  scan.finish();
  return scan.id();
}

json::ParseOptions message_options(int max_depth) {
  json::ParseOptions options;
  options.max_depth = max_depth;
  options.last_key_wins = true;
  options.positions = false;
  options.lone_surrogate_as_replacement = true;
  return options;
}

std::shared_ptr<json::ValueBudget> message_budget(size_t max_values, std::string exceeded_error) {
  return std::make_shared<json::ValueBudget>(json::ValueBudget{max_values, std::move(exceeded_error)});
}

ReadMessage read_message(std::string_view text, int max_depth, json::ValueBudget* budget) {
  json::ParseOptions options = message_options(max_depth);
  options.budget = budget;
  auto read = json::parse_shallow(text, options, [](std::string_view key) { return key == "args" || key == "payload"; });
  ReadMessage out{Err{""}, std::nullopt, std::nullopt, std::nullopt, false};
  if (!read) {
    out.message = Err{read.error()};
    // The cause is told by the error text alone, so exceeded_error must differ from every other
    // error of the reader.
    out.too_large = budget && read.error() == budget->exceeded_error;
    out.id = scan_request_id(text);
    return out;
  }
  // Whatever is not "args" lands in payload: a third key added to the filter above needs a change
  // here too.
  for (const json::RawMember& m : read->raw) (m.key == "args" ? out.args : out.payload) = m.text;
  if (const json::Value* id = read->object.find("id"); id && id->is_number())
    out.id = request_id_text(id->as_number().raw);
  // Moved out last, because `id` above points into this object.
  out.message = std::move(read->object);
  return out;
}

Result<json::LazyObject> message_args(std::shared_ptr<const std::string> owner, std::string_view args,
                                      int max_depth, std::shared_ptr<json::ValueBudget> budget) {
  // The arguments stand one level inside the message.
  return json::LazyObject::read(std::move(owner), args, message_options(max_depth - 1), std::move(budget));
}

}  // namespace zuv::shell
