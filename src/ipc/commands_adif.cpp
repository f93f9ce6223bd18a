// The ADIF output commands (the ADIF copy of the log, the macro folder) and the UDP link to
// other loggers. All asynchronous; the file work and the UDP send run on the blocking pool.
#include "adif_out/adif_files.h"
#include "adif_out/udp_send.h"
#include "adif_out/wsjtx.h"
#include "ipc/command_areas.h"
#include "runtime/blocking.h"

namespace zuv::ipc {

using boost::asio::awaitable;

// Each handler reads its arguments before it starts any work and returns at the first error, so a
// bad argument causes no file access and no send. The values then go into a job that owns them,
// and the handler stays suspended until the job has produced the reply.
void register_adif_commands(CommandTable& t) {
  t.add_async("adif_write", [](Call c) -> awaitable<Reply> {
    auto folder = c.opt("folder", json::read_string);
    if (!folder) co_return Err{folder.error()};
    auto name = c.arg("name", json::read_string);
    if (!name) co_return Err{name.error()};
    auto content = c.arg("content", json::read_string);
    if (!content) co_return Err{content.error()};
    // A file too long for one message comes in parts (see adif_out/file_parts.h).
    auto part = write_part_arg(c);
    if (!part) co_return Err{part.error()};
    // The strings are moved, so a long content is not copied again here; folder, name and content
    // must not be read after this line.
    auto job = [f = std::move(*folder), n = std::move(*name), text = std::move(*content), p = *part]() -> Reply {
      auto path = adif::adif_write(f, n, text, p);
      if (!path) return Err{path.error()};
      return reply(nlohmann::ordered_json(std::move(*path)));
    };
    Reply r = co_await run_blocking(c.app(), std::move(job));
    co_return r;
  });
  t.add_async("adif_append", [](Call c) -> awaitable<Reply> {
    auto path = c.arg("path", json::read_string);
    if (!path) co_return Err{path.error()};
    auto record = c.arg("record", json::read_string);
    if (!record) co_return Err{record.error()};
    auto job = [p = std::move(*path), text = std::move(*record)]() -> Reply {
      // The result goes to reply as it is, while adif_write and macro_dir yield a path or an error
      // that must be told apart first.
      return reply(adif::adif_append(p, text));
    };
    Reply r = co_await run_blocking(c.app(), std::move(job));
    co_return r;
  });
  t.add_async("macro_dir", [](Call c) -> awaitable<Reply> {
    auto folder = c.opt("folder", json::read_string);
    if (!folder) co_return Err{folder.error()};
    auto job = [f = std::move(*folder)]() -> Reply {
      auto path = adif::macro_dir(f);
      if (!path) return Err{path.error()};
      return reply(nlohmann::ordered_json(std::move(*path)));
    };
    Reply r = co_await run_blocking(c.app(), std::move(job));
    co_return r;
  });
  t.add_async("udp_send", [](Call c) -> awaitable<Reply> {
    auto host = c.arg("host", json::read_string);
    if (!host) co_return Err{host.error()};
    auto port = c.arg("port", json::read_u16);
    if (!port) co_return Err{port.error()};
    auto payload = c.arg("payload", json::read_string);
    if (!payload) co_return Err{payload.error()};
    auto wrap = c.opt("wrap", json::read_string);
    if (!wrap) co_return Err{wrap.error()};
    // 0 fits in 16 bits, so it needs a check of its own. The check follows the reading of all four
    // arguments: a malformed wrap is reported before a port of 0.
    if (*port == 0) co_return Err{"UDP port not set"};
    // Built before the job, so a payload that cannot be turned into a datagram fails without
    // taking a place on the blocking pool.
    auto bytes = adif::udp_datagram(*payload, *wrap, c.app().package_version());
    if (!bytes) co_return Err{bytes.error()};
    auto job = [runtime = c.app().runtime(), h = std::move(*host), p = *port, b = std::move(*bytes)]() -> Reply {
      return reply(adif::udp_send_datagram(runtime, h, p, b));
    };
    Reply r = co_await run_blocking(c.app(), std::move(job));
    co_return r;
  });
}

}  // namespace zuv::ipc
