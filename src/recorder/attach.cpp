/*
 * Connects a recorder and a radio client in both directions: services through which the recorder
 * reaches the radio and the windows, and hooks through which the client delivers samples. The
 * hooks hold the recorder by reference, so it must outlive them.
 */
#include "recorder/attach.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "recorder/rec_commands.h"

namespace zuv {

void recorder_attach(Recorder& r, const std::shared_ptr<TciClient>& tci, boost::asio::any_io_executor runtime,
                     TciEventSink emit) {
  // A weak pointer keeps the recorder's services from prolonging the client's life; after it is
  // gone, sends do nothing.
  std::weak_ptr<TciClient> link = tci;
  RecorderServices services;
  services.emit = std::move(emit);
  services.send_radio = [link, runtime](std::string text) {
    auto client = link.lock();
    if (!client) return;
    // The caller does not wait for the send, and the captured pointer keeps the client alive until
    // it ends.
    boost::asio::co_spawn(
        runtime,
        [client, text = std::move(text)]() -> boost::asio::awaitable<void> {
          Status s = co_await tci_send_command(*client, text);
          (void)s;
        },
        boost::asio::detached);
  };
  services.iq_segment_active = [link] {
    auto client = link.lock();
    return client && rec_iq_segment_active(*client);
  };
  recorder_install(r, std::move(services));

  tci->hooks.recorder_is_active = [&r] { return recorder_is_active(r); };
  tci->hooks.recorder_push_audio = [&r](uint32_t rate, std::span<const float> mono) {
    recorder_push_audio(r, rate, mono);
  };
  tci->hooks.recorder_push_iq = [&r](uint32_t rate, std::span<const float> iq) { recorder_push_iq(r, rate, iq); };
}

std::function<void(uint8_t, std::string_view)> recorder_text_hook(Recorder& r) {
  return [&r](uint8_t decoder, std::string_view text) { recorder_push_text(r, decoder, text); };
}

}  // namespace zuv
