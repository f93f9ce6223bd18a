/*
 * Keeps the checked packages in one map for the whole process, keyed by reply path, with a mutex
 * held around every access.
 */
#include "updater/verified.h"

#include <map>
#include <mutex>

namespace zuv::updater {
namespace {

std::mutex verified_m;
// std::less<> lets find take a string_view without building a string.
std::map<std::string, VerifiedPackage, std::less<>> verified_by_path;

}  // namespace

void remember_verified(const std::string& reply_path, VerifiedPackage package) {
  std::lock_guard lock(verified_m);
  verified_by_path[reply_path] = std::move(package);
}

std::optional<VerifiedPackage> verified_package(std::string_view reply_path) {
  std::lock_guard lock(verified_m);
  auto it = verified_by_path.find(reply_path);
  if (it == verified_by_path.end()) return std::nullopt;
  // A copy, so a later replacement cannot change what the caller holds.
  return it->second;
}

}  // namespace zuv::updater
