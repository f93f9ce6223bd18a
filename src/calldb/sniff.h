// The content tests of the call-database downloads: cheap looks at a body's first bytes that tell a
// list from an error page before anything is written.
#pragma once

#include <string_view>

#include "common/result.h"

namespace zuv {

bool sniff_lotw_csv(std::string_view body);  // more than 20 commas in the first 4096 bytes
bool sniff_lotw_txt(std::string_view body);  // begins with "LOTW"
bool sniff_zip(std::string_view body);       // begins with "PK"
bool sniff_ascii(std::string_view body);     // no byte of 0x80 or above in the first 200

// The deeper tests a downloaded list must pass before it replaces the file on disk: what the loader
// would refuse is refused here, so a damaged download never takes the place of a good list.
Status verify_utf8_text(std::string_view body);  // the loader reads the text lists only as UTF-8
Status verify_clublog_zip(std::string_view body);  // the archive unpacks and its JSON list reads

}  // namespace zuv
