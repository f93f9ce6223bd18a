// The maker's version document, read into the answer of update_check. Plain code, no network.
//
//   {"version": "2.2.0", "notes_en": "...", "notes_it": "...",
//    "files": {"linux-x64": {"url": "https://…/ZUV-RTTY_2.2.0_linux-x64.tar.gz",
//                            "size": 12345678, "sha256": "…"}}}
//
// A key that is absent, null or of another JSON type counts as absent; other keys are ignored.
#pragma once

#include <optional>
#include <string_view>

#include "common/result.h"
#include "updater/update_info.h"

namespace zuv::updater {

// `body`: the document's bytes (invalid UTF-8 becomes U+FFFD). None when the document names no
// version or none newer than `running`; "bad version info: {}" when it is not one JSON value
// followed only by white space; kNoInstallerText when a newer version has no https package address
// for this platform.
Result<std::optional<UpdateInfo>> read_version_document(std::string_view body, std::string_view running);

}  // namespace zuv::updater
