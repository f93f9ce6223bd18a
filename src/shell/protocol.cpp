#include "shell/protocol.h"

#include <spdlog/spdlog.h>

#include "shell/opener.h"

namespace zuv::shell {

using nlohmann::json;
using nlohmann::ordered_json;

bool json_depth_within(std::string_view text, int max_depth) {
  int depth = 0;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') in_string = true;
    else if (c == '[' || c == '{') {
      if (++depth > max_depth) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}

namespace {

void send_text(const std::shared_ptr<Peer>& to, std::string frame) {
  to->send(std::make_shared<const std::string>(std::move(frame)));
}

void send_reply(const std::shared_ptr<Peer>& to, int64_t id, const Reply& reply) {
  if (reply.ok())
    send_text(to, reply_ok_frame(id, reply.value().text));
  else
    send_text(to, reply_err_frame(id, reply.error()));
}

std::optional<int64_t> message_id(const json& msg) {
  auto it = msg.find("id");
  if (it == msg.end() || !it->is_number_integer()) return std::nullopt;
  return it->get<int64_t>();
}

const std::string* string_member(const json& msg, const char* key) {
  auto it = msg.find(key);
  return (it != msg.end() && it->is_string()) ? it->get_ptr<const std::string*>() : nullptr;
}

int int_member(const json& msg, const char* key, int fallback) {
  auto it = msg.find(key);
  if (it == msg.end() || !it->is_number()) return fallback;
  double v = it->get<double>();
  if (!(v > -1e6 && v < 1e6)) return fallback;
  return static_cast<int>(std::lround(v));
}

bool bool_member(const json& msg, const char* key, bool fallback) {
  auto it = msg.find(key);
  return (it != msg.end() && it->is_boolean()) ? it->get<bool>() : fallback;
}

void do_invoke(ShellCore& core, const std::shared_ptr<Peer>& from, int64_t id, const json& msg) {
  const std::string* cmd = string_member(msg, "cmd");
  if (!cmd) return send_reply(from, id, Err{"invoke without a command name"});
  json args = json::object();
  if (auto it = msg.find("args"); it != msg.end() && !it->is_null()) {
    if (!it->is_object())
      return send_reply(from, id, Err{"command " + *cmd + " expected an object of arguments"});
    args = *it;
  }
  std::weak_ptr<Peer> weak = from;
  Invoke inv;
  inv.cmd = *cmd;
  inv.args = std::move(args);
  inv.window = from->label();
  inv.respond = Responder([weak, id](Reply reply) {
    if (auto peer = weak.lock()) send_reply(peer, id, reply);
  });
  spdlog::debug("ipc: invoke cmd={} id={} window={}", inv.cmd, id, inv.window);
  ShellCore* c = &core;
  core.host->post([c, inv = std::move(inv)]() mutable {
    inv.app = c->app();
    bool handled = c->commands && c->commands(inv);
    if (!handled) inv.respond.err(unknown_command_error(inv.cmd));
  });
}

ordered_json geometry_json(const WindowGeometry& g) {
  return ordered_json{{"x", g.x},           {"y", g.y},
                      {"width", g.width},   {"height", g.height},
                      {"outerWidth", g.outer_width}, {"outerHeight", g.outer_height},
                      {"scaleFactor", g.scale_factor}, {"maximized", g.maximized},
                      {"visible", g.visible}, {"focused", g.focused}};
}

ordered_json monitors_json(const std::vector<MonitorInfo>& list) {
  ordered_json out = ordered_json::array();
  for (const auto& m : list)
    out.push_back(ordered_json{{"name", m.name},
                               {"x", m.x},
                               {"y", m.y},
                               {"width", m.width},
                               {"height", m.height},
                               {"workX", m.work_x},
                               {"workY", m.work_y},
                               {"workWidth", m.work_width},
                               {"workHeight", m.work_height},
                               {"scaleFactor", m.scale_factor},
                               {"primary", m.primary}});
  return out;
}

Reply status_reply(const Status& s) {
  if (!s.ok()) return Err{s.error()};
  return json_null();
}

// Runs on the main thread.
Reply window_op(ShellCore& core, const std::string& own_label, const json& msg) {
  WindowHost& host = *core.host;
  const std::string* action = string_member(msg, "action");
  if (!action) return Err{"window operation without an action"};
  const std::string* label_p = string_member(msg, "label");
  std::string label = label_p ? *label_p : own_label;
  if (*action == "list") return to_json_text(json(host.native() ? host.labels() : core.hub.labels()));
  if (*action == "monitors") return to_json_text(monitors_json(host.monitors()));
  if (!is_window_label(label)) return Err{"unknown window label `" + label + "`"};

  if (*action == "create") {
    if (!host.native()) return to_json_text(ordered_json{{"native", false}});
    WindowSpec spec;
    spec.label = label;
    spec.url = core.window_url(label);
    if (const std::string* t = string_member(msg, "title")) spec.title = *t;
    spec.width = int_member(msg, "width", 800);
    spec.height = int_member(msg, "height", 600);
    if (msg.contains("x") && msg.contains("y") && msg["x"].is_number() && msg["y"].is_number()) {
      spec.x = int_member(msg, "x", 0);
      spec.y = int_member(msg, "y", 0);
    }
    spec.min_width = int_member(msg, "minWidth", 0);
    spec.min_height = int_member(msg, "minHeight", 0);
    spec.resizable = bool_member(msg, "resizable", true);
    spec.always_on_top = bool_member(msg, "alwaysOnTop", false);
    spec.focus = bool_member(msg, "focus", true);
    spec.visible = bool_member(msg, "visible", true);
    if (auto s = host.create_window(spec); !s) return Err{s.error()};
    return to_json_text(ordered_json{{"native", true}});
  }
  if (*action == "exists")
    return to_json_text(json(host.native() ? host.exists(label) : core.hub.has_label(label)));
  if (!host.native()) {
    // Without native windows the browser's own windows stand in: geometry is not ours to change.
    if (*action == "geometry") return Err{"window geometry is not available without native windows"};
    return json_null();
  }
  if (*action == "close") return status_reply(host.close(label));
  if (*action == "destroy") return status_reply(host.destroy(label));
  if (*action == "focus") return status_reply(host.focus(label));
  if (*action == "show") return status_reply(host.set_visible(label, true));
  if (*action == "hide") return status_reply(host.set_visible(label, false));
  if (*action == "maximize") return status_reply(host.set_maximized(label, true));
  if (*action == "unmaximize") return status_reply(host.set_maximized(label, false));
  if (*action == "minimize") return status_reply(host.minimize(label));
  if (*action == "setTitle") {
    const std::string* t = string_member(msg, "title");
    return status_reply(host.set_title(label, t ? *t : std::string()));
  }
  if (*action == "setSize")
    return status_reply(host.set_size(label, int_member(msg, "width", 800), int_member(msg, "height", 600)));
  if (*action == "setMinSize")
    return status_reply(host.set_min_size(label, int_member(msg, "width", 0), int_member(msg, "height", 0)));
  if (*action == "setPosition")
    return status_reply(host.set_position(label, int_member(msg, "x", 0), int_member(msg, "y", 0)));
  if (*action == "setAlwaysOnTop") return status_reply(host.set_always_on_top(label, bool_member(msg, "onTop", false)));
  if (*action == "geometry") {
    auto g = host.geometry(label);
    if (!g) return Err{g.error()};
    return to_json_text(geometry_json(*g));
  }
  return Err{"unknown window action `" + *action + "`"};
}

std::vector<FileFilter> filters_of(const json& msg) {
  std::vector<FileFilter> out;
  auto it = msg.find("filters");
  if (it == msg.end() || !it->is_array()) return out;
  for (const auto& f : *it) {
    if (!f.is_object()) continue;
    FileFilter ff;
    if (const std::string* n = string_member(f, "name")) ff.name = *n;
    if (auto e = f.find("extensions"); e != f.end() && e->is_array())
      for (const auto& x : *e)
        if (x.is_string()) ff.extensions.push_back(x.get<std::string>());
    out.push_back(std::move(ff));
  }
  return out;
}

void do_dialog(ShellCore& core, const std::shared_ptr<Peer>& from, int64_t id, const json& msg) {
  std::weak_ptr<Peer> weak = from;
  ShellCore* c = &core;
  core.host->post([c, weak, id, msg, label = from->label()] {
    auto answer = [weak, id](Reply r) {
      if (auto p = weak.lock()) send_reply(p, id, r);
    };
    const std::string* action = string_member(msg, "action");
    std::string title = string_member(msg, "title") ? *string_member(msg, "title") : "";
    std::string def = string_member(msg, "defaultPath") ? *string_member(msg, "defaultPath") : "";
    if (action && *action == "open") {
      OpenDialogOptions o{title, def, filters_of(msg), bool_member(msg, "multiple", false),
                          bool_member(msg, "directory", false)};
      bool multiple = o.multiple;
      c->host->open_dialog(label, o, [answer, multiple](Result<std::vector<std::string>> r) {
        if (!r) return answer(Err{r.error()});
        if (r->empty()) return answer(json_null());
        if (multiple) return answer(to_json_text(json(*r)));
        answer(to_json_text(json(r->front())));
      });
    } else if (action && *action == "save") {
      SaveDialogOptions o{title, def, filters_of(msg)};
      c->host->save_dialog(label, o, [answer](Result<std::vector<std::string>> r) {
        if (!r) return answer(Err{r.error()});
        if (r->empty()) return answer(json_null());
        answer(to_json_text(json(r->front())));
      });
    } else if (action && *action == "message") {
      std::string message = string_member(msg, "message") ? *string_member(msg, "message") : "";
      std::string kind = string_member(msg, "kind") ? *string_member(msg, "kind") : "info";
      c->host->message_dialog(label, MessageDialogOptions{title, message, kind},
                              [answer](Result<std::vector<std::string>> r) {
                                if (!r) return answer(Err{r.error()});
                                answer(json_null());
                              });
    } else {
      answer(Err{"unknown dialog action"});
    }
  });
}

}  // namespace

void handle_message(ShellCore& core, const std::shared_ptr<Peer>& from, std::string_view text) {
  if (text.size() > kMaxMessageBytes || !json_depth_within(text, kMaxMessageDepth)) {
    spdlog::warn("ipc: message refused: too large or too deep (bytes={})", text.size());
    return;
  }
  json msg = json::parse(text, nullptr, false);
  if (msg.is_discarded() || !msg.is_object()) {
    spdlog::warn("ipc: message refused: not a JSON object (bytes={})", text.size());
    return;
  }
  const std::string* op = string_member(msg, "op");
  std::optional<int64_t> id = message_id(msg);
  if (!op) {
    if (id) send_reply(from, *id, Err{"message without an op"});
    return;
  }

  if (*op == "invoke") {
    if (!id) {
      spdlog::warn("ipc: invoke without an id");
      return;
    }
    return do_invoke(core, from, *id, msg);
  }
  if (*op == "listen" || *op == "unlisten") {
    const std::string* event = string_member(msg, "event");
    if (!event || !is_event_name(*event)) {
      if (id) send_reply(from, *id, Err{"invalid event name"});
      return;
    }
    if (*op == "listen") from->listen(*event);
    else from->unlisten(*event);
    if (id) send_reply(from, *id, json_null());
    return;
  }
  if (*op == "emit") {
    const std::string* event = string_member(msg, "event");
    if (!event || !is_event_name(*event)) {
      if (id) send_reply(from, *id, Err{"invalid event name"});
      return;
    }
    std::string target;
    if (auto it = msg.find("target"); it != msg.end() && !it->is_null()) {
      if (!it->is_string() || !is_window_label(it->get_ref<const std::string&>())) {
        if (id) send_reply(from, *id, Err{"unknown window label"});
        return;
      }
      target = it->get<std::string>();
    }
    auto pit = msg.find("payload");
    std::string payload = pit == msg.end()
                              ? std::string("null")
                              : pit->dump(-1, ' ', false, json::error_handler_t::replace);
    core.hub.publish(*event, target, payload);
    if (id) send_reply(from, *id, json_null());
    return;
  }
  if (!id) return;  // the remaining operations all answer
  if (*op == "window") {
    std::weak_ptr<Peer> weak = from;
    ShellCore* c = &core;
    core.host->post([c, weak, id = *id, msg, label = from->label()] {
      Reply r = window_op(*c, label, msg);
      if (auto p = weak.lock()) send_reply(p, id, r);
    });
    return;
  }
  if (*op == "dialog") return do_dialog(core, from, *id, msg);
  if (*op == "open_url") {
    const std::string* url = string_member(msg, "url");
    if (!url) return send_reply(from, *id, Err{"open_url without a url"});
    return send_reply(from, *id, status_reply(open_url(*url)));
  }
  if (*op == "info" || *op == "version") {
    ordered_json info{{"version", core.version}, {"label", from->label()}, {"native", core.host->native()}};
    return send_reply(from, *id, to_json_text(info));
  }
  send_reply(from, *id, Err{"unknown op `" + *op + "`"});
}

}  // namespace zuv::shell
