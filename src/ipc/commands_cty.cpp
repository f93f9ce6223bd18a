// The country-file commands (asynchronous; the file work runs on the blocking pool).
#include "cty_file/cty_cache.h"
#include "cty_file/cty_download.h"
#include "ipc/command_areas.h"
#include "runtime/blocking.h"
#include "sites/sites.h"

namespace zuv::ipc {

using boost::asio::awaitable;

namespace {

// Maps three outcomes to a reply: a failure passes on its error, a success without text becomes
// null, and a text becomes a JSON string. An empty text is still a text, so it goes out as "" and
// not as null.
Reply text_or_null(Result<std::optional<std::string>> r) {
  if (!r) return Err{r.error()};
  if (!*r) return reply_null();
  return reply(nlohmann::ordered_json(std::move(**r)));
}

}  // namespace

void register_cty_commands(CommandTable& t) {
  t.add_async("cty_cached", [](Call c) -> awaitable<Reply> {
    // The job owns a copy of the app handle, since it runs on a pool thread and not inside this
    // coroutine.
    auto job = [app = c.app()]() -> Reply { return text_or_null(cty_cached(app)); };
    Reply r = co_await run_blocking(c.app(), std::move(job));
    co_return r;
  });
  t.add_async("cty_source", [](Call c) -> awaitable<Reply> {
    auto job = [app = c.app()]() -> Reply { return text_or_null(cty_source(app)); };
    Reply r = co_await run_blocking(c.app(), std::move(job));
    co_return r;
  });
  t.add_async("cty_load_file", [](Call c) -> awaitable<Reply> {
    auto path = c.arg("path", json::read_string);
    if (!path) co_return Err{path.error()};
    // The path is copied into the job for the same reason as the app handle.
    auto job = [app = c.app(), p = *path]() -> Reply {
      auto text = cty_load_file(app, p);
      if (!text) return Err{text.error()};
      return reply(nlohmann::ordered_json(std::move(*text)));
    };
    Reply r = co_await run_blocking(c.app(), std::move(job));
    co_return r;
  });
  t.add_async("cty_reset", [](Call c) -> awaitable<Reply> {
    auto job = [app = c.app()]() -> Reply { return reply(cty_reset(app)); };
    Reply r = co_await run_blocking(c.app(), std::move(job));
    co_return r;
  });
  t.add_async("cty_download", [](Call c) -> awaitable<Reply> {
    auto year = c.opt("year", json::read_i32);
    // An absent year is not an error: it reaches cty_download as an empty optional. Only a value
    // that cannot be read ends the command here.
    if (!year) co_return Err{year.error()};
    auto candidates = c.opt("candidates", json::read_string_list);
    if (!candidates) co_return Err{candidates.error()};
    auto dir = c.app().app_data_dir();
    // Without a data directory there are no saved settings to read, so the site falls back to the
    // default that SiteSettings carries.
    std::string site = dir ? read_site_settings(*dir).cty : SiteSettings{}.cty;
    std::vector<std::string> list = candidates->value_or(std::vector<std::string>{});
    // The download is awaited directly instead of being wrapped in run_blocking as the other
    // commands here are. Absent candidates arrive as an empty list.
    auto text = co_await cty_download(c.app(), *year, std::move(list), std::move(site));
    if (!text) co_return Err{text.error()};
    co_return reply(nlohmann::ordered_json(std::move(*text)));
  });
}

}  // namespace zuv::ipc
