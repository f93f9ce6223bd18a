// "wss" addresses: the radio's certificate must chain to a trusted root and name the host.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "fixture.h"
#include "sim_process.h"
#include "tci/commands.h"

namespace zuv {
namespace {

namespace fs = std::filesystem;

class Wss : public ::testing::Test {
 protected:
  static fs::path dir;
  static bool made;
  test::EventLog events;
  test::Runtime rt;
  std::shared_ptr<TciClient> client = std::make_shared<TciClient>(events.sink(), nullptr, nullptr);

  // A test root and two server certificates signed by it: one for 127.0.0.1, one for another host.
  static void SetUpTestSuite() {
    dir = fs::temp_directory_path() / ("zuv-tls-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string d = dir.string();
    const std::string script =
        "cd '" + d + "' && "
        "openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj /CN=zuv-test-root && "
        "for n in good:IP:127.0.0.1 wrong:DNS:radio.example; do "
        "  name=${n%%:*}; san=${n#*:}; "
        "  openssl req -newkey rsa:2048 -nodes -keyout $name.key -out $name.csr -subj /CN=$name && "
        "  printf 'subjectAltName=%s\\n' $san > $name.ext && "
        "  openssl x509 -req -in $name.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out $name.pem -days 2 "
        "    -extfile $name.ext || exit 1; "
        "done >/dev/null 2>&1";
    made = std::system(script.c_str()) == 0;
  }
  static void TearDownTestSuite() { fs::remove_all(dir); }

  std::string connect_to(const std::string& cert, const std::string& scheme = "wss") {
    test::SimProcess sim({"--no-ready", "--tls", (dir / (cert + ".pem")).string(), (dir / (cert + ".key")).string()});
    auto r = rt.run(tci_connect(client, scheme + "://127.0.0.1:" + std::to_string(sim.port())));
    EXPECT_TRUE(r.ok());
    std::string kind;
    test::eventually([&] {
      kind = test::kind_of(tci_status_to_json(tci_get_status(*client)));
      return kind == "error" || kind == "connected";
    });
    (void)rt.run(tci_disconnect(*client));
    return kind;
  }
};
fs::path Wss::dir;
bool Wss::made = false;

TEST_F(Wss, CertificateAndHostNameAreChecked) {
  if (!made) GTEST_SKIP() << "openssl could not make the test certificates";
  ::unsetenv("SSL_CERT_FILE");
  EXPECT_EQ(connect_to("good"), "error");  // not signed by a root this system trusts
  ::setenv("SSL_CERT_FILE", (dir / "ca.pem").c_str(), 1);
  EXPECT_EQ(connect_to("good"), "connected");
  EXPECT_EQ(connect_to("good", "Wss"), "connected");  // schemes are case-insensitive
  EXPECT_EQ(connect_to("wrong"), "error");  // trusted, but made out for another host
  ::unsetenv("SSL_CERT_FILE");
}

}  // namespace
}  // namespace zuv
