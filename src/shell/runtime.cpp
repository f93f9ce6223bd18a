/*
 * Runs the io_context on worker threads until stop, which the destructor calls too.
 */
#include "shell/runtime.h"

#include <algorithm>

namespace zuv::shell {

Runtime::Runtime(unsigned workers, unsigned blocking_threads)
    : guard_(io_.get_executor()), blocking_(std::max(1u, blocking_threads)) {
  // 16 hardware threads give 4 workers; an unknown count (0) gives 2.
  if (workers == 0) workers = std::clamp(std::thread::hardware_concurrency() / 2, 2u, 4u);
  for (unsigned i = 0; i < workers; ++i) workers_.emplace_back([this] { io_.run(); });
}

Runtime::~Runtime() { stop(); }

void Runtime::stop() {
  guard_.reset();
  // Makes each run() return; without it the joins below could wait forever.
  io_.stop();
  for (auto& t : workers_)
    if (t.joinable()) t.join();
  workers_.clear();
  blocking_.stop();
  blocking_.join();
}

}  // namespace zuv::shell
