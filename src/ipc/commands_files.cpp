// The interface-only commands: fonts, folders and text files.
#include "adif_in/normalise.h"
#include "files/folders.h"
#include "files/fonts.h"
#include "files/text_files.h"
#include "ipc/command_areas.h"
#include "json/write.h"
#include "runtime/blocking.h"

namespace zuv::ipc {

using boost::asio::awaitable;

// Reads the two flags of a save done in pieces. Each flag has two levels: the outer result fails
// when the value cannot be read, and the inner optional is empty when the key is absent, which
// counts as false. A call with only "more": true gives {false, true}, and a call with neither flag
// gives {false, false}.
Result<files::WritePart> write_part_arg(const Call& c) {
  auto continued = c.opt("continued", json::read_bool);
  if (!continued) return Err{continued.error()};
  auto more = c.opt("more", json::read_bool);
  if (!more) return Err{more.error()};
  return files::WritePart{continued->value_or(false), more->value_or(false)};
}

void register_files_commands(CommandTable& t) {
  t.add_async("list_fonts", [](Call c) -> awaitable<Reply> {
    auto job = []() -> Reply {
      auto fonts = files::list_system_fonts();
      if (!fonts) return Err{fonts.error()};
      return reply(files::fonts_json(*fonts));
    };
    Reply r = co_await run_blocking(c.app(), std::move(job));
    co_return r;
  });
  // Synchronous: the handler runs inside invoke_dispatch and its reply is given before that
  // returns.
  t.add_sync("open_folder", [](const Call& c) -> Reply {
    auto path = c.arg("path", json::read_string);
    if (!path) return Err{path.error()};
    return reply(files::open_folder(*path));
  });
  t.add_sync("rec_open_folder", [](const Call& c) -> Reply {
    auto folder = c.opt("folder", json::read_string);
    if (!folder) return Err{folder.error()};
    auto last = c.opt("last", json::read_string);
    if (!last) return Err{last.error()};
    // Both optionals are passed on as they came, absent ones included, so the choice of folder is
    // made in open_recordings_folder.
    return reply(files::open_recordings_folder(*folder, *last));
  });
  t.add_async("read_file_text", [](Call c) -> awaitable<Reply> {
    auto path = c.arg("path", json::read_string);
    if (!path) co_return Err{path.error()};
    auto job = [p = *path]() -> Reply {
      auto text = files::read_file_text(p);
      if (!text) return Err{text.error()};
      return reply(nlohmann::ordered_json(std::move(*text)));
    };
    Reply r = co_await run_blocking(c.app(), std::move(job));
    co_return r;
  });
  t.add_async("read_adif_text", [](Call c) -> awaitable<Reply> {
    auto path = c.arg("path", json::read_string);
    if (!path) co_return Err{path.error()};
    auto job = [p = *path]() -> Reply {
      // Declared outside the inner block so that the normalised text outlives the raw bytes it was
      // made from.
      std::string text;
      {
        auto bytes = files::read_file_bytes(p);
        if (!bytes) return Err{bytes.error()};
        text = adif::adif_normalise(*bytes);
      }  // the file's bytes go before the reply is written: the peak stays at two copies
      // Measured before it is built: control characters take six bytes each as JSON.
      const size_t as_json = json::string_size(text);
      // The check uses the escaped size, not text.size(), because the escaped form is what gets
      // sent. It comes before the reserve, so a text that is refused never costs the second
      // buffer.
      if (Status s = files::check_sendable(as_json); !s) return Err{"read " + p + ": " + s.error()};
      JsonText out;
      // Reserving the measured size keeps the append from regrowing the buffer, which would
      // briefly hold an old and a new block beside the source text. Writing straight into JsonText
      // also avoids a JSON value with its own copy.
      out.text.reserve(as_json);
      json::append_string(out.text, text);
      return out;
    };
    Reply r = co_await run_blocking(c.app(), std::move(job));
    co_return r;
  });
  t.add_async("save_file_text", [](Call c) -> awaitable<Reply> {
    auto path = c.arg("path", json::read_string);
    if (!path) co_return Err{path.error()};
    auto content = c.arg("content", json::read_string);
    if (!content) co_return Err{content.error()};
    // The flags are read before the job exists, so a bad flag ends the command with nothing
    // written.
    auto part = write_part_arg(c);
    if (!part) co_return Err{part.error()};
    // The content is moved because it may be large; the short path is simply copied.
    auto job = [p = *path, text = std::move(*content), in = *part]() -> Reply {
      return reply(files::save_file_text(p, text, in));
    };
    Reply r = co_await run_blocking(c.app(), std::move(job));
    co_return r;
  });
}

}  // namespace zuv::ipc
