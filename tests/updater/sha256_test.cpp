// SHA-256 against the published test vectors and against the system's sha256sum.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "updater/sha256.h"

namespace zuv::updater {
namespace {

std::string sha256sum(const std::string& bytes) {
  char name[] = "/tmp/zuv-sha-XXXXXX";
  const int fd = mkstemp(name);
  EXPECT_GE(fd, 0);
  FILE* f = fdopen(fd, "wb");
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
  FILE* p = popen((std::string("sha256sum ") + name).c_str(), "r");
  char out[65] = {};
  EXPECT_EQ(fread(out, 1, 64, p), 64u);
  pclose(p);
  std::remove(name);
  return std::string(out, 64);
}

TEST(Sha256, KnownVectors) {
  EXPECT_EQ(sha256_digest(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_digest("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(sha256_digest("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  EXPECT_EQ(sha256_digest(std::string(1000000, 'a')),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

// Every length around the padding's turning points (55/56 bytes in the last block, whole blocks),
// against sha256sum.
TEST(Sha256, BlockBoundariesMatchSha256sum) {
  std::string text;
  for (size_t len : {1u, 55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 128u, 1000u, 100003u}) {
    text.clear();
    for (size_t i = 0; i < len; ++i) text.push_back(static_cast<char>((i * 131 + len) & 0xFF));
    EXPECT_EQ(sha256_digest(text), sha256sum(text)) << len;
  }
}

}  // namespace
}  // namespace zuv::updater
