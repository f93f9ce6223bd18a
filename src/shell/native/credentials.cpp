#include "shell/native/credentials.h"

#include <libsecret/secret.h>
#include <string.h>

#include <atomic>
#include <mutex>
#include <optional>

#include <spdlog/spdlog.h>

#include "shell/native/session_bus.h"

namespace zuv::credentials {
namespace {

const SecretSchema kSchema = {
    "org.zuvrtty.DxClusterPassword",
    SECRET_SCHEMA_NONE,
    {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
    0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
constexpr const char* kService = "dx-cluster";
constexpr const char* kLabel = "ZUV-RTTY DX cluster password";

std::atomic<long long> g_limit_ms{5000};

// The session's copy: the only copy when there is no Secret Service.
struct SessionCopy {
  std::mutex lock;
  std::string password;

  void replace(const std::string& value) {
    std::lock_guard lk(lock);
    explicit_bzero(password.data(), password.size());
    password = value;
  }
  std::string get() {
    std::lock_guard lk(lock);
    return password;
  }
};
SessionCopy& session() {
  static auto* copy = new SessionCopy;
  return *copy;
}

std::atomic<bool> g_warned{false};
void warn_once(const char* what, const GError* error) {
  if (g_warned.exchange(true)) return;
  spdlog::warn("credentials: secret service not available ({}: {}), the cluster password is kept for this session only",
               what, error ? error->message : "no answer");
}

// Runs one asynchronous libsecret call on a private main context of the calling thread, cancelled
// when the time limit passes, and hands its result to finish.
struct Call {
  GAsyncResult* result = nullptr;
};

template <class Start>
GAsyncResult* run_with_limit(Start start) {
  GMainContext* ctx = g_main_context_new();
  g_main_context_push_thread_default(ctx);
  GCancellable* cancel = g_cancellable_new();
  Call call;
  start(cancel, +[](GObject*, GAsyncResult* res, gpointer data) {
    static_cast<Call*>(data)->result = G_ASYNC_RESULT(g_object_ref(res));
  }, &call);
  GSource* timer = g_timeout_source_new(static_cast<guint>(g_limit_ms.load()));
  g_source_set_callback(timer, +[](gpointer c) -> gboolean {
    g_cancellable_cancel(static_cast<GCancellable*>(c));
    return G_SOURCE_REMOVE;
  }, cancel, nullptr);
  g_source_attach(timer, ctx);
  while (!call.result) g_main_context_iteration(ctx, TRUE);
  g_source_destroy(timer);
  g_source_unref(timer);
  g_object_unref(cancel);
  g_main_context_pop_thread_default(ctx);
  g_main_context_unref(ctx);
  return call.result;
}

// The stored password: a value, nothing stored (empty optional inside), or no service at all.
struct Lookup {
  bool reached = false;
  std::optional<std::string> password;
};

// Without a session bus there is no Secret Service to reach: asking libsecret would make D-Bus
// start a bus (and a keyring daemon) that outlive the program.
bool store_reachable() {
  if (session::session_bus_present()) return true;
  if (!g_warned.exchange(true))
    spdlog::warn("credentials: no session bus, the cluster password is kept for this session only");
  return false;
}

Lookup lookup_stored() {
  if (!store_reachable()) return {};
  GAsyncResult* res = run_with_limit([](GCancellable* c, GAsyncReadyCallback cb, gpointer data) {
    secret_password_lookup(&kSchema, c, cb, data, "service", kService, nullptr);
  });
  GError* error = nullptr;
  gchar* value = secret_password_lookup_finish(res, &error);
  g_object_unref(res);
  Lookup out;
  if (error) {
    warn_once("read", error);
    g_error_free(error);
    return out;
  }
  out.reached = true;
  if (value) {
    out.password = std::string(value);
    secret_password_free(value);  // wipes the memory
  }
  return out;
}

bool store(const std::string& password) {
  if (!store_reachable()) return false;
  GAsyncResult* res = run_with_limit([&](GCancellable* c, GAsyncReadyCallback cb, gpointer data) {
    secret_password_store(&kSchema, SECRET_COLLECTION_DEFAULT, kLabel, password.c_str(), c, cb, data, "service",
                          kService, nullptr);
  });
  GError* error = nullptr;
  const gboolean ok = secret_password_store_finish(res, &error);
  g_object_unref(res);
  if (error) {
    warn_once("write", error);
    g_error_free(error);
  }
  return ok;
}

bool clear() {
  if (!store_reachable()) return false;
  GAsyncResult* res = run_with_limit([](GCancellable* c, GAsyncReadyCallback cb, gpointer data) {
    secret_password_clear(&kSchema, c, cb, data, "service", kService, nullptr);
  });
  GError* error = nullptr;
  secret_password_clear_finish(res, &error);  // false without error: there was nothing to remove
  g_object_unref(res);
  if (error) {
    warn_once("remove", error);
    g_error_free(error);
    return false;
  }
  return true;
}

}  // namespace

void set_store_time_limit(std::chrono::milliseconds limit) { g_limit_ms.store(std::max<long long>(1, limit.count())); }

Result<nlohmann::ordered_json> cluster_password_get() {
  Lookup stored = lookup_stored();
  std::string password;
  bool persistent = false;
  if (stored.reached && stored.password) {
    password = *stored.password;
    session().replace(password);
    persistent = true;
  } else {
    // Nothing in the store (or no store): what this session was given, if anything.
    password = session().get();
    persistent = stored.reached && password.empty();
  }
  nlohmann::ordered_json reply{{"password", password}, {"persistent", persistent}};
  explicit_bzero(password.data(), password.size());
  return reply;
}

Result<nlohmann::ordered_json> cluster_password_set(const std::string& password) {
  session().replace(password);
  const bool persistent = password.empty() ? clear() : store(password);
  return nlohmann::ordered_json{{"persistent", persistent}};
}

}  // namespace zuv::credentials
