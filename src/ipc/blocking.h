// Running blocking work (file reads, parsing, font enumeration) from an asynchronous command: the
// job runs on the runtime's blocking pool and the command resumes on the async runtime afterwards.
// An exception thrown by the job fails the command with the job's error text.
#pragma once

#include <optional>
#include <type_traits>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "shell/app.h"

namespace zuv::ipc {

template <class F>
boost::asio::awaitable<std::invoke_result_t<F>> run_blocking(const shell::AppHandle& app, F job) {
  using R = std::invoke_result_t<F>;
  std::optional<R> out = co_await boost::asio::co_spawn(
      app.blocking().get_executor(),
      [job = std::move(job)]() mutable -> boost::asio::awaitable<std::optional<R>> { co_return job(); },
      boost::asio::use_awaitable);
  co_return std::move(*out);
}

}  // namespace zuv::ipc
