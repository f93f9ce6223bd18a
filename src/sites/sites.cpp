/*
 * Reads the operator's site addresses afresh at each call, starting from the built-in defaults.
 * read_site_settings checks the file as a whole, then gives each key to take, which overwrites a
 * field only once usable and its own path rule accept the value. A bad value therefore costs only
 * its own key, while a file that fails as a whole leaves the defaults standing.
 */
#include "sites/sites.h"

#include <fstream>
#include <iterator>

#include <spdlog/spdlog.h>

#include "json/parse.h"

namespace zuv {
namespace {

// An address of the given scheme with a host: "https://host[:port][/path]". Trailing slashes are
// dropped, since every download appends a path that begins with "/" (the call-history address keeps
// its own, which ends with "/").
bool usable(const std::string& value, std::string_view scheme) {
  const std::string prefix = std::string(scheme) + "://";
  if (!value.starts_with(prefix) || value.size() == prefix.size()) return false;
  for (char c : value) {
    const auto b = static_cast<unsigned char>(c);
    // Besides blanks and control characters, this refuses the marks of a query, a fragment or a
    // user part, because downloads append their path to the text as it stands.
    if (b <= 0x20 || b == 0x7F || c == '?' || c == '#' || c == '@') return false;
  }
  return value[prefix.size()] != '/';
}

void take(const json::Value& root, std::string_view key, std::string_view scheme, bool keep_path,
          std::string& field) {
  const json::Value* v = root.find(key);
  if (!v) return;
  if (!v->is_string() || !usable(v->as_string(), scheme)) {
    spdlog::warn("sites: ignoring {} (not a {} address)", key, scheme);
    return;
  }
  std::string value = v->as_string();
  if (keep_path) {
    if (!value.ends_with("/")) value += '/';
  } else {
    while (value.ends_with("/")) value.pop_back();
    if (value.find('/', scheme.size() + 3) != std::string::npos) {
      spdlog::warn("sites: ignoring {} (give the site's address without a path)", key);
      return;
    }
  }
  field = std::move(value);
}

}  // namespace

SiteSettings read_site_settings(const std::filesystem::path& folder) {
  SiteSettings s;
  std::ifstream in(folder / kSitesFileName, std::ios::binary);
  if (!in) return s;
  std::string text;
  text.assign(std::istreambuf_iterator<char>(in), {});
  if (text.size() > (1 << 20)) {
    spdlog::warn("sites: {} is too large; using the default addresses", kSitesFileName);
    return s;
  }
  auto root = json::parse(text);
  if (!root || !root->is_object()) {
    spdlog::warn("sites: {} is not a JSON object; using the default addresses", kSitesFileName);
    return s;
  }
  take(*root, "scp", "https", false, s.scp);
  take(*root, "lotw", "https", false, s.lotw);
  take(*root, "lotwMirror", "http", false, s.lotw_mirror);
  take(*root, "clublog", "https", false, s.clublog);
  take(*root, "patterns", "https", false, s.patterns);
  take(*root, "cty", "https", false, s.cty);
  take(*root, "callHistory", "https", true, s.call_history);
  take(*root, "update", "https", false, s.update);
  return s;
}

}  // namespace zuv
