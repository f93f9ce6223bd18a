// The calls this program shows on the radio's panadapter: which owners (the main window, the band
// map) show each call, and the file "spots_on_radio.txt" that lists them so a later run can take
// away what an earlier one left on the radio. One process-wide registry behind a mutex, held only
// for one map operation at a time.
#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace zuv {

inline constexpr const char* kRadioSpotsFileName = "spots_on_radio.txt";

std::string radio_spot_key(std::string_view call);
std::string radio_spot_clean_text(std::string_view text);
// A key that may go into a spot text: 3 bytes or more, no "," or ";", no control characters
// (so neither a page nor a damaged file can add a second radio command or a second line).
bool radio_spot_key_ok(std::string_view key);

bool radio_spot_add(const std::string& owner, const std::string& key);
bool radio_spot_remove(const std::string& key, const std::string& owner);
std::set<std::string> radio_spot_snapshot();
std::vector<std::string> radio_spot_take_all();

// Sets the file once (the first setting wins).
void radio_spot_path(const std::filesystem::path& folder);
std::optional<std::filesystem::path> radio_spot_file();
// Rewrites the file with the registered calls (through a temporary file and a rename); a failure
// is silent and leaves the registry as it is.
void radio_spot_persist();
std::vector<std::string> radio_spot_stale_calls(std::string_view file_text, const std::set<std::string>& snapshot);

// Empties the registry and forgets the file; for tests that need a fresh process state.
void radio_spot_reset_for_tests();

}  // namespace zuv
