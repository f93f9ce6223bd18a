/*
 * Reads one text frame from a window, carries out the operation it names and sends the answer back
 * under the frame's id. handle_message wraps handle_message_now, which parses within limits and
 * then dispatches on `op`: listening, emitting, opening an address and info are answered on the
 * spot, while invoke, window and dialog are posted to the host with a Responder that answers
 * later. Both ways end in send_reply, which swaps an oversized answer for a short error. A request
 * answered later counts against its window from begin_request until its Responder has run.
 */
#include "shell/protocol.h"

#include <cmath>
#include <cstdio>

#include <spdlog/spdlog.h>

#include "json/write.h"
#include "shell/log_throttle.h"
#include "shell/opener.h"
#include "shell/request.h"

namespace zuv::shell {


using nlohmann::ordered_json;
using Msg = json::Value;

namespace {

// One decimal of 1048576-byte units: 1572864 gives "1.5 MiB". A size barely over the limit can
// therefore print the same figure as the limit itself.
std::string mib(size_t bytes) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f MiB", static_cast<double>(bytes) / (1 << 20));
  return buf;
}

// One throttle for all windows, so a flood of refusals from one also holds back the warnings about
// another.
LogThrottle& refused_log() {
  static LogThrottle t(std::chrono::seconds(10));
  return t;
}

void send_reply(Peer& to, const std::string& id, Reply reply) {
  std::string frame;
  if (reply.ok()) {
    // Measured before the frame is built, with 32 bytes allowed beyond the id and the text, so a
    // reply that is too large is never copied into a frame.
    std::string& ok = reply.value().text;
    // What cannot travel becomes an error reply for this request; the socket stays.
    if (ok.size() + id.size() + 32 > kMaxMessageBytes) frame = reply_err_frame(id, reply_too_large_error(ok.size()));
    else frame = reply_ok_frame(id, std::move(ok));
  } else {
    frame = reply_err_frame(id, reply.error());
    // An error text can be too long as well, for example when it quotes a long name from the
    // request.
    if (frame.size() > kMaxMessageBytes) frame = reply_err_frame(id, reply_too_large_error(frame.size()));
  }
  to.send_reply(id, std::make_shared<const std::string>(std::move(frame)));
}

// The one answer of a request that is answered later (a command, a window or dialog operation):
// the request counts as open for its window until the answer has been queued.
Responder answer_later(ShellCore& core, const std::shared_ptr<Peer>& from, std::string id, size_t bytes) {
  // A plain pointer into the core, so the core must outlive every Responder made here.
  Traffic* traffic = &core.hub.traffic;
  traffic->request_bytes.fetch_add(bytes, std::memory_order_relaxed);
  // Held weakly, so that a slow command does not keep the Peer of a closed window alive.
  std::weak_ptr<Peer> weak = from;
  return Responder([weak, id = std::move(id), bytes, traffic](Reply reply) {
    // Given back before the Peer is looked up, so the total also falls when the window has gone.
    traffic->request_bytes.fetch_sub(bytes, std::memory_order_relaxed);
    auto peer = weak.lock();
    if (!peer) return;
    send_reply(*peer, id, std::move(reply));
    peer->end_request(bytes);
  });
}

// The pointer leads into `msg` and is good only while `msg` lives and is not moved from. A missing
// member and one of another type both give null.
const std::string* string_member(const Msg& msg, std::string_view key) {
  const Msg* v = msg.find(key);
  return (v && v->is_string()) ? &v->as_string() : nullptr;
}

// Integers above 2^53 may lose their last digits here, which does not matter to int_member: it
// accepts only values below one million in size.
double number_of(const json::Number& n) {
  switch (n.kind) {
    case json::NumberKind::unsigned_int: return static_cast<double>(n.u);
    case json::NumberKind::signed_int: return static_cast<double>(n.i);
    case json::NumberKind::floating: return n.f;
  }
  return 0;
}

int int_member(const Msg& msg, std::string_view key, int fallback) {
  const Msg* v = msg.find(key);
  if (!v || !v->is_number()) return fallback;
  double d = number_of(v->as_number());
  // Written as a negated range so that NaN fails it too. The bound keeps the rounded value well
  // inside int; halves round away from zero, so 2.5 gives 3 and -2.5 gives -3.
  if (!(d > -1e6 && d < 1e6)) return fallback;
  return static_cast<int>(std::lround(d));
}

bool bool_member(const Msg& msg, std::string_view key, bool fallback) {
  const Msg* v = msg.find(key);
  return (v && v->is_bool()) ? v->as_bool() : fallback;
}

// The fallback also stands in for a member of the wrong type, such as a number given as a title.
std::string text_member(const Msg& msg, std::string_view key, std::string fallback = {}) {
  const std::string* s = string_member(msg, key);
  return s ? *s : fallback;
}

// The first character of a checked JSON value: its kind.
char kind_of(std::string_view json_text) {
  for (char c : json_text)
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return c;
  // Blank text gives 0, which is neither '{' nor 'n', so do_invoke refuses it.
  return 0;
}

// The parts of a message that a command reads later: the text they stand in and what building
// them may still cost.
struct Incoming {
  // Owns the characters that `args` points into, so the two have to travel together.
  std::shared_ptr<const std::string> text;
  std::optional<std::string_view> args;
  // The same budget that read_message draws on, so the envelope and the arguments share one limit.
  std::shared_ptr<json::ValueBudget> budget;
};

// Checks the command name and the shape of the arguments on the calling thread, then posts the
// Invoke to the host, where core.commands runs it. Each early return answers through `respond`,
// which do_invoke owns from the start.
void do_invoke(ShellCore& core, const std::shared_ptr<Peer>& from, Responder respond, const Msg& msg,
               const Incoming& in) {
  const std::string* cmd_p = string_member(msg, "cmd");
  if (!cmd_p) return respond.err("invoke without a command name");
  std::string cmd = *cmd_p;
  json::LazyObject args;
  // Missing arguments and a literal null both leave `args` empty; null is the only JSON value that
  // starts with 'n'. An array such as [1] is refused.
  if (in.args && kind_of(*in.args) != 'n') {
    if (kind_of(*in.args) != '{') return respond.err("command " + cmd + " expected an object of arguments");
    auto read = message_args(in.text, *in.args, kMaxMessageDepth, in.budget);
    if (!read) return respond.err(read.error());
    args = std::move(read).value();
  }
  Invoke inv;
  inv.cmd = std::move(cmd);
  inv.args = std::move(args);
  inv.window = from->label();
  inv.respond = std::move(respond);
  // Logged while `inv` is still whole, as the post below moves it away. The arguments stay out of
  // the log.
  spdlog::debug("ipc: invoke cmd={} window={}", inv.cmd, inv.window);
  ShellCore* c = &core;
  core.host->post([c, inv = std::move(inv)]() mutable {
    // Asked for when the job runs, not when it is queued.
    inv.app = c->app();
    bool handled = c->commands && c->commands(inv);
    // Reached when no handler is set or the handler returns false, so a handler that returns false
    // must leave the answering to this line.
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
  // Starts as an array so that an empty list is sent as [] and not as null.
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

// A success that has no value of its own travels as null.
Reply status_reply(const Status& s) {
  if (!s.ok()) return Err{s.error()};
  return json_null();
}

// Runs on the main thread.
Reply window_op(ShellCore& core, const std::string& own_label, const Msg& msg) {
  WindowHost& host = *core.host;
  const std::string* action = string_member(msg, "action");
  if (!action) return Err{"window operation without an action"};
  // Without a label the operation applies to the window that sent it.
  std::string label = text_member(msg, "label", own_label);
  // This and "monitors" concern no single window, so they come before the label check that guards
  // the other actions.
  if (*action == "list") return to_json_text(nlohmann::json(host.native() ? host.labels() : core.hub.labels()));
  if (*action == "monitors") return to_json_text(monitors_json(host.monitors()));
  if (!is_window_label(label)) return Err{"unknown window label `" + label + "`"};

  if (*action == "create") {
    // Tells the page that no window was made, which is not an error.
    if (!host.native()) return to_json_text(ordered_json{{"native", false}});
    WindowSpec spec;
    spec.label = label;
    spec.url = core.window_url(label);
    spec.title = text_member(msg, "title", spec.title);
    // A width that is missing, not a number or out of range becomes 800, so "900" in quotes also
    // gives 800.
    spec.width = int_member(msg, "width", 800);
    spec.height = int_member(msg, "height", 600);
    const Msg* x = msg.find("x");
    const Msg* y = msg.find("y");
    // A position counts only when both coordinates are numbers; one alone is dropped and the spec
    // keeps its own default. A number beyond int_member's range becomes 0.
    if (x && y && x->is_number() && y->is_number()) {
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
  // Stands before the non-native branch because both modes can answer it: the host knows its
  // windows, the hub its connected labels.
  if (*action == "exists")
    return to_json_text(nlohmann::json(host.native() ? host.exists(label) : core.hub.has_label(label)));
  if (!host.native()) {
    // Without native windows the browser's own windows stand in: geometry is not ours to change.
    if (*action == "geometry") return Err{"window geometry is not available without native windows"};
    // Every other action is accepted here without effect, so pages can make the same calls in both
    // modes.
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
  if (*action == "setTitle") return status_reply(host.set_title(label, text_member(msg, "title")));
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
  // Reached only with native windows, since the branch above has already answered otherwise.
  return Err{"unknown window action `" + *action + "`"};
}

// Skips what does not fit instead of failing: [{"name":"Text","extensions":["txt",5]},7] gives one
// filter, "Text", with only "txt". A filter whose extensions are missing is kept with an empty
// list.
std::vector<FileFilter> filters_of(const Msg& msg) {
  std::vector<FileFilter> out;
  const Msg* list = msg.find("filters");
  if (!list || !list->is_array()) return out;
  for (const Msg& f : list->as_array()) {
    if (!f.is_object()) continue;
    FileFilter ff;
    ff.name = text_member(f, "name");
    if (const Msg* e = f.find("extensions"); e && e->is_array())
      for (const Msg& x : e->as_array())
        if (x.is_string()) ff.extensions.push_back(x.as_string());
    out.push_back(std::move(ff));
  }
  return out;
}

void do_dialog(ShellCore& core, const std::shared_ptr<Peer>& from, Responder answer,
               std::shared_ptr<const Msg> msg) {
  ShellCore* c = &core;
  // The job holds copies of the label, the Responder and the shared message, so it relies on
  // neither the Peer nor the caller's stack. The dialog's own callback gives the answer, possibly
  // after this job has ended.
  core.host->post([c, answer, msg, label = from->label()] {
    const std::string* action = string_member(*msg, "action");
    std::string title = text_member(*msg, "title");
    std::string def = text_member(*msg, "defaultPath");
    if (action && *action == "open") {
      OpenDialogOptions o{title, def, filters_of(*msg), bool_member(*msg, "multiple", false),
                          bool_member(*msg, "directory", false)};
      // Copied out because `o` is local to the job and may be gone when the callback runs.
      bool multiple = o.multiple;
      c->host->open_dialog(label, o, [answer, multiple](Result<std::vector<std::string>> r) {
        if (!r) return answer(Err{r.error()});
        // An empty list means that no path was chosen; the page gets null.
        if (r->empty()) return answer(json_null());
        // The shape follows the request, not the number of paths: one file picked with `multiple`
        // is still sent as ["/a"], without it as "/a".
        if (multiple) return answer(to_json_text(nlohmann::json(*r)));
        answer(to_json_text(nlohmann::json(r->front())));
      });
    } else if (action && *action == "save") {
      SaveDialogOptions o{title, def, filters_of(*msg)};
      c->host->save_dialog(label, o, [answer](Result<std::vector<std::string>> r) {
        if (!r) return answer(Err{r.error()});
        if (r->empty()) return answer(json_null());
        answer(to_json_text(nlohmann::json(r->front())));
      });
    } else if (action && *action == "message") {
      MessageDialogOptions o{title, text_member(*msg, "message"), text_member(*msg, "kind", "info")};
      c->host->message_dialog(label, o, [answer](Result<std::vector<std::string>> r) {
        // Only a failure matters here; the list in the result is not looked at.
        if (!r) return answer(Err{r.error()});
        answer(json_null());
      });
    } else {
      answer(Err{"unknown dialog action"});
    }
  });
}

void warn_refused(std::string_view why, size_t bytes) {
  size_t held_back = 0;
  // `held_back` is filled in by allow(), so the call has to come before the warning that prints
  // it.
  if (refused_log().allow(held_back))
    spdlog::warn("ipc: message refused: {} (bytes={}, {} more refused since the last warning)", why, bytes,
                 held_back);
}

}  // namespace

std::string request_too_large_error(size_t bytes) {
  return "request too large (" + mib(bytes) + ", at most " + mib(kMaxMessageBytes) + ")";
}

std::string reply_too_large_error(size_t bytes) {
  return "reply too large to send (" + mib(bytes) + ", at most " + mib(kMaxMessageBytes) + ")";
}

void refuse_unread_message(const std::shared_ptr<Peer>& from, const std::optional<std::string>& id,
                           const std::string& why, size_t bytes) {
  // With no id there is nobody to address a reply to, so the refusal goes to the log.
  if (!id) return warn_refused(why + ", without an id", bytes);
  send_reply(*from, *id, Err{why});
}

std::string request_out_of_memory_error(size_t bytes) {
  return "request too large (" + mib(bytes) + ", more than the memory left can hold)";
}

std::string request_too_many_values_error() {
  return "request too large (more than " + std::to_string(kMaxMessageValues) + " JSON values)";
}

namespace {

// The work of handle_message; `answered` is set once an answer is on its way (a Responder made for
// a request answers even when it is dropped unused).
void handle_message_now(ShellCore& core, const std::shared_ptr<Peer>& from,
                        const std::shared_ptr<const std::string>& message, bool& answered) {
  // A view into `message`. The parts that read_message hands back may point into it too, which is
  // why `in` holds the shared text.
  std::string_view text = *message;
  // Tested before any parsing: a frame over the limit is only scanned for its id, so no values are
  // built from it.
  if (text.size() > kMaxMessageBytes) {
    answered = true;
    return refuse_unread_message(from, scan_request_id(text), request_too_large_error(text.size()), text.size());
  }
  Incoming in{message, std::nullopt, message_budget(kMaxMessageValues, request_too_many_values_error())};
  ReadMessage read = read_message(text, kMaxMessageDepth, in.budget.get());
  // Can be set even when the message could not be read, so that the error still reaches its
  // request.
  const std::optional<std::string>& id = read.id;
  // The one answer of this message (nothing without an id).
  auto answer = [&](Reply reply) {
    if (!id) return;
    send_reply(*from, *id, std::move(reply));
    // Set only after the reply has been handed over. If send_reply runs out of memory,
    // handle_message still sees an unanswered message and tries again with a short error.
    answered = true;
  };
  if (!read.message) {
    if (!id) return warn_refused(read.message.error(), text.size());
    // The text for a message that is too large is complete in itself; other read errors get the
    // prefix.
    return answer(Err{read.too_large ? read.message.error() : "invalid request: " + read.message.error()});
  }
  in.args = read.args;
  Msg& msg = *read.message;
  const std::string* op_p = string_member(msg, "op");
  if (!op_p) {
    // Without an id the answer below does nothing, so the log is the only trace of the refusal.
    if (!id) warn_refused("no op and no id", text.size());
    return answer(Err{"message without an op"});
  }
  // A copy, not a reference: `msg` is moved from further down, and `op` is still compared after
  // that.
  const std::string op = *op_p;

  if (op == "listen" || op == "unlisten") {
    const std::string* event = string_member(msg, "event");
    if (!event || !is_event_name(*event)) return answer(Err{kInvalidEventName});
    // Taking an event off is not checked for success, so an unlisten for a name that was not
    // listened to is answered with null as well.
    if (op == "unlisten") {
      from->unlisten(*event);
    } else if (!from->listen(*event)) {
      if (!id) warn_refused("listen beyond the window's limit of events", text.size());
      return answer(Err{kTooManyEvents});
    }
    return answer(json_null());
  }
  if (op == "batch") {
    from->allow_batches();
    return answer(json_null());
  }
  if (op == "emit") {
    const std::string* event = string_member(msg, "event");
    if (!event || !is_event_name(*event)) return answer(Err{kInvalidEventName});
    // Stays empty when the target is missing or null; any other value has to be a valid label.
    std::string target;
    if (const Msg* t = msg.find("target"); t && !t->is_null()) {
      if (!t->is_string() || !is_window_label(t->as_string())) return answer(Err{"unknown window label"});
      target = t->as_string();
    }
    // The payload travels as the window wrote it (checked, without its white space): never built.
    if (core.hub.listened(*event)) {
      std::string payload;
      if (read.payload) json::append_compact(payload, *read.payload);
      else payload = "null";
      core.hub.publish(*event, target, payload);
    }
    // Sent whether or not anybody listens, so null says that the event was accepted, not that it
    // was received.
    return answer(json_null());
  }
  if (!id) {  // the remaining operations all answer, so they need an id
    // Cut to 32 characters, as the name comes from the window and could be as long as the frame
    // allows.
    warn_refused("operation `" + op.substr(0, 32) + "` without an id", text.size());
    return;
  }
  if (op == "invoke" || op == "window" || op == "dialog") {
    // Answered later: the window may have only so many of these open at once.
    if (!from->begin_request(text.size())) return answer(Err{kTooManyRequests});
    // Takes the same byte count as begin_request, because the Responder hands it back through
    // end_request; different figures would leave the window's total wrong.
    Responder respond = answer_later(core, from, *id, text.size());
    // Set before the work is handed on. If memory runs out later, the dropped Responder answers by
    // itself, and a reply from handle_message would be a second one.
    answered = true;
    if (op == "invoke") return do_invoke(core, from, std::move(respond), msg, in);
    // Moved, not copied, into shared ownership, so the message lives until the posted job is done
    // with it. `msg` must not be read after this.
    auto shared = std::make_shared<const Msg>(std::move(msg));
    if (op == "dialog") return do_dialog(core, from, std::move(respond), std::move(shared));
    ShellCore* c = &core;
    // window_op has to run on the main thread, so the host is given the job and the label is taken
    // now.
    core.host->post([c, respond, shared, label = from->label()] { respond(window_op(*c, label, *shared)); });
    return;
  }
  if (op == "open_url") {
    const std::string* url = string_member(msg, "url");
    if (!url) return answer(Err{"open_url without a url"});
    // Can be answered at once because spawn_detached returns when the opener has started, not when
    // it ends. The check of the address is in open_url.
    return answer(status_reply(open_url(*url)));
  }
  // Two names for one operation: "version" also returns the whole object.
  if (op == "info" || op == "version") {
    ordered_json info{{"version", core.version}, {"label", from->label()}, {"native", core.host->native()}};
    return answer(to_json_text(info));
  }
  answer(Err{"unknown op `" + op + "`"});
}

}  // namespace

void handle_message(ShellCore& core, const std::shared_ptr<Peer>& from, std::shared_ptr<const std::string> message) {
  // Lives outside the try block so that the handler below can tell whether an answer is already on
  // its way. Only running out of memory is caught; other exceptions pass on to the caller.
  bool answered = false;
  try {
    handle_message_now(core, from, message, answered);
  } catch (const std::bad_alloc&) {
    // Short of memory: the message is still answered (a failure here too goes to the socket layer,
    // which closes the socket).
    if (!answered)
      refuse_unread_message(from, scan_request_id(*message), request_out_of_memory_error(message->size()),
                            message->size());
  }
}

}  // namespace zuv::shell
