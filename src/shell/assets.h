// The page compiled into the program: the built front end and its static files.
#pragma once

#include <string_view>

namespace zuv::shell {

struct Asset {
  std::string_view path;  // "/index.html", "/assets/app.js", "/favicon.png", "/cty.dat"
  std::string_view mime;
  std::string_view data;
};

// The file served for a request path ("/" is "/index.html"); null when there is none.
const Asset* find_asset(std::string_view path);

}  // namespace zuv::shell
