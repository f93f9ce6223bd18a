// The decoders' events as a test sees them: name and parsed payload, in order.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "dsp/multi_decoder/event_sink.h"

namespace zuv::test {

struct DecoderEvent {
  std::string name;
  nlohmann::json payload;
};

class DecoderEvents {
 public:
  SignalEventSink sink() {
    // The callback keeps a pointer to this object, which must therefore outlive every decoder that
    // holds the sink. Text that is not valid JSON makes parse throw before anything is stored.
    return [this](std::string_view name, std::string_view json) {
      std::lock_guard l(m_);
      all_.push_back(DecoderEvent{std::string(name), nlohmann::json::parse(json)});
    };
  }
  // Returns a copy made under the lock, so a test can walk through it while further events arrive.
  std::vector<DecoderEvent> all() {
    std::lock_guard l(m_);
    return all_;
  }
  std::vector<nlohmann::json> named(std::string_view name) {
    std::lock_guard l(m_);
    std::vector<nlohmann::json> out;
    for (auto& e : all_)
      if (e.name == name) out.push_back(e.payload);
    return out;
  }
  void clear() {
    std::lock_guard l(m_);
    all_.clear();
  }

 private:
  std::mutex m_;
  std::vector<DecoderEvent> all_;
};

}  // namespace zuv::test
