/*
 * Keeps one process-wide map from each spotted call to the set of owners showing it, so a call
 * counts as gone only when its last owner lets go. Adding and removing change memory alone; the
 * file follows when a caller runs the persist step afterwards. That step copies the keys under the
 * map's mutex and writes them one per line. Such a text comes back through the stale-call filter,
 * which leaves out calls registered again since.
 */
#include "radio_spots/registry.h"

#include <map>
#include <mutex>

#include <spdlog/spdlog.h>

#include "diskio/atomic_write.h"
#include "tci/text_util.h"

namespace zuv {

namespace {

struct Registry {
  std::mutex lock;
  std::map<std::string, std::set<std::string>> owners;
  std::mutex path_lock;
  std::optional<std::filesystem::path> file;
  // Held across one copy and its write (never with `lock` held while writing): two writers that
  // overlap leave the file with the later copy, not whichever rename came last.
  std::mutex write_lock;
};

Registry& reg() {
  static Registry r;
  return r;
}

}  // namespace

std::string radio_spot_key(std::string_view call) {
  std::string key(trim_unicode_space(call));
  for (char& c : key)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return key;
}

// Separators become spaces before the trim, so one at the end disappears with it: "CQ;" gives
// "CQ".
std::string radio_spot_clean_text(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c == ',' || c == ';') c = ' ';
  return std::string(trim_unicode_space(out));
}

bool radio_spot_key_ok(std::string_view key) {
  if (key.size() < 3) return false;
  for (char ch : key) {
    // Where char is signed, bytes from 0x80 up are negative and would fail the test below 0x20;
    // the cast lets UTF-8 bytes pass.
    const auto c = static_cast<unsigned char>(ch);
    if (c == ',' || c == ';' || c < 0x20 || c == 0x7F) return false;
  }
  return true;
}

bool radio_spot_add(const std::string& owner, const std::string& key) {
  std::lock_guard l(reg().lock);
  // True means this owner is new for the call, not that the call is new: a second owner of the
  // same call also gets true.
  return reg().owners[key].insert(owner).second;
}

bool radio_spot_remove(const std::string& key, const std::string& owner) {
  std::lock_guard l(reg().lock);
  auto it = reg().owners.find(key);
  if (it == reg().owners.end()) return false;
  it->second.erase(owner);
  // With owners A and B, removing A gives false and keeps the call; removing B then erases it and
  // gives true. No empty set stays in the map.
  if (!it->second.empty()) return false;
  reg().owners.erase(it);
  return true;
}

std::set<std::string> radio_spot_snapshot() {
  std::lock_guard l(reg().lock);
  std::set<std::string> out;
  for (const auto& [k, v] : reg().owners) out.insert(k);
  return out;
}

// Listing and clearing happen under one lock, so a call added meanwhile is either in the returned
// list or still registered, never lost between the two.
std::vector<std::string> radio_spot_take_all() {
  std::lock_guard l(reg().lock);
  std::vector<std::string> out;
  for (auto& [k, v] : reg().owners) out.push_back(k);
  reg().owners.clear();
  return out;
}

void radio_spot_path(const std::filesystem::path& folder) {
  std::lock_guard l(reg().path_lock);
  if (!reg().file) reg().file = folder / kRadioSpotsFileName;
}

std::optional<std::filesystem::path> radio_spot_file() {
  std::lock_guard l(reg().path_lock);
  return reg().file;
}

void radio_spot_persist() {
  const auto file = radio_spot_file();
  if (!file) return;
  std::lock_guard written(reg().write_lock);
  std::string content;
  {
    std::lock_guard l(reg().lock);
    for (const auto& [k, v] : reg().owners) {
      if (!content.empty()) content += '\n';
      content += k;
    }
  }
  // The old list stays intact until the new one is complete on disk.
  if (Status s = diskio::write_file_atomic(*file, content); !s) spdlog::warn("radio spots: {}", s.error());
}

std::vector<std::string> radio_spot_stale_calls(std::string_view text, const std::set<std::string>& snapshot) {
  std::vector<std::string> out;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    std::string line(trim_unicode_space(text.substr(0, nl)));
    // Without a further newline the rest is the last line, and the emptied view ends the loop.
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    if (line.size() > 2 && radio_spot_key_ok(line) && !snapshot.contains(line)) out.push_back(std::move(line));
  }
  return out;
}

void radio_spot_reset_for_tests() {
  {
    std::lock_guard l(reg().lock);
    reg().owners.clear();
  }
  std::lock_guard l(reg().path_lock);
  reg().file.reset();
}

}  // namespace zuv
