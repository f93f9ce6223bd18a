// The updater's commands: the check and the download run on the async runtime, installing on the
// blocking pool (it unpacks the whole package); opening the notes or the update page run on the
// main thread.
#include "ipc/command_areas.h"
#include "runtime/blocking.h"
#include "sites/sites.h"
#include "updater/install.h"
#include "updater/update_check.h"
#include "updater/update_download.h"
#include "updater/whats_new.h"

namespace zuv::ipc {

using boost::asio::awaitable;

void register_updater_commands(CommandTable& t) {
  t.add_async("update_check", [](Call c) -> awaitable<Reply> {
    auto dir = c.app().app_data_dir();
    std::string site = dir ? read_site_settings(*dir).update : SiteSettings{}.update;
    auto info = co_await updater::update_check(std::move(site), c.app().package_version());
    if (!info) co_return Err{info.error()};
    if (!*info) co_return reply_null();
    co_return reply(updater::update_info_json(**info));
  });
  t.add_async("update_download", [](Call c) -> awaitable<Reply> {
    auto info = c.arg("info", updater::read_update_info_in);
    if (!info) co_return Err{info.error()};
    auto path = co_await updater::update_download(c.app(), std::move(*info));
    if (!path) co_return Err{path.error()};
    co_return reply(nlohmann::ordered_json(std::move(*path)));
  });
  t.add_async("update_install", [](Call c) -> awaitable<Reply> {
    auto path = c.arg("path", json::read_string);
    if (!path) co_return Err{path.error()};
    auto job = [app = c.app(), path = std::move(*path)] { return updater::run_installer(app, path); };
    Status installed = co_await run_blocking(c.app(), std::move(job));
    co_return reply(installed);
  });
  t.add_sync("whats_new_open", [](const Call& c) -> Reply { return reply(updater::open_whats_new(c.app())); });
  t.add_sync("update_open_page", [](const Call& c) -> Reply { return reply(updater::open_update_page(c.app())); });
}

}  // namespace zuv::ipc
