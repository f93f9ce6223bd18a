// The headless host: no window of its own. A plain queue of work runs on the main thread; any
// browser that opens the printed address is a window, so window operations succeed without effect.
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>

#include "shell/native/dialog_script.h"
#include "shell/window_host.h"

namespace zuv::shell {

// Each name returned passes is_event_name. The switch has no default, so a kind outside the six
// reaches the last return and the caller still gets a usable string, not null.
const char* window_event_name(WindowEventKind kind) {
  switch (kind) {
    case WindowEventKind::created: return "shell:window-created";
    case WindowEventKind::destroyed: return "shell:window-destroyed";
    case WindowEventKind::moved: return "shell:window-moved";
    case WindowEventKind::resized: return "shell:window-resized";
    case WindowEventKind::close_requested: return "shell:window-close-requested";
    case WindowEventKind::create_failed: return "shell:window-create-failed";
  }
  return "shell:window-unknown";
}

namespace {

class HeadlessHost final : public WindowHost {
 public:
  bool native() const override { return false; }
  void set_event_handler(std::function<void(const WindowEvent&)> h) override { handler_ = std::move(h); }

  // Blocks the calling thread until quit and runs posted work there, one function at a time, in
  // the order it was posted.
  int run() override {
    std::unique_lock lock(m_);
    for (;;) {
      cv_.wait(lock, [&] { return !queue_.empty() || quit_; });
      // quit_ counts only once the queue is empty, so work posted before quit still runs. With two
      // functions waiting and quit(3) called, both run and then 3 is returned.
      if (queue_.empty() && quit_) return code_;
      auto fn = std::move(queue_.front());
      queue_.pop_front();
      // fn runs without the lock because it may itself call post or quit, which take m_; a
      // std::mutex can't be locked twice by one thread.
      lock.unlock();
      fn();
      lock.lock();
    }
  }

  void post(std::function<void()> fn) override {
    {
      std::lock_guard lock(m_);
      // Work posted after quit is dropped unrun, so a function that keeps reposting itself can't
      // hold run in its loop.
      if (quit_) return;
      queue_.push_back(std::move(fn));
    }
    cv_.notify_one();
  }

  void quit(int code) override {
    {
      std::lock_guard lock(m_);
      // The first call wins: a later quit can't change the exit code.
      if (quit_) return;
      quit_ = true;
      code_ = code;
    }
    cv_.notify_one();
  }

  Status create_window(const WindowSpec&) override { return {}; }
  // Connected browser pages don't show here or in labels(); Hub::has_label and Hub::labels answer
  // for those.
  bool exists(const std::string&) const override { return false; }
  std::vector<std::string> labels() const override { return {}; }
  Status close(const std::string&) override { return {}; }
  Status destroy(const std::string&) override { return {}; }
  Status focus(const std::string&) override { return {}; }
  Status set_visible(const std::string&, bool) override { return {}; }
  Status set_title(const std::string&, const std::string&) override { return {}; }
  Status set_size(const std::string&, int, int) override { return {}; }
  Status set_min_size(const std::string&, int, int) override { return {}; }
  Status set_position(const std::string&, int, int) override { return {}; }
  Status set_always_on_top(const std::string&, bool) override { return {}; }
  Status set_maximized(const std::string&, bool) override { return {}; }
  Status minimize(const std::string&) override { return {}; }
  Result<WindowGeometry> geometry(const std::string&) const override {
    return fail("window geometry is not available without native windows");
  }
  std::vector<MonitorInfo> monitors() const override { return {}; }

  // Without windows nobody can answer a dialog; a test script (ZUV_DIALOG_SCRIPT) can.
  void open_dialog(const std::string&, const OpenDialogOptions&, DialogDone done) override {
    // done is called before open_dialog returns, on the caller's thread, so the caller mustn't
    // hold a lock that done needs.
    if (auto answer = scripted_dialog_answer()) return done(std::move(*answer));
    done(fail("file dialogs need a native window"));
  }
  void save_dialog(const std::string&, const SaveDialogOptions&, DialogDone done) override {
    if (auto answer = scripted_dialog_answer()) return done(std::move(*answer));
    done(fail("file dialogs need a native window"));
  }
  void message_dialog(const std::string&, const MessageDialogOptions&, DialogDone done) override {
    // Only the presence of the variable counts here: no scripted answer is taken, and the result
    // is an empty list.
    if (std::getenv("ZUV_DIALOG_SCRIPT")) return done(std::vector<std::string>{});
    done(fail("message dialogs need a native window"));
  }

 private:
  std::function<void(const WindowEvent&)> handler_;
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  bool quit_ = false;
  int code_ = 0;
};

}  // namespace

std::unique_ptr<WindowHost> make_headless_host() { return std::make_unique<HeadlessHost>(); }

}  // namespace zuv::shell
