// Talking to the real program's bridge in tests: replies by id, commands, big files.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "ws_client.h"

namespace zuv::test {

// The next frame that is a reply, as text ("" when none came in time).
inline std::string next_reply_text(WsClient& ws, std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
  for (;;) {
    auto text = ws.read_text(timeout);
    if (!text) return {};
    if (text->find(R"("op":"reply")") != std::string::npos) return *text;
  }
}

// The next frame that is a reply, as JSON (null when none came in time).
inline nlohmann::json next_reply(WsClient& ws, std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
  std::string text = next_reply_text(ws, timeout);
  return text.empty() ? nlohmann::json() : nlohmann::json::parse(text);
}

// The next reply of a window that takes batches: a frame may hold several messages.
inline nlohmann::json next_reply_in_batches(WsClient& ws, std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
  for (;;) {
    auto text = ws.read_text(timeout);
    if (!text) return {};
    nlohmann::json f = nlohmann::json::parse(*text);
    for (const nlohmann::json& m : f.is_array() ? f : nlohmann::json::array({f}))
      if (m.value("op", "") == "reply") return m;
  }
}

inline std::string invoke_message(long long id, const std::string& cmd, const nlohmann::json& args) {
  return nlohmann::json{{"op", "invoke"}, {"id", id}, {"cmd", cmd}, {"args", args}}.dump();
}

inline nlohmann::json invoke(WsClient& ws, long long id, const std::string& cmd, const nlohmann::json& args) {
  ws.send_text(invoke_message(id, cmd, args));
  return next_reply(ws);
}

// A log of n QSOs, as the page sends it, about 240 bytes each.
inline std::string qsos_json(size_t n) {
  std::string out = "[";
  for (size_t i = 0; i < n; ++i) {
    if (i) out += ',';
    out += R"({"id":"q)" + std::to_string(i) + R"(","ts":)" + std::to_string(1700000000000 + i * 1000) +
           R"(,"call":"DL)" + std::to_string(i % 10) + R"(ABC","freqHz":14085000,"band":"20m","mode":"RTTY",)"
           R"("rstSent":"599","rstRcvd":"599","exchSent":"14","exchRcvd":"15","serialSent":)" + std::to_string(i) +
           R"(,"name":"Operator Name","qth":"Somewhere Far Away","grid":"JN45ab"})";
  }
  out += "]";
  return out;
}

inline std::string log_create_message(long long id, const std::string& name, const std::string& qsos) {
  return R"({"op":"invoke","id":)" + std::to_string(id) + R"(,"cmd":"log_create","args":{"name":")" + name +
         R"(","contestId":"general","qsos":)" + qsos + "}}";
}

// n copies of `piece` separated by commas.
inline std::string repeated(const std::string& piece, size_t n) {
  std::string out;
  out.reserve(n * (piece.size() + 1));
  for (size_t i = 0; i < n; ++i) {
    if (i) out += ',';
    out += piece;
  }
  return out;
}

inline void write_file(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary);
  out << bytes;
}

inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace zuv::test
