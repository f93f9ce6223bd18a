/*
 * Connects AppHandle to the shared shell core: events go to the hub, exit and main-thread work to
 * the host, coroutines and blocking work to the runtime. Single events pass through publish, which
 * checks the name before the hub sees it. Managed objects sit in one map keyed by type, behind a
 * mutex. Responder, at the end, lets one reply through per request. Methods that use the core need
 * a handle made with one.
 */
#include "shell/app.h"

#include "shell/core.h"
#include "shell/opener.h"
#include "shell/paths.h"

namespace zuv::shell {

std::string ShellCore::page_url() const {
  // start_bridge sets the port, so the address is of use only after that.
  return "http://127.0.0.1:" + std::to_string(port) + "/?token=" + token;
}

// The label is added as it is, so it must need no URL escaping. "main" gets no fragment; a label
// "log" ends the address with "&label=log#log".
std::string ShellCore::window_url(std::string_view label) const {
  std::string url = page_url() + "&label=" + std::string(label);
  if (label != "main") url += "#" + std::string(label);
  return url;
}

namespace {
// An empty target means every listening window; only emit_to passes a label.
Status publish(ShellCore& core, std::string_view target, std::string_view event, std::string_view json) {
  if (!is_event_name(event))
    return fail("invalid event name `" + std::string(event) +
                "`: only alphanumeric characters, `-`, `/`, `:` and `_` are allowed");
  core.hub.publish(event, target, json);
  return {};
}
// Bytes that are not valid UTF-8 become U+FFFD in the output; with the library's strict default,
// dump would throw on them.
constexpr auto kReplace = nlohmann::json::error_handler_t::replace;
}  // namespace

Status AppHandle::emit(std::string_view event, const nlohmann::ordered_json& payload) const {
  return publish(*core_, {}, event, payload.dump(-1, ' ', false, kReplace));
}

Status AppHandle::emit(std::string_view event, const nlohmann::json& payload) const {
  return publish(*core_, {}, event, payload.dump(-1, ' ', false, kReplace));
}

Status AppHandle::emit_json(std::string_view event, std::string_view payload_json) const {
  // The text is passed on unparsed, so the caller must supply valid JSON.
  return publish(*core_, {}, event, payload_json);
}

Status AppHandle::emit_json_together(std::span<const EventText> events) const {
  // All names are checked before anything is queued, so one bad name holds back the whole group
  // and not just its own event.
  for (const EventText& e : events)
    if (!is_event_name(e.event))
      return fail("invalid event name `" + std::string(e.event) +
                  "`: only alphanumeric characters, `-`, `/`, `:` and `_` are allowed");
  core_->hub.publish_together(events);
  return {};
}

Status AppHandle::emit_to(std::string_view label, std::string_view event,
                          const nlohmann::ordered_json& payload) const {
  if (!is_window_label(label)) return fail("unknown window label `" + std::string(label) + "`");
  return publish(*core_, label, event, payload.dump(-1, ' ', false, kReplace));
}

bool AppHandle::listened(std::string_view event) const { return core_->hub.listened(event); }

Result<std::filesystem::path> AppHandle::app_data_dir() const { return shell::app_data_dir(); }

Result<std::filesystem::path> AppHandle::resource_path(std::string_view relative) const {
  return shell::resource_path(relative);
}

std::string AppHandle::package_version() const { return core_->version; }

void AppHandle::exit(int code) const { core_->host->quit(code); }

Status AppHandle::open_url(std::string_view url) const { return shell::open_url(url); }

void AppHandle::post_main(std::function<void()> fn) const { core_->host->post(std::move(fn)); }

boost::asio::io_context::executor_type AppHandle::runtime() const { return core_->runtime->executor(); }

boost::asio::thread_pool& AppHandle::blocking() const { return core_->runtime->blocking(); }

void AppHandle::manage_any(std::type_index type, std::shared_ptr<void> value) const {
  std::lock_guard lock(core_->state_m);
  // try_emplace keeps the first object of a type; a later call for the same type changes nothing.
  core_->states.try_emplace(type, std::move(value));
}

std::shared_ptr<void> AppHandle::state_any(std::type_index type) const {
  std::lock_guard lock(core_->state_m);
  auto it = core_->states.find(type);
  // Null for a type that was not registered, which try_state hands on to its caller. The shared
  // pointer keeps the object alive after the mutex is released.
  return it == core_->states.end() ? nullptr : it->second;
}

// ---- invoke.h

JsonText to_json_text(const nlohmann::ordered_json& value) { return {value.dump(-1, ' ', false, kReplace)}; }
JsonText to_json_text(const nlohmann::json& value) { return {value.dump(-1, ' ', false, kReplace)}; }

// The state is shared, so copies of a responder count as one: the first answer settles the request
// for all of them.
Responder::Responder(std::function<void(Reply)> send) : state_(std::make_shared<State>()) {
  state_->send = std::move(send);
}

// Runs when the last copy is gone. If nobody has answered, the request gets kNoAnswerError.
// Exceptions stop here because one leaving a destructor would end the program.
Responder::State::~State() {
  if (!done.exchange(true) && send) {
    try {
      send(Reply(Err{kNoAnswerError}));
    } catch (...) {
    }
  }
}

void Responder::operator()(Reply reply) const {
  // exchange returns the old value, so of several threads answering at once just one goes on and
  // later replies are dropped. The flag also keeps the destructor from sending.
  if (!state_ || state_->done.exchange(true)) return;
  if (state_->send) state_->send(std::move(reply));
}

std::string unknown_command_error(std::string_view cmd) {
  return "command " + std::string(cmd) + " not found";
}

}  // namespace zuv::shell
