// The call-history commands (asynchronous; the file work runs on the blocking pool), and the
// addresses of the sites that the settings window and the update dialog name.
#include "callhistory/callhistory.h"
#include "ipc/command_areas.h"
#include "json/write.h"
#include "runtime/blocking.h"
#include "sites/sites.h"

namespace zuv::ipc {

using boost::asio::awaitable;

namespace {

std::string call_history_site(const shell::AppHandle& app) {
  auto dir = app.app_data_dir();
  return dir ? read_site_settings(*dir).call_history : SiteSettings{}.call_history;
}

}  // namespace

void register_callhistory_commands(CommandTable& t) {
  // The sites as the downloads will use them (defaults overlaid by sites.json), so that the texts
  // that name a site name the one a download really goes to.
  t.add_async("reference_sites", [](Call c) -> awaitable<Reply> {
    auto job = [app = c.app()]() -> Reply {
      auto dir = app.app_data_dir();
      SiteSettings sites = dir ? read_site_settings(*dir) : SiteSettings{};
      nlohmann::ordered_json out = nlohmann::ordered_json::object();
      out["scp"] = sites.scp;
      out["cty"] = sites.cty;
      out["callHistory"] = sites.call_history;
      out["update"] = sites.update;
      return reply(out);
    };
    Reply r = co_await run_blocking(c.app(), std::move(job));
    co_return r;
  });
  t.add_async("callhistory_dir", [](Call c) -> awaitable<Reply> {
    auto folder = c.opt("folder", json::read_string);
    if (!folder) co_return Err{folder.error()};
    auto job = [f = *folder]() -> Reply {
      auto dir = callhistory_dir(f);
      if (!dir) return Err{dir.error()};
      return reply(nlohmann::ordered_json(std::move(*dir)));
    };
    Reply r = co_await run_blocking(c.app(), std::move(job));
    co_return r;
  });
  t.add_async("callhistory_list", [](Call c) -> awaitable<Reply> {
    auto dir = c.arg("dir", json::read_string);
    if (!dir) co_return Err{dir.error()};
    auto job = [d = *dir]() -> Reply { return reply(callhistory_list(d)); };
    Reply r = co_await run_blocking(c.app(), std::move(job));
    co_return r;
  });
  t.add_async("callhistory_read", [](Call c) -> awaitable<Reply> {
    auto dir = c.arg("dir", json::read_string);
    if (!dir) co_return Err{dir.error()};
    auto name = c.arg("name", json::read_string);
    if (!name) co_return Err{name.error()};
    auto job = [d = *dir, n = *name]() -> Reply {
      auto text = callhistory_read(d, n);
      if (!text) return Err{text.error()};
      JsonText out;  // written straight from the text: no further copy of a file of megabytes
      out.text.reserve(json::string_size(*text));
      json::append_string(out.text, *text);
      return out;
    };
    Reply r = co_await run_blocking(c.app(), std::move(job));
    co_return r;
  });
  t.add_async("callhistory_download", [](Call c) -> awaitable<Reply> {
    auto dir = c.arg("dir", json::read_string);
    if (!dir) co_return Err{dir.error()};
    auto id = c.arg("id", json::read_string);
    if (!id) co_return Err{id.error()};
    std::string site = call_history_site(c.app());
    auto name = co_await callhistory_download(*dir, *id, std::move(site), c.app());
    if (!name) co_return Err{name.error()};
    co_return reply(nlohmann::ordered_json(std::move(*name)));
  });
}

}  // namespace zuv::ipc
