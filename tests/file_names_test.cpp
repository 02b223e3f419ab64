// Names written by DOS programs: which file the reader and the writer open when the folder holds
// the name in another case, over the fake host.
#include "textio/file_names.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "convert/call_sites.h"
#include "support/bytes.h"
#include "support/fake_host.h"
#include "support/fake_host_test.h"
#include "support/raised.h"
#include "textio/line_reader.h"
#include "textio/line_writer.h"
#include "textio/open_files.h"

namespace vortalix {
namespace {

using vortalix::testing::PrintTo;

using fake::Call;
using host::HostFault;

// Any site will do: the failures must name the one the caller gives.
constexpr CallSite here = site::open_score_sheet;

// Opens files through LineReader and LineWriter on the fake host's folder and checks which file
// was used or which error was raised. The table tests share one case type: the folder and a
// possible look-up fault are set up first, the opening runs inside raised_number, and then the
// host's call counts, names and bytes are checked. The remaining tests cover directories, a file
// already open under another spelling, and links. There the reader and the writer are given the
// same OpenFiles, so that a file held by one can be refused to the other.
struct LookUpCase {
  const char* name;
  std::vector<std::string> entries;  // the folder's files
  // Planned for the first look through the folder; with nullopt the look-up works normally.
  std::optional<HostFault> look_up_fault;
  bool looked_up;      // whether the folder had to be looked through
  std::string opened;  // the file used, when the opening succeeds
  int error = 0;       // the number raised, when it fails
};

// Each file of the folder holds its own name, so a read shows which one was opened.
void fill_folder(const LookUpCase& c, const std::string& prefix) {
  // The prefix sets old content apart from what a test writes: the reader's tests pass an empty
  // one, the writer's tests "old ".
  for (const std::string& entry : c.entries) fake::host().files[entry].bytes = prefix + entry;
  if (c.look_up_fault) {
    // The 1 picks the first call of this kind. The fault has to be planned before the opening,
    // which makes that call.
    fake::host().faults.push_back({Call::find_case_variants, 1, *c.look_up_fault});
  }
}

// Gives the names as a set, so two folders compare without regard to order. Take it before
// indexing the host's files with a name that may be absent, because operator[] would add that
// name.
std::set<std::string> names_in_folder() {
  std::set<std::string> names;
  for (const auto& [name, file] : fake::host().files) names.insert(name);
  return names;
}

class ScoreSheetNameTest : public testing::FakeHostTestWithParam<LookUpCase> {};

// The opened file is recognised by its content: with only SCORE.TXT in the folder its bytes are
// "SCORE.TXT", so that is the line the reader must return after being asked for score.txt.
TEST_P(ScoreSheetNameTest, OpensTheExactNameOrItsOneCaseVariant) {
  const LookUpCase& c = GetParam();
  fill_folder(c, "");
  OpenFiles open_files;
  LineReader reader(open_files);
  // Yields nullopt when nothing is raised, which is why an error of 0 in the table is handled
  // apart from the real numbers.
  const auto failure = testing::raised_number([&] { return reader.open_input("score.txt", here); });
  // An exact match must not cost a look through the folder: with score.txt beside two variants the
  // count stays 0.
  EXPECT_EQ(fake::host().count(Call::find_case_variants), c.looked_up ? 1 : 0);
  if (c.error != 0) {
    EXPECT_EQ(failure, c.error);
    // An opening that fails must not keep a handle, even when it failed after the look-up.
    EXPECT_EQ(fake::host().open_handles(), 0);
    return;
  }
  ASSERT_EQ(failure, std::nullopt);
  EXPECT_EQ(testing::next_line(reader, here), c.opened) << "the bytes of the file opened";
  // A successful opening also has to enter the file in open_files, under the identity the reader
  // reports.
  EXPECT_TRUE(open_files.holds(reader.identity()));
}

// Cases that expect an error leave the opened name empty; the test returns before it would be
// used.
INSTANTIATE_TEST_SUITE_P(
    Folders, ScoreSheetNameTest,
    ::testing::Values(LookUpCase{"ExactNameOnly", {"score.txt"}, std::nullopt, false, "score.txt"},
                      LookUpCase{"ExactNameBesideCaseVariants",
                                 {"SCORE.TXT", "Score.Txt", "score.txt"},
                                 std::nullopt,
                                 false,
                                 "score.txt"},
                      LookUpCase{
                          "OneUpperCaseVariant", {"SCORE.TXT"}, std::nullopt, true, "SCORE.TXT"},
                      LookUpCase{"OneMixedCaseVariantAmongOtherFiles",
                                 {"score.ans", "sCoRe.TxT", "score.txt.bak", "SCORE.TX"},
                                 std::nullopt,
                                 true,
                                 "sCoRe.TxT"},
                      LookUpCase{"SeveralVariantsAndNoExactName",
                                 {"SCORE.TXT", "Score.Txt"},
                                 std::nullopt,
                                 true,
                                 "",
                                 error::file_not_found},
                      LookUpCase{"NoVariant",
                                 {"score.ans", "score.txt.bak", "SCORE.TX"},
                                 std::nullopt,
                                 true,
                                 "",
                                 error::file_not_found},
                      // A folder that may not be listed leaves the exact name's own outcome; any
                      // other failure to look may hide the file, and is the open's failure.
                      LookUpCase{"FolderThatMayNotBeListed",
                                 {"SCORE.TXT"},
                                 HostFault::refused,
                                 true,
                                 "",
                                 error::file_not_found},
                      LookUpCase{"FolderThatCannotBeReadForAnIoError",
                                 {"SCORE.TXT"},
                                 HostFault::io_error,
                                 true,
                                 "",
                                 error::device_io_error},
                      LookUpCase{"FolderThatCannotBeOpenedForWantOfAHandle",
                                 {"SCORE.TXT"},
                                 HostFault::no_handles,
                                 true,
                                 "",
                                 error::too_many_files},
                      LookUpCase{"FolderThatCannotBeReadForWantOfMemory",
                                 {"SCORE.TXT"},
                                 HostFault::no_memory,
                                 true,
                                 "",
                                 error::out_of_memory}),
    testing::CaseName{});

class BulletinNameTest : public testing::FakeHostTestWithParam<LookUpCase> {};

// Success is judged by what the folder holds after one line is written and the file closed. The
// same checks cover a bulletin taken over, one newly created, and an error that must leave
// everything as it was.
TEST_P(BulletinNameTest, TakesOverTheExactNameOrItsOneCaseVariantOrCreatesIt) {
  const LookUpCase& c = GetParam();
  fill_folder(c, "old ");
  OpenFiles open_files;
  LineWriter writer(open_files);
  const auto failure =
      testing::raised_number([&] { return writer.open_output("score.ans", here); });
  EXPECT_EQ(fake::host().count(Call::find_case_variants), c.looked_up ? 1 : 0);
  // Writing needs an open file, so it is skipped after an error. The close has to come before the
  // bytes are checked, as lines may wait in the writer until then.
  if (failure == std::nullopt) {
    EXPECT_FALSE(writer.write_line("new", here));
    EXPECT_FALSE(writer.close(here));
  }
  // The table's 0 is turned into nullopt, because an optional holding 0 would not equal an empty
  // one.
  EXPECT_EQ(failure, c.error == 0 ? std::nullopt : std::optional<int>(c.error));

  std::set<std::string> expected_names(c.entries.begin(), c.entries.end());
  // Inserting a name already in the set changes nothing. SCORE.ANS taken over leaves two names of
  // two, while a new score.ans beside score.txt and score.ans.bak makes three.
  if (c.error == 0) expected_names.insert(c.opened);
  EXPECT_EQ(names_in_folder(), expected_names) << "no other file is created";
  for (const std::string& entry : c.entries) {
    // The file used must hold the new line alone: "new" and its line end are 5 bytes, "old
    // SCORE.ANS" is 13, so an old file not cut would show its tail. After an error opened is empty
    // and matches no entry, so every file must keep its old bytes.
    const std::string expected = entry == c.opened ? "new\r\n" : "old " + entry;
    EXPECT_BYTES(expected, fake::host().files[entry].bytes) << entry;
  }
  // The set is larger than the entries only when a file was created, and the loop above visits the
  // entries alone.
  if (c.error == 0 && expected_names.size() > c.entries.size()) {
    EXPECT_BYTES("new\r\n", fake::host().files[c.opened].bytes);
  }
}

// A refused look-up counts as finding no variant, so score.ans is created and SCORE.ANS keeps its
// bytes. The other faults raise their own error and create nothing, since a variant might be there
// unseen.
INSTANTIATE_TEST_SUITE_P(
    Folders, BulletinNameTest,
    ::testing::Values(LookUpCase{"ExactNameOnly", {"score.ans"}, std::nullopt, false, "score.ans"},
                      LookUpCase{"ExactNameBesideCaseVariants",
                                 {"SCORE.ANS", "Score.Ans", "score.ans"},
                                 std::nullopt,
                                 false,
                                 "score.ans"},
                      LookUpCase{"OneUpperCaseVariantIsTakenOver",
                                 {"SCORE.ANS", "score.txt"},
                                 std::nullopt,
                                 true,
                                 "SCORE.ANS"},
                      LookUpCase{"SeveralVariantsAndNoExactName",
                                 {"SCORE.ANS", "Score.Ans"},
                                 std::nullopt,
                                 true,
                                 "",
                                 error::file_not_found},
                      LookUpCase{"NoVariantCreatesTheExactName",
                                 {"score.txt", "score.ans.bak"},
                                 std::nullopt,
                                 true,
                                 "score.ans"},
                      LookUpCase{"FolderThatMayNotBeListedCreatesTheExactName",
                                 {"SCORE.ANS"},
                                 HostFault::refused,
                                 true,
                                 "score.ans"},
                      LookUpCase{"FolderThatCannotBeReadCreatesNothing",
                                 {"SCORE.ANS"},
                                 HostFault::io_error,
                                 true,
                                 "",
                                 error::device_io_error},
                      LookUpCase{"FolderThatCannotBeOpenedCreatesNothing",
                                 {"SCORE.ANS"},
                                 HostFault::no_handles,
                                 true,
                                 "",
                                 error::too_many_files}),
    testing::CaseName{});

using CaseVariantTest = testing::FakeHostTest;

// The single variant is chosen by name although it is a directory, and opening it then fails. The
// error is therefore an access error and not a file that was not found.
TEST_F(CaseVariantTest, AVariantThatIsADirectoryIsRefusedAsTheExactNameWouldBe) {
  fake::host().files["SCORE.ANS"].directory = true;
  fake::host().files["SCORE.TXT"].directory = true;
  OpenFiles open_files;
  LineReader reader(open_files);
  LineWriter writer(open_files);
  EXPECT_EQ(testing::raised_number([&] { return reader.open_input("score.txt", here); }),
            error::path_file_access_error);
  EXPECT_EQ(testing::raised_number([&] { return writer.open_output("score.ans", here); }),
            error::path_file_access_error);
  // Passing over the directory as if no variant existed would have created score.ans beside it.
  EXPECT_EQ(fake::host().count(Call::create_file), 0);
}

// The reader holds SCORE.ANS after asking for score.ans. The writer then tries both spellings, and
// both must lead to the same open file and be refused.
TEST_F(CaseVariantTest, AFileAlreadyOpenUnderItsCaseVariantIsRefused) {
  fake::host().files["SCORE.ANS"].bytes = "A\r\n";
  OpenFiles open_files;
  LineReader reader(open_files);
  EXPECT_FALSE(reader.open_input("score.ans", here));
  ASSERT_EQ(testing::next_line(reader, here), "A");

  LineWriter writer(open_files);
  EXPECT_EQ(testing::raised_number([&] { return writer.open_output("score.ans", here); }),
            error::file_already_open);
  EXPECT_EQ(testing::raised_number([&] { return writer.open_output("SCORE.ANS", here); }),
            error::file_already_open);
  EXPECT_EQ(fake::host().count(Call::create_file), 0);
  // The refusal has to come before the file is cut, or the reader would lose the content it is
  // still reading.
  EXPECT_EQ(fake::host().count(Call::truncate_file), 0);
  EXPECT_BYTES("A\r\n", fake::host().files["SCORE.ANS"].bytes);
  EXPECT_EQ(fake::host().open_handles(), 1) << "only the reader's file is open";

  EXPECT_FALSE(reader.close_input(here));
  // The same request succeeds once the reader has closed, so the refusal hung on the open file
  // alone, and the writer can be used again after failed openings.
  EXPECT_FALSE(writer.open_output("score.ans", here));
  EXPECT_FALSE(writer.write_line("B", here));
  EXPECT_FALSE(writer.close(here));
  // The line lands in the variant, not in a new score.ans.
  EXPECT_BYTES("B\r\n", fake::host().files["SCORE.ANS"].bytes);
}

// A link makes two names of one file: opened for writing while it is read, it would be emptied
// under the reader. A link to a missing file is followed, and the file it names is created.
struct LinkCase {
  const char* name;
  // The name that the link score.ans points to.
  std::string link_to;
  // When false, nothing is put under link_to, and the opening has to create it.
  bool target_exists;
  int error;            // the number raised, 0 when the bulletin opens
  std::string written;  // the file the bulletin's lines reach, when it opens
};

class LinkTest : public testing::FakeHostTestWithParam<LinkCase> {};

// The reader opens the sheet first and keeps it open while the writer opens the link. Whether the
// writer is refused or goes on to write elsewhere, the sheet must still be readable and unchanged.
TEST_P(LinkTest, ABulletinLinkedToTheScoreSheetIsRefusedOthersAreFollowed) {
  const LinkCase& c = GetParam();
  fake::host().files["score.txt"].bytes = "sheet\r\n";
  fake::host().files["score.ans"].link_to = c.link_to;
  // The score sheet already has its bytes from above; filling the target again would overwrite
  // them.
  if (c.target_exists && c.link_to != "score.txt") {
    // At 30 bytes against the 5 of the new line, any part left over would show.
    fake::host().files[c.link_to].bytes = "an older and longer bulletin\r\n";
  }
  OpenFiles open_files;
  LineReader reader(open_files);
  LineWriter writer(open_files);
  // Must succeed before the writer's attempt, since only an open sheet can cause the refusal.
  ASSERT_FALSE(reader.open_input("score.txt", here));
  EXPECT_EQ(testing::raised_number([&] { return writer.open_output("score.ans", here); }),
            c.error == 0 ? std::nullopt : std::optional<int>(c.error));
  if (c.error == 0) {
    EXPECT_FALSE(writer.write_line("new", here));
    EXPECT_FALSE(writer.close(here));
    EXPECT_BYTES("new\r\n", fake::host().files[c.written].bytes);
  }
  // Read only now, after the writer's opening, so that a sheet emptied through the link could be
  // noticed.
  EXPECT_EQ(testing::next_line(reader, here), "sheet");
  EXPECT_BYTES("sheet\r\n", fake::host().files["score.txt"].bytes);
  EXPECT_FALSE(reader.close_input(here));
  // The writer has closed its file or was refused one, so after the reader's close no handle may
  // remain.
  EXPECT_EQ(fake::host().open_handles(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Links, LinkTest,
    ::testing::Values(LinkCase{"ToTheScoreSheet", "score.txt", true, error::file_already_open, ""},
                      LinkCase{"ToAnotherFile", "elsewhere.ans", true, 0, "elsewhere.ans"},
                      LinkCase{"ToAMissingFile", "gone.ans", false, 0, "gone.ans"}),
    testing::CaseName{});

}  // namespace
}  // namespace vortalix
