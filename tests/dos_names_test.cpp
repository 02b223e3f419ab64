// The built program in folders where a DOS program wrote the score sheet or the bulletin under
// a name in another case: which file it reads and writes, and when it refuses to guess.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/bytes.h"
#include "support/program.h"

namespace vortalix::testing {
namespace {

using vortalix::testing::PrintTo;

using Files = std::map<std::string, std::string>;

// Each case runs the built program in a folder of its own and compares its output, its exit status
// and the files it leaves. The case's files and directories are put in place before the run, and
// the folder is listed once afterwards. That listing is compared with the expected one in both
// directions, so a changed, lost or extra file fails the case. Names that differ only in case must
// be able to stand side by side, so the tests need a file system that tells upper and lower case
// apart.
const std::string sheet = example("score.txt");
// The bytes a successful run must leave. Finding them under SCORE.ANS shows that the file there
// was taken over, under score.ans that the exact name was used or created.
const std::string golden = example("score.ans");
// A sheet that would fail at once, so that reading it instead of the right one shows.
const std::string wrong_sheet = "wrong sheet\r\n";

// One folder before and after a run. The expected exit status is not stored but derived from
// output, so a case that expects a failure must give its message.
struct DosNameCase {
  const char* name;
  Files before;
  // Made as directories before the run. They are not repeated in after, because the listing leaves
  // directories out.
  std::vector<std::string> directories;
  // Empty for a run that succeeds with status 0; any other text goes with status 1.
  std::string output;
  Files after;  // every regular file of the folder afterwards, with its bytes
};

class DosNameTest : public ::testing::TestWithParam<DosNameCase> {};

Files regular_files(const Folder& folder) {
  Files files;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
    if (!entry.is_regular_file()) continue;
    const std::string name = entry.path().filename().string();
    // A file that cannot be read keeps its entry with a marker text, so it shows as wrong bytes
    // and not as a lost file.
    files[name] = folder.read(name).value_or("(unreadable)");
  }
  return files;
}

TEST_P(DosNameTest, UsesTheExactNameOrItsOneCaseVariant) {
  const DosNameCase& c = GetParam();
  Folder folder;
  for (const auto& [name, bytes] : c.before) folder.write(name, bytes);
  for (const std::string& name : c.directories) {
    // Without the directory the case would test an ordinary absent name, so the test stops here.
    ASSERT_EQ(::mkdir(folder.path_of(name).c_str(), 0755), 0);
  }
  const Outcome outcome = run_program(folder);
  EXPECT_BYTES(c.output, outcome.output);
  EXPECT_BYTES("", outcome.errors);
  // Both bulletin cases with two spellings show the rule: one exact match beside a variant expects
  // "" and 0, two variants alone expect a message and 1.
  EXPECT_EQ(outcome.exit_status, c.output.empty() ? 0 : 1);
  const Files after = regular_files(folder);
  for (const auto& [name, bytes] : c.after) {
    // Stops the test when the name is absent, since at() below would throw.
    ASSERT_EQ(after.count(name), 1u) << name << " is missing";
    EXPECT_BYTES(bytes, after.at(name)) << name;
  }
  // The other direction: if SCORE.ANS were taken over and a score.ans also created, the loop above
  // would pass and only this one would notice.
  for (const auto& [name, bytes] : after) EXPECT_EQ(c.after.count(name), 1u) << name << " is new";
}

INSTANTIATE_TEST_SUITE_P(
    Folders, DosNameTest,
    ::testing::Values(
        DosNameCase{"UpperCaseSheetIsReadAndLowerCaseBulletinCreated",
                    {{"SCORE.TXT", sheet}},
                    {},
                    "",
                    {{"SCORE.TXT", sheet}, {"score.ans", golden}}},
        DosNameCase{"TwoCaseVariantsOfTheSheetAreNotGuessedBetween",
                    {{"SCORE.TXT", sheet}, {"Score.Txt", sheet}},
                    {},
                    report_line("File not found", site::open_score_sheet),
                    {{"SCORE.TXT", sheet}, {"Score.Txt", sheet}}},
        DosNameCase{"TheExactSheetWinsOverAnUpperCaseOne",
                    {{"score.txt", sheet}, {"SCORE.TXT", wrong_sheet}},
                    {},
                    "",
                    {{"score.txt", sheet}, {"SCORE.TXT", wrong_sheet}, {"score.ans", golden}}},
        DosNameCase{"TheExactSheetWinsOverSeveralVariants",
                    {{"score.txt", sheet}, {"SCORE.TXT", wrong_sheet}, {"Score.txt", wrong_sheet}},
                    {},
                    "",
                    {{"score.txt", sheet},
                     {"SCORE.TXT", wrong_sheet},
                     {"Score.txt", wrong_sheet},
                     {"score.ans", golden}}},
        DosNameCase{"AnUpperCaseBulletinIsTakenOver",
                    {{"score.txt", sheet}, {"SCORE.ANS", std::string(5000, '#')}},
                    {},
                    "",
                    {{"score.txt", sheet}, {"SCORE.ANS", golden}}},
        DosNameCase{"UpperCaseSheetAndBulletin",
                    {{"SCORE.TXT", sheet}, {"SCORE.ANS", "yesterday"}},
                    {},
                    "",
                    {{"SCORE.TXT", sheet}, {"SCORE.ANS", golden}}},
        DosNameCase{"TheExactBulletinWinsOverAnUpperCaseOne",
                    {{"score.txt", sheet}, {"score.ans", "old"}, {"SCORE.ANS", "other"}},
                    {},
                    "",
                    {{"score.txt", sheet}, {"score.ans", golden}, {"SCORE.ANS", "other"}}},
        DosNameCase{"TwoCaseVariantsOfTheBulletinAreNotGuessedBetween",
                    {{"score.txt", sheet}, {"SCORE.ANS", "one"}, {"Score.Ans", "two"}},
                    {},
                    report_line("File not found", site::open_bulletin),
                    {{"score.txt", sheet}, {"SCORE.ANS", "one"}, {"Score.Ans", "two"}}},
        DosNameCase{"AMissingSheetLeavesAnUpperCaseBulletinUntouched",
                    {{"SCORE.ANS", "yesterday"}},
                    {},
                    report_line("File not found", site::open_score_sheet),
                    {{"SCORE.ANS", "yesterday"}}},
        DosNameCase{"OtherNamesAreNoVariants",
                    {{"SCORE.TX", sheet}, {"score.txt.bak", sheet}, {"SCORE.ANS.BAK", "old"}},
                    {},
                    report_line("File not found", site::open_score_sheet),
                    {{"SCORE.TX", sheet}, {"score.txt.bak", sheet}, {"SCORE.ANS.BAK", "old"}}},
        DosNameCase{"AnUpperCaseSheetThatIsADirectoryIsRefused",
                    {{"score.ans", "yesterday"}},
                    {"SCORE.TXT"},
                    report_line("Path/File access error", site::open_score_sheet),
                    {{"score.ans", "yesterday"}}},
        DosNameCase{"AnUpperCaseBulletinThatIsADirectoryIsRefused",
                    {{"score.txt", sheet}},
                    {"SCORE.ANS"},
                    report_line("Path/File access error", site::open_bulletin),
                    {{"score.txt", sheet}}}),
    CaseName{});

}  // namespace
}  // namespace vortalix::testing
