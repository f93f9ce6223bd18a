// The application handle: what commands, tasks and threads use of the shell. Cheap to copy; every
// copy reaches the same shell. Thread-safe unless a member says otherwise.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <typeindex>

#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <nlohmann/json.hpp>

#include "common/result.h"
#include "shell/hub.h"

namespace zuv::shell {

struct ShellCore;

class AppHandle {
 public:
  AppHandle() = default;
  explicit AppHandle(std::shared_ptr<ShellCore> core) : core_(std::move(core)) {}
  bool valid() const { return core_ != nullptr; }

  // Events to the windows that listen (emit_all). Fails only for an event name outside the allowed
  // characters (letters, digits, '-', '/', ':', '_').
  Status emit(std::string_view event, const nlohmann::ordered_json& payload) const;
  Status emit(std::string_view event, const nlohmann::json& payload) const;
  // The payload already written as one JSON value (large frames: written once, sent to all).
  Status emit_json(std::string_view event, std::string_view payload_json) const;
  // Several such events, queued for each window at once and in order (see Hub::publish_together).
  Status emit_json_together(std::span<const EventText> events) const;
  // Whether any window listens to `event` now (a payload nobody takes need not be written).
  bool listened(std::string_view event) const;
  // Only to the windows labelled `label`.
  Status emit_to(std::string_view label, std::string_view event, const nlohmann::ordered_json& payload) const;

  // Folders and the program's version.
  Result<std::filesystem::path> app_data_dir() const;
  Result<std::filesystem::path> resource_path(std::string_view relative) const;
  std::string package_version() const;

  // Ends the program through the main loop's ordinary exit (the process ends with `code`).
  void exit(int code) const;
  // Opens a web address with the system's default handler; returns at once.
  Status open_url(std::string_view url) const;

  // Runs fn on the main thread, after the work already posted there.
  void post_main(std::function<void()> fn) const;
  // The async runtime (coroutines, sockets) and its pool for blocking work.
  boost::asio::io_context::executor_type runtime() const;
  boost::asio::thread_pool& blocking() const;

  // Managed state: one shared object per type, registered once.
  template <class T>
  void manage(std::shared_ptr<T> value) const {
    manage_any(typeid(T), std::static_pointer_cast<void>(std::move(value)));
  }
  template <class T>
  std::shared_ptr<T> try_state() const {
    return std::static_pointer_cast<T>(state_any(typeid(T)));
  }

  ShellCore& core() const { return *core_; }

 private:
  void manage_any(std::type_index type, std::shared_ptr<void> value) const;
  std::shared_ptr<void> state_any(std::type_index type) const;

  std::shared_ptr<ShellCore> core_;
};

}  // namespace zuv::shell
