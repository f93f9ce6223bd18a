// Scripted dialog answers: the n-th dialog takes line n.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "shell/native/dialog_script.h"
#include "shell/native/dialogs.h"

using zuv::shell::scripted_dialog_answer;

TEST(DialogScript, AnswersLineByLineThenCancels) {
  unsetenv("ZUV_DIALOG_SCRIPT");
  EXPECT_FALSE(scripted_dialog_answer()) << "no script: the host shows its own dialog";

  const auto file = std::filesystem::temp_directory_path() / ("zuv-dialogs-" + std::to_string(getpid()));
  // The temporary stream closes at the end of this statement, so all four lines are on disk before
  // the first answer is read.
  std::ofstream(file) << "\"/tmp/a b.adi\"\n[\"/x/1.txt\",\"/x/2.txt\"]\nnull\n42\n";
  setenv("ZUV_DIALOG_SCRIPT", file.c_str(), 1);
  struct Case {
    std::vector<std::string> paths;
    bool ok;
  };
  // In file order: a string gives one path, an array several, null an empty but successful answer,
  // and 42 an error.
  const Case cases[] = {{{"/tmp/a b.adi"}, true}, {{"/x/1.txt", "/x/2.txt"}, true}, {{}, true}, {{}, false}};
  for (const auto& c : cases) {
    auto a = scripted_dialog_answer();
    // An empty result would mean no script is set, while a bad line still yields an answer, one
    // whose ok() is false.
    ASSERT_TRUE(a);
    EXPECT_EQ(a->ok(), c.ok);
    if (a->ok()) {
      EXPECT_EQ(a->value(), c.paths);
    }
  }
  // Lines appended later are answered too.
  std::ofstream(file, std::ios::app) << "\"/late.json\"\n";
  // Fifth call, fifth line: the rejected 42 used up its turn and is not read again.
  auto late = scripted_dialog_answer();
  ASSERT_TRUE(late && late->ok());
  EXPECT_EQ(late->value(), std::vector<std::string>{"/late.json"});
  auto none = scripted_dialog_answer();
  ASSERT_TRUE(none && none->ok());
  EXPECT_TRUE(none->value().empty()) << "past the last line: cancelled";
  unsetenv("ZUV_DIALOG_SCRIPT");
  std::filesystem::remove(file);
}

TEST(DialogFilters, ExtensionPatternsIgnoreLetterCase) {
  EXPECT_EQ(zuv::shell::native::any_case_pattern("adi"), "*.[aA][dD][iI]");
  // A digit has no case, so 3 stays bare.
  EXPECT_EQ(zuv::shell::native::any_case_pattern("mp3"), "*.[mM][pP]3");
  // In brackets the star matches only a literal star, not any text.
  EXPECT_EQ(zuv::shell::native::any_case_pattern("a*"), "*.[aA][*]");
}
