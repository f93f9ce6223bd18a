// The addresses of the outside sites the program downloads its reference files and its updates from. Each is a
// setting with a default: the operator may replace any of them in "sites.json" in the application
// data folder (one JSON object; keys below, values texts; other keys are ignored). The file is read
// at every use, so a change takes effect at the next download without a restart.
//
//   {"scp": "https://www.supercheckpartial.com", "callHistory": "https://my.site/dozuvoz/"}
//
// A value must be an address of the scheme the source is fetched with (https everywhere except the
// LoTW mirror, whose list is offered over plain http): a value with another scheme, or one that is
// not an address, is ignored with a warning and the default stays. Paths are fixed by each download
// and appended to the address; only the call-history address carries its own path.
#pragma once

#include <filesystem>
#include <string>

namespace zuv {

struct SiteSettings {
  std::string scp = "https://www.supercheckpartial.com";       // + "/MASTER.SCP"
  std::string lotw = "https://lotw.arrl.org";                  // + "/lotw-user-activity.csv"
  std::string lotw_mirror = "http://www.hb9bza.net";           // + "/lotw/lotw.txt"
  std::string clublog = "https://cdn.clublog.org";             // + "/clublog-users.json.zip"
  std::string patterns = "https://www.reversebeacon.net";      // + "/downloads/patt3ch/patt3ch.lst"
  std::string cty = "https://www.country-files.com";           // CTY_SITE: + "/bigcty…", "/cty/cty.dat"
  std::string call_history = "https://callhistory.example.org/dozuvoz/";  // + "{id}.txt"
  // The maker's site, for updates: + "/dozuvoz/version.php" (version document), "/dozuvoz/" (page).
  std::string update = "https://zuv-rtty.example.org";
};

inline constexpr const char* kSitesFileName = "sites.json";

// The defaults, replaced by the valid values of "<folder>/sites.json" when that file exists.
// Never fails: a missing file gives the defaults, a damaged one the defaults with a warning.
SiteSettings read_site_settings(const std::filesystem::path& app_data_folder);

}  // namespace zuv
