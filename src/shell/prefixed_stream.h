// A TCP stream that first hands out bytes already read from it. The upgrade request of a command
// socket is read by the HTTP parser, which may have read past it: a client may send its first
// frames in the same write as the upgrade. Those bytes are given back to the WebSocket layer here
// instead of being lost. Included only by the bridge's socket layer.
#pragma once

#include <string>
#include <utility>

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core/bind_handler.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/teardown.hpp>

namespace zuv::shell {

class PrefixedStream {
 public:
  using executor_type = boost::beast::tcp_stream::executor_type;
  using next_layer_type = boost::beast::tcp_stream;

  PrefixedStream(boost::beast::tcp_stream&& next, std::string prefix)
      : next_(std::move(next)), prefix_(std::move(prefix)) {}

  executor_type get_executor() noexcept { return next_.get_executor(); }
  next_layer_type& next_layer() noexcept { return next_; }
  const next_layer_type& next_layer() const noexcept { return next_; }

  template <class MutableBufferSequence, class ReadToken>
  auto async_read_some(const MutableBufferSequence& buffers, ReadToken&& token) {
    return boost::asio::async_initiate<ReadToken, void(boost::beast::error_code, std::size_t)>(
        [this](auto handler, const MutableBufferSequence& b) {
          if (prefix_.empty()) {
            next_.async_read_some(b, std::move(handler));
            return;
          }
          std::size_t n = boost::asio::buffer_copy(b, boost::asio::buffer(prefix_));
          prefix_.erase(0, n);
          // Completed at once, but never from inside the initiating call.
          auto ex = boost::asio::get_associated_executor(handler, next_.get_executor());
          boost::asio::post(ex, boost::beast::bind_front_handler(std::move(handler), boost::beast::error_code{}, n));
        },
        token, buffers);
  }

  template <class ConstBufferSequence, class WriteToken>
  auto async_write_some(const ConstBufferSequence& buffers, WriteToken&& token) {
    return next_.async_write_some(buffers, std::forward<WriteToken>(token));
  }

 private:
  boost::beast::tcp_stream next_;
  std::string prefix_;
};

inline void teardown(boost::beast::role_type role, PrefixedStream& s, boost::beast::error_code& ec) {
  using boost::beast::teardown;
  teardown(role, s.next_layer(), ec);
}

template <class TeardownHandler>
void async_teardown(boost::beast::role_type role, PrefixedStream& s, TeardownHandler&& handler) {
  using boost::beast::async_teardown;
  async_teardown(role, s.next_layer(), std::forward<TeardownHandler>(handler));
}

}  // namespace zuv::shell
