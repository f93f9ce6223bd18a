// Scripted answers for the file dialogs, for tests and for runs without windows.
//
// When ZUV_DIALOG_SCRIPT names a file, dialogs do not ask anybody: the n-th dialog of the process
// takes line n of that file, one JSON value per line: a path ("…"), a list of paths (["…","…"]) or
// null (cancelled). A missing file or line counts as cancelled. The file is read again at every
// dialog, so a test may append answers while the program runs. Header-only, so the headless host
// can use it without linking the native windows.
#pragma once

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.h"

namespace zuv::shell {

// None when no script is set (the host then shows its own dialog); else the scripted answer: the
// chosen paths (empty = cancelled) or an error for a line that is not an answer.
inline std::optional<Result<std::vector<std::string>>> scripted_dialog_answer() {
  const char* path = std::getenv("ZUV_DIALOG_SCRIPT");
  if (!path || !*path) return std::nullopt;
  static std::atomic<int> asked{0};
  const int n = asked.fetch_add(1) + 1;
  std::ifstream in(path);
  std::string line;
  for (int i = 0; i < n; ++i)
    if (!std::getline(in, line)) return Result<std::vector<std::string>>(std::vector<std::string>{});
  const auto value = nlohmann::json::parse(line, nullptr, false);
  std::vector<std::string> paths;
  if (value.is_string()) {
    paths.push_back(value.get<std::string>());
  } else if (value.is_array()) {
    for (const auto& p : value) {
      if (!p.is_string()) return Result<std::vector<std::string>>(fail("dialog script line " + std::to_string(n) + ": not a path"));
      paths.push_back(p.get<std::string>());
    }
  } else if (!value.is_null()) {
    return Result<std::vector<std::string>>(
        fail("dialog script line " + std::to_string(n) + ": not a path, a list of paths or null"));
  }
  return Result<std::vector<std::string>>(std::move(paths));
}

}  // namespace zuv::shell
