// A test binary that feeds size caps with oversized input runs under a memory limit of its own
// (RLIMIT_DATA: the memory it writes to, heap and thread stacks; set before the first test).
// Should a cap stop holding, the test that leans on it fails with std::bad_alloc (or the binary
// aborts) instead of growing until the machine runs out.
//
//     ZUV_TEST_MEMORY_LIMIT_MIB(1024);   // at namespace scope in one .cpp of the binary
//
// The limit holds for the whole process and for the programs it starts (they inherit it): choose
// it a few times above what the binary's tests need, all of them in one process. Under
// AddressSanitizer, whose shadow memory counts as terabytes of data, no limit is set.
#pragma once

#include <sys/resource.h>

#include <cstdint>
#include <cstdio>

namespace zuv::test {

inline bool limit_memory(uint64_t bytes) {
#if defined(__SANITIZE_ADDRESS__)
  return false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return false;
#endif
#endif
  rlimit now{};
  if (getrlimit(RLIMIT_DATA, &now) != 0) return false;
  // Never raise a limit someone already set lower.
  if (now.rlim_cur != RLIM_INFINITY && now.rlim_cur <= bytes) return true;
  rlimit lower = now;
  lower.rlim_cur = static_cast<rlim_t>(bytes);
  if (setrlimit(RLIMIT_DATA, &lower) != 0) {
    std::perror("setrlimit(RLIMIT_DATA)");
    return false;
  }
  return true;
}

}  // namespace zuv::test

#define ZUV_TEST_MEMORY_LIMIT_MIB(mib) \
  [[maybe_unused]] static const bool zuv_test_memory_limited = ::zuv::test::limit_memory(uint64_t{mib} << 20)
