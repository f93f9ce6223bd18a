// The command dispatcher: one table of named commands, each synchronous (runs on the main thread
// and answers at once) or asynchronous (a coroutine on the async runtime that answers when it
// ends). Arguments are read from the window's JSON object through the strict reader, key by key;
// a missing or ill-typed argument is answered with the shell's argument error and the work never
// runs.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include <boost/asio/awaitable.hpp>

#include "common/result.h"
#include "ipc/app_state.h"
#include "json/lazy_object.h"
#include "json/read.h"
#include "json/value.h"
#include "shell/invoke.h"

namespace zuv::ipc {

using shell::JsonText;
using shell::Reply;

// The shell's argument errors.
std::string missing_key_error(std::string_view cmd, std::string_view key);
std::string invalid_args_error(std::string_view cmd, std::string_view key, std::string_view why);
std::string state_not_managed_error(std::string_view cmd);

// One command call as its work sees it.
class Call {
 public:
  Call(std::string cmd, json::LazyObject args, std::string window, shell::AppHandle app)
      : cmd_(std::move(cmd)), args_(std::move(args)), window_(std::move(window)), app_(std::move(app)) {}

  const std::string& cmd() const { return cmd_; }
  const std::string& window() const { return window_; }
  const shell::AppHandle& app() const { return app_; }

  // A required argument: a missing key or the reader's failure (null included) ->
  // "invalid args `{}` for command `{}`: {}", the missing key's text being
  // "command {} missing required key {}". An argument beyond what its message may build fails
  // with the bridge's "request too large (…)".
  template <class T>
  Result<T> arg(std::string_view key, Result<T> (*read)(const json::Value&)) const {
    auto v = args_.find(key);
    if (!v) return Err{v.error()};
    if (!*v) return Err{invalid_args_error(cmd_, key, missing_key_error(cmd_, key))};
    Result<T> r = read(**v);
    if (!r) return Err{invalid_args_error(cmd_, key, r.error())};
    return r;
  }
  // An optional argument: absent or null is none.
  template <class T>
  Result<std::optional<T>> opt(std::string_view key, Result<T> (*read)(const json::Value&)) const {
    auto v = args_.find(key);
    if (!v) return Err{v.error()};
    if (!*v || (*v)->is_null()) return std::optional<T>{};
    Result<T> r = read(**v);
    if (!r) return Err{invalid_args_error(cmd_, key, r.error())};
    return std::optional<T>{std::move(r).value()};
  }
  // The same for an argument read from its text as the window wrote it (checked), for a list too
  // large to be built as values at once (a whole log): `read` gets the text and the options it was
  // checked with, and answers with the errors a read from a value would give.
  template <class T>
  Result<T> arg_text(std::string_view key, Result<T> (*read)(std::string_view, const json::ParseOptions&)) const {
    auto text = args_.text(key);
    if (!text) return Err{invalid_args_error(cmd_, key, missing_key_error(cmd_, key))};
    Result<T> r = read(*text, args_.member_options());
    if (!r) return Err{invalid_args_error(cmd_, key, r.error())};
    return r;
  }
  template <class T>
  Result<std::optional<T>> opt_text(std::string_view key,
                                    Result<T> (*read)(std::string_view, const json::ParseOptions&)) const {
    auto text = args_.text(key);
    if (!text || *text == "null") return std::optional<T>{};
    Result<T> r = read(*text, args_.member_options());
    if (!r) return Err{invalid_args_error(cmd_, key, r.error())};
    return std::optional<T>{std::move(r).value()};
  }
  // The registered AppState, or the shell's "state not managed" error.
  Result<std::shared_ptr<AppState>> state() const;

 private:
  std::string cmd_;
  json::LazyObject args_;
  std::string window_;
  shell::AppHandle app_;
};

using SyncWork = std::function<Reply(const Call&)>;
using AsyncWork = std::function<boost::asio::awaitable<Reply>(Call)>;

struct CommandRow {
  SyncWork sync;    // exactly one of the two is set
  AsyncWork async;
};

class CommandTable {
 public:
  void add_sync(std::string name, SyncWork work);
  void add_async(std::string name, AsyncWork work);
  const CommandRow* find(std::string_view name) const;
  size_t size() const { return rows_.size(); }

 private:
  std::unordered_map<std::string, CommandRow> rows_;
};

// The table of every built command (command_table.cpp lists the areas' registrations).
const CommandTable& command_table();

// The shell's command handler: true when the name is a command of the table; the command is then
// answered through inv.respond exactly once.
bool invoke_dispatch(const CommandTable& table, shell::Invoke& inv);
inline bool invoke_dispatch(shell::Invoke& inv) { return invoke_dispatch(command_table(), inv); }

// Reply helpers.
inline Reply reply_null() { return shell::json_null(); }
inline Reply reply(const nlohmann::ordered_json& value) { return shell::to_json_text(value); }
inline Reply reply(Result<nlohmann::ordered_json> r) {
  if (!r) return Err{r.error()};
  return shell::to_json_text(r.value());
}
inline Reply reply_text(Result<std::string> json_text) {
  if (!json_text) return Err{json_text.error()};
  return JsonText{std::move(json_text).value()};
}
inline Reply reply(const Status& s) {
  if (!s) return Err{s.error()};
  return shell::json_null();
}

}  // namespace zuv::ipc
