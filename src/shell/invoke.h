// One command call from a window, as the shell hands it to the command handler.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "json/lazy_object.h"
#include "shell/app.h"

namespace zuv::shell {

// A reply value already written as JSON text ("null", "{...}", "\"text\"").
struct JsonText {
  std::string text;
};
using Reply = Result<JsonText>;

inline JsonText json_null() { return JsonText{"null"}; }
JsonText to_json_text(const nlohmann::ordered_json& value);
JsonText to_json_text(const nlohmann::json& value);

// Answers the calling window exactly once; later calls do nothing. Thread-safe, cheap to copy.
// When the last copy goes away unanswered (a task destroyed before it ended, work dropped from a
// queue), it answers with kNoAnswerError, so that no request of the page waits for ever.
class Responder {
 public:
  Responder() = default;
  explicit Responder(std::function<void(Reply)> send);
  void operator()(Reply reply) const;
  void ok(JsonText value) const { (*this)(Reply(std::move(value))); }
  void err(std::string text) const { (*this)(Reply(Err{std::move(text)})); }

 private:
  struct State {
    std::atomic<bool> done{false};
    std::function<void(Reply)> send;
    ~State();
  };
  std::shared_ptr<State> state_;
};

inline constexpr const char* kNoAnswerError = "the request ended without an answer";

struct Invoke {
  std::string cmd;
  json::LazyObject args;  // the window's argument object: each member is built when it is read,
                          // values carry no text positions
  std::string window;    // label of the calling window
  AppHandle app;
  Responder respond;
};

// The one command handler: true when it took the command (and will answer through `respond`),
// false for an unknown name (the shell then answers with its unknown-command error).
using CommandHandler = std::function<bool(Invoke&)>;

// The shell's own error texts.
std::string unknown_command_error(std::string_view cmd);

}  // namespace zuv::shell
