// A log of 1000 QSOs with names in many scripts goes out as ADIF (the ADIF copy: a rewrite, then
// appends) and comes back through the ADIF reader and the importer equal to the original.
#include <gtest/gtest.h>

#include <filesystem>

#include "../common/temp_dir.h"
#include "adif_in/normalise.h"
#include "adif_text.h"
#include "test_shell_fixture.h"

namespace zuv {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

using test::TempDir;

// What ADIF carries back: everything but the id (a new one on import) and the two keys the
// import never sets.
logs::Qso as_imported(logs::Qso q) {
  q.id = "imported";
  q.operator_.reset();
  q.freqRxHz.reset();
  return q;
}

TEST(AdifRoundTrip, ThousandQsosWithNonAsciiNamesComeBackEqual) {
  TempDir dir;
  test::TestShell shell;
  const std::vector<logs::Qso> log = test::sample_log(1000);

  // The copy of the first 940 QSOs is written whole, the other 60 are appended 20 at a time.
  const std::vector<logs::Qso> first(log.begin(), log.begin() + 940);
  auto w = shell.call("adif_write", {{"folder", dir.path.string()}, {"name", "Contest \xC3\xA9t\xC3\xA9"}, {"content", test::adif_file_text(first)}});
  ASSERT_TRUE(w.ok) << w.text;
  const std::string path = json::parse(w.text);
  EXPECT_EQ(path, (dir.path / "Contest _t_.adi").string());
  for (size_t i = 940; i < log.size(); i += 20) {
    std::string records;
    for (size_t k = i; k < i + 20; ++k) records += test::adif_record(log[k]) + "\n";
    auto a = shell.call("adif_append", {{"path", path}, {"record", records}});
    ASSERT_TRUE(a.ok) << a.text;
  }

  auto r = shell.call("read_adif_text", {{"path", path}});
  ASSERT_TRUE(r.ok) << r.text;
  const test::Imported back = test::import_adif(json::parse(r.text).get<std::string>());
  EXPECT_EQ(back.skipped, 0u);
  ASSERT_EQ(back.qsos.size(), log.size());
  for (size_t i = 0; i < log.size(); ++i) {
    ASSERT_EQ(back.qsos[i], as_imported(log[i])) << "QSO " << i << ": " << logs::qsos_to_text({back.qsos[i]});
  }
}

TEST(AdifRoundTrip, OneNonAsciiFieldByItself) {
  // The smallest form of the fault this rule mends: with lengths in bytes, every letter returns.
  for (std::string name : {"J\xC3\x96RG", "\xF0\x9F\x98\x80\xF0\x9F\x98\x80", "\xE6\x9D\x8E", "A\xC3\x96\xC3\x96Z"}) {
    const std::string file = test::adif_field("CALL", "DL1AB") + test::adif_field("QSO_DATE", "20240305") +
                             test::adif_field("NAME", name) + "<EOR>\n";
    const auto back = test::import_adif(adif::adif_normalise(file));
    ASSERT_EQ(back.qsos.size(), 1u);
    EXPECT_EQ(back.qsos[0].name, name);
  }
}

}  // namespace
}  // namespace zuv
