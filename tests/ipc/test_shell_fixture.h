// A shell without a bridge or a main loop: the async runtime, the headless host and the managed
// AppState, enough to drive the dispatcher directly.
#pragma once

#include <chrono>
#include <future>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "common/transfer_limits.h"
#include "ipc/app_state.h"
#include "ipc/dispatch.h"
#include "shell/core.h"
#include "shell/request.h"
#include "shell/runtime.h"

namespace zuv::test {

// Runs one command at a time through the dispatcher and waits for its answer, so a test gets a
// plain result instead of a callback. The arguments are written out as JSON text and read back
// under the message limits, then travel with a responder that fulfils a promise. If handled is
// false but text is set, the arguments were refused before dispatch.
struct CallResult {
  bool handled = false;
  bool ok = false;
  std::string text;  // the reply's JSON, or the error text
};

class TestShell {
 public:
  explicit TestShell(bool with_state = true) : runtime_(2, 2), host_(shell::make_headless_host()) {
    core_ = std::make_shared<shell::ShellCore>();
    core_->self = core_;
    core_->runtime = &runtime_;
    core_->host = host_.get();
    app_ = core_->app();
    if (with_state) {
      auto rtty = rtty_shared_new();
      auto scp = scp_store_new();
      // Events from the client are dropped. It shares rtty and scp with the AppState below, so
      // both work on the same objects.
      auto tci = std::make_shared<TciClient>([](const std::string&, const nlohmann::ordered_json&) {}, rtty, scp);
      state_ = std::make_shared<AppState>(AppState{tci, rtty, scp, calldb_shared_new()});
      app_.manage(state_);
    }
  }

  CallResult call(const std::string& cmd, nlohmann::json args = nlohmann::json::object()) {
    // Shared with the responder, so an answer that comes after the wait has ended still has a
    // promise to fulfil.
    auto promise = std::make_shared<std::promise<shell::Reply>>();
    auto future = promise->get_future();
    CallResult out;
    // The arguments as the bridge hands them over: read from the window's text.
    auto text = std::make_shared<const std::string>(args.dump());
    auto values = shell::message_args(text, *text, limits::kMaxMessageDepth,
                                      shell::message_budget(limits::kMaxMessageValues, "request too large"));
    if (!values) {
      out.text = values.error();
      return out;
    }
    shell::Invoke inv{cmd, std::move(values).value(), "main", app_,
                      shell::Responder([promise](shell::Reply r) { promise->set_value(std::move(r)); })};
    out.handled = ipc::invoke_dispatch(inv);
    if (!out.handled) return out;
    // The limit turns a command that never answers into a failed check instead of a hung test.
    if (future.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      out.text = "<no answer>";
      return out;
    }
    auto r = future.get();
    out.ok = r.ok();
    out.text = r.ok() ? r.value().text : r.error();
    return out;
  }

  const std::shared_ptr<AppState>& state() const { return state_; }
  const shell::AppHandle& app() const { return app_; }

 private:
  // Declared before core_, which points to the runtime and the host, so both are destroyed after
  // it.
  shell::Runtime runtime_;
  std::unique_ptr<shell::WindowHost> host_;
  std::shared_ptr<shell::ShellCore> core_;
  shell::AppHandle app_;
  std::shared_ptr<AppState> state_;
};

}  // namespace zuv::test
