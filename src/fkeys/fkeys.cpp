#include "fkeys/fkeys.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>

#include <spdlog/spdlog.h>

#include "fkeys/grab_thread.h"

namespace zuv::fkeys {
namespace {

// The sending end of the presses: set once by fkeys_start; the event thread is the only receiver.
struct PressChannel {
  std::mutex lock;
  std::condition_variable ready;
  std::deque<FKeyPress> queue;
  bool open = false;
};
// Never destroyed: the event thread waits on it until the process ends, and destroying a condition
// variable that a thread still waits on blocks the exit.
PressChannel& g_channel = *new PressChannel;
std::atomic<int> g_wake_fd{-1};

void event_thread_main(FKeyEmit emit) {
  for (;;) {
    FKeyPress press;
    {
      std::unique_lock lk(g_channel.lock);
      g_channel.ready.wait(lk, [] { return !g_channel.queue.empty(); });
      press = g_channel.queue.front();
      g_channel.queue.pop_front();
    }
    try {
      emit("fkey", fkey_event_json(press));
    } catch (...) {
      // A failed emit is dropped; the next press is delivered as usual.
    }
  }
}

template <class F>
void start_detached(F&& body, const char* what) {
  try {
    std::thread(std::forward<F>(body)).detach();
  } catch (const std::exception& e) {
    spdlog::critical("F-keys: cannot start the {} thread: {}", what, e.what());
    std::abort();
  }
}

}  // namespace

std::string fkey_text(uint8_t key) {
  if (key == 0) return "Escape";
  std::string text = "F";
  text += std::to_string(key);
  return text;
}

nlohmann::ordered_json fkey_event_json(const FKeyPress& press) {
  nlohmann::ordered_json j;
  j["key"] = fkey_text(press.key);
  j["ctrl"] = press.ctrl;
  return j;
}

void fkeys_start(FKeyEmit emit) {
  {
    std::lock_guard lk(g_channel.lock);
    if (g_channel.open) return;
    g_channel.open = true;
  }
  const int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd < 0) {
    spdlog::critical("F-keys: cannot create the wake-up descriptor");
    std::abort();
  }
  g_wake_fd.store(fd);
  start_detached([emit = std::move(emit)] { event_thread_main(emit); }, "event");
  start_detached([fd] { grab_thread_main(fd); }, "hook");
}

void fkey_send(uint8_t key, bool ctrl) {
  {
    std::lock_guard lk(g_channel.lock);
    if (!g_channel.open) return;
    g_channel.queue.push_back(FKeyPress{key, ctrl});
  }
  g_channel.ready.notify_one();
}

void fkeys_request_reload() {
  const int fd = g_wake_fd.load();
  if (fd < 0) return;
  const uint64_t one = 1;
  [[maybe_unused]] ssize_t n = write(fd, &one, sizeof one);
}

}  // namespace zuv::fkeys
