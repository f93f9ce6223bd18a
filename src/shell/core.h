// The shell's shared insides, reached through AppHandle. Internal to src/shell and src/app.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <typeindex>
#include <unordered_map>

#include "shell/hub.h"
#include "shell/invoke.h"
#include "shell/runtime.h"
#include "shell/window_host.h"
#include "version/version.h"

namespace zuv::shell {

struct ShellCore {
  Runtime* runtime = nullptr;
  WindowHost* host = nullptr;
  Hub hub;
  std::string token;
  uint16_t port = 0;
  std::string version{program_version()};
  CommandHandler commands;
  std::weak_ptr<ShellCore> self;  // set by whoever creates the core with make_shared

  AppHandle app() { return AppHandle(self.lock()); }

  std::mutex state_m;
  std::unordered_map<std::type_index, std::shared_ptr<void>> states;

  // "http://127.0.0.1:<port>/?token=<token>" (the page address printed in headless mode).
  std::string page_url() const;
  // The address a window of this label loads: page_url() + "&label=<label>#<label>" ("main": no
  // fragment).
  std::string window_url(std::string_view label) const;
};

}  // namespace zuv::shell
