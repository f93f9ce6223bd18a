#include "cluster/line_buffer.h"

#include <cstdint>

#include "cluster/utf8_lossy.h"

namespace zuv {

void ClusterLineBuffer::feed(std::string_view read, std::vector<std::string>& lines) {
  const std::size_t n = read.size();
  for (std::size_t i = 0; i < n; ++i) {
    const auto b = static_cast<uint8_t>(read[i]);
    if (b == 0x07 || b == 0x0D) continue;
    if (b == 0xFF && i + 2 < n) {
      i += 2;
      continue;
    }
    if (b == 0x0A) {
      lines.push_back(utf8_lossy(pending_));
      pending_.clear();
      continue;
    }
    if (pending_.size() >= kMaxPendingLine) {
      const std::size_t keep = utf8_unfinished_tail(pending_);
      lines.push_back(utf8_lossy(std::string_view(pending_).substr(0, pending_.size() - keep)));
      pending_.erase(0, pending_.size() - keep);
    }
    pending_.push_back(static_cast<char>(b));
  }
}

}  // namespace zuv
