// Running blocking work (file reads, parsing, font enumeration) from an asynchronous command: the
// job runs on the runtime's blocking pool and the command resumes on the async runtime afterwards.
// An exception thrown by the job fails the command with the job's error text.
#pragma once

#include <exception>
#include <optional>
#include <type_traits>

#include <boost/asio/async_result.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "shell/app.h"

namespace zuv {

template <class F>
boost::asio::awaitable<std::invoke_result_t<F&>> run_blocking(const shell::AppHandle& app, F job) {
  using R = std::invoke_result_t<F&>;
  std::optional<R> out;
  std::exception_ptr failure;
  auto& pool = app.blocking();
  // The coroutine stays suspended until the job has run, so the job may use these locals.
  co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&, void()>(
      [&pool, &job, &out, &failure](auto handler) {
        boost::asio::post(pool, [handler = std::move(handler), &job, &out, &failure]() mutable {
          try {
            out.emplace(job());
          } catch (...) {
            failure = std::current_exception();
          }
          auto ex = boost::asio::get_associated_executor(handler);
          boost::asio::post(ex, std::move(handler));
        });
      },
      boost::asio::use_awaitable);
  if (failure) std::rethrow_exception(failure);
  R result = std::move(*out);
  co_return result;
}

}  // namespace zuv
