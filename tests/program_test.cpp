// The built program, run in temporary folders: complete runs, the line plan's branches, short
// and malformed score sheets, and real refusals and faults of the file system.
#include "support/program.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/bytes.h"

namespace vortalix::testing {
namespace {

using vortalix::testing::PrintTo;

using Lines = std::vector<std::string>;

Lines split_lines(const std::string& text) {
  Lines lines;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find("\r\n", start);
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

std::string joined(const Lines& lines, std::size_t count = SIZE_MAX) {
  std::string text;
  for (std::size_t i = 0; i < lines.size() && i < count; ++i) text += lines[i] + "\r\n";
  return text;
}

std::string report(std::string_view message, std::string_view address) {
  return "\r\n" + std::string(message) + " in module VORTALIX at address " + std::string(address) +
         "\r\n";
}

class ProgramTest : public ::testing::Test {
 protected:
  const Lines sheet = split_lines(example("score.txt"));
  const Lines golden = split_lines(example("score.ans"));
  Folder folder;
};

TEST_F(ProgramTest, ConvertsTheSampleIntoTheGoldenBulletin) {
  folder.write("score.txt", example("score.txt"));
  const Outcome outcome = run_program(folder);
  EXPECT_EQ(outcome.exit_status, 0);
  EXPECT_BYTES("", outcome.output);
  EXPECT_BYTES("", outcome.errors);
  EXPECT_BYTES(example("score.ans"), folder.read("score.ans").value_or("(none)"));
}

TEST_F(ProgramTest, ReplacesAnOldLongerBulletinWhole) {
  folder.write("score.txt", example("score.txt"));
  folder.write("score.ans", std::string(10000, '#'));
  EXPECT_EQ(run_program(folder).exit_status, 0);
  EXPECT_BYTES(example("score.ans"), folder.read("score.ans").value_or("(none)"));
}

// The line plan: how the closing lines are chosen, and where a short score sheet stops.
struct PlanCase {
  const char* name;
  std::string sheet;
  std::string bulletin;
  std::string output;
};

class LinePlanTest : public ::testing::TestWithParam<PlanCase> {};

TEST_P(LinePlanTest, WritesOneBulletinLineForEachLineRead) {
  const PlanCase& c = GetParam();
  Folder folder;
  folder.write("score.txt", c.sheet);
  const Outcome outcome = run_program(folder);
  EXPECT_BYTES(c.output, outcome.output);
  EXPECT_EQ(outcome.exit_status, c.output.empty() ? 0 : 1);
  EXPECT_BYTES(c.bulletin, folder.read("score.ans").value_or("(none)"));
}

const Lines sample = split_lines(example("score.txt"));
const Lines sample_bulletin = split_lines(example("score.ans"));

// The sample's first 18 lines, then the given closing lines.
std::string sheet_ending(const Lines& closing) {
  Lines lines(sample.begin(), sample.begin() + 18);
  lines.insert(lines.end(), closing.begin(), closing.end());
  return joined(lines);
}

std::string bulletin_ending(const Lines& closing) {
  Lines lines(sample_bulletin.begin(), sample_bulletin.begin() + 18);
  lines.insert(lines.end(), closing.begin(), closing.end());
  return joined(lines);
}

INSTANTIATE_TEST_SUITE_P(
    Sheets, LinePlanTest,
    ::testing::Values(
        PlanCase{
            "Line19WithoutAColonClosesAfter19Lines",
            sheet_ending({"Thanks for playing, see you next season!", "never read: 1"}),
            bulletin_ending({"    \x1b[35mThanks for playing, see \x1b[5;37myou nex\x1b[0;1;35m"
                             "\x1b[35m playing, see you next season!"}),
            ""},
        PlanCase{"Line19IsSplitAtItsLastColon", sheet_ending({"Reset: at 23:59", "No colon"}),
                 bulletin_ending({"\x1b[31mReset: at 23:\x1b[37m59", "\x1b[35m\x1b[36mNo colon"}),
                 ""},
        PlanCase{"Line20WithZeroInColumn27Blinks",
                 sheet_ending({"Days: 3", "Champions crowned so far: 0 (first season)"}),
                 bulletin_ending({"\x1b[31mDays:\x1b[37m 3",
                                  "       \x1b[35mChampions crowned so far\x1b[5;37m: 0 (fi"
                                  "\x1b[0;1;35m\x1b[35mowned so far: 0 (first season)"}),
                 ""},
        PlanCase{"Line20ShorterThan27IsSplitAtItsFirstColon",
                 sheet_ending({"Days: 3", "Sysop: Morwen: 0"}),
                 bulletin_ending({"\x1b[31mDays:\x1b[37m 3", "\x1b[35mSysop:\x1b[36m Morwen: 0"}),
                 ""},
        PlanCase{"LinesAfterTheLastOneReadAreIgnored",
                 example("score.txt") + "line 21\r\nline 22\r\n\x1a garbage", example("score.ans"),
                 ""},
        PlanCase{"A19LineSheetWhoseLine19HoldsAColonLacksLine20", joined(sample, 19),
                 joined(sample_bulletin, 19), report("Input past end of file", "0001:0070")},
        PlanCase{"AnEmptySheetLeavesAnEmptyBulletin", "", "",
                 report("Input past end of file", "0001:0020")},
        PlanCase{"ASheetEndingInTheRowsStopsThere", joined(sample, 7), joined(sample_bulletin, 7),
                 report("Input past end of file", "0001:0040")},
        PlanCase{"ASheetWithLfLineEndsIsOneLine", "Title\nsecond\nthird\n",
                 "\x1b[40m\x1b[2J\x1b[8C\x1b[0;1;33mcond\nthird\n\x1b[37m\x1b[33m\x1b[35m\x1b[33m"
                 "\x1b[35md\nthird\n\r\n",
                 report("Input past end of file", "0001:0028")},
        PlanCase{"CtrlZEndsTheSheet", joined(sample, 12) + "\x1a" + joined(sample),
                 joined(sample_bulletin, 12), report("Input past end of file", "0001:0040")}),
    CaseName{});

// A malformed record line or a line too long to colour stops the run at its layout, leaving
// the lines before it.
struct LayoutFailureCase {
  const char* name;
  std::size_t line;  // 1-based
  std::string text;
  std::string output;
};

class LayoutFailureTest : public ::testing::TestWithParam<LayoutFailureCase> {};

TEST_P(LayoutFailureTest, ReportsAndKeepsTheLinesBefore) {
  const LayoutFailureCase& c = GetParam();
  Lines lines = sample;
  lines[c.line - 1] = c.text;
  Folder folder;
  folder.write("score.txt", joined(lines));
  const Outcome outcome = run_program(folder);
  EXPECT_BYTES(c.output, outcome.output);
  EXPECT_EQ(outcome.exit_status, 1);
  EXPECT_BYTES(joined(sample_bulletin, c.line - 1), folder.read("score.ans").value_or("(none)"));
}

INSTANTIATE_TEST_SUITE_P(
    Sheets, LayoutFailureTest,
    ::testing::Values(
        LayoutFailureCase{"BlankLine16", 16, "", report("Illegal function call", "0001:0150")},
        LayoutFailureCase{"Line16OfSpaces", 16, "          ",
                          report("Illegal function call", "0001:0150")},
        LayoutFailureCase{"Line16WithOneSpace", 16, "Slayer: Grimnar",
                          report("Illegal function call", "0001:0152")},
        LayoutFailureCase{"Line17WithoutP", 17, "Greatest haul: Vexa Nightshade with 9,870 gold",
                          report("Illegal function call", "0001:0164")},
        LayoutFailureCase{"Line4TooLongToColour", 4, std::string(32763, '='),
                          report("Illegal function call", "0001:0121")},
        LayoutFailureCase{"Line2TooLongToRead", 2, std::string(32768, '.'),
                          report("Out of string space", "0001:0028")}),
    CaseName{});

// Score sheets and bulletins the file system refuses: the report, and the bulletin left behind
// (nothing when there is none).
struct RefusalCase {
  const char* name;
  std::function<void(const Folder&)> set_up;
  bool unprivileged;
  std::string output;
  std::optional<std::string> bulletin;
};

class RefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(RefusalTest, ReportsAndLeavesTheBulletinAsItWas) {
  const RefusalCase& c = GetParam();
  Folder folder;
  c.set_up(folder);
  RunOptions options;
  options.unprivileged = c.unprivileged;
  const Outcome outcome = run_program(folder, options);
  ::chmod(folder.path().c_str(), 0777);
  EXPECT_BYTES(c.output, outcome.output);
  EXPECT_EQ(outcome.exit_status, 1);
  EXPECT_EQ(folder.read("score.ans"), c.bulletin);
}

void make_directory(const Folder& folder, const char* name) {
  ASSERT_EQ(::mkdir(folder.path_of(name).c_str(), 0755), 0);
}

INSTANTIATE_TEST_SUITE_P(
    FileSystem, RefusalTest,
    ::testing::Values(
        RefusalCase{"MissingScoreSheetLeavesTheOldBulletin",
                    [](const Folder& f) { f.write("score.ans", "yesterday"); }, false,
                    report("File not found", "0001:0010"), "yesterday"},
        RefusalCase{"MissingScoreSheetCreatesNoBulletin", [](const Folder&) {}, false,
                    report("File not found", "0001:0010"), std::nullopt},
        RefusalCase{"ScoreSheetThatIsADirectory",
                    [](const Folder& f) {
                      make_directory(f, "score.txt");
                      f.write("score.ans", "yesterday");
                    },
                    false, report("Path/File access error", "0001:0010"), "yesterday"},
        RefusalCase{"UnreadableScoreSheet",
                    [](const Folder& f) {
                      f.write("score.txt", example("score.txt"));
                      ASSERT_EQ(::chmod(f.path_of("score.txt").c_str(), 0200), 0);
                    },
                    true, report("Path/File access error", "0001:0010"), std::nullopt},
        RefusalCase{"BulletinThatIsADirectory",
                    [](const Folder& f) {
                      f.write("score.txt", example("score.txt"));
                      make_directory(f, "score.ans");
                    },
                    false, report("Path/File access error", "0001:0014"), std::nullopt},
        RefusalCase{"ReadOnlyBulletin",
                    [](const Folder& f) {
                      f.write("score.txt", example("score.txt"));
                      f.write("score.ans", "yesterday");
                      ASSERT_EQ(::chmod(f.path_of("score.ans").c_str(), 0444), 0);
                    },
                    true, report("Path/File access error", "0001:0014"), "yesterday"},
        RefusalCase{"FolderWhereNoFileMayBeCreated",
                    [](const Folder& f) {
                      f.write("score.txt", example("score.txt"));
                      ASSERT_EQ(::chmod(f.path().c_str(), 0555), 0);
                    },
                    true, report("Path/File access error", "0001:0014"), std::nullopt}),
    CaseName{});

// A file-size limit makes the host take only part of a block, as a full disk does.
struct LimitCase {
  const char* name;
  rlim_t limit;
  std::string address;
};

class FileSizeLimitTest : public ::testing::TestWithParam<LimitCase> {};

TEST_P(FileSizeLimitTest, IsDiskFullAndKeepsExactlyTheBytesTaken) {
  Folder folder;
  folder.write("score.txt", example("score.txt"));
  RunOptions options;
  options.file_size_limit = GetParam().limit;
  const Outcome outcome = run_program(folder, options);
  EXPECT_BYTES(report("Disk full", GetParam().address), outcome.output);
  EXPECT_EQ(outcome.exit_status, 1);
  EXPECT_BYTES(example("score.ans").substr(0, GetParam().limit),
               folder.read("score.ans").value_or("(none)"));
}

INSTANTIATE_TEST_SUITE_P(Limits, FileSizeLimitTest,
                         ::testing::Values(LimitCase{"InsideTheSecondBlock", 700, "0001:0044"},
                                           LimitCase{"RightAfterTheSecondBlock", 1024, "0001:007C"},
                                           LimitCase{"BeforeTheFirstBlock", 0, "0001:0044"}),
                         CaseName{});

TEST_F(ProgramTest, AnEndlessLineFailsAtOnce) {
  // A score sheet that never ends: the program must give up as soon as the first line passes
  // 32767 bytes, not read on.
  ASSERT_EQ(::mkfifo(folder.path_of("score.txt").c_str(), 0666), 0);
  ::signal(SIGPIPE, SIG_IGN);
  std::size_t fed = 0;
  std::thread feeder([&] {
    const int pipe = ::open(folder.path_of("score.txt").c_str(), O_WRONLY);
    const std::string chunk(4096, 'x');
    while (::write(pipe, chunk.data(), chunk.size()) > 0) fed += chunk.size();
    ::close(pipe);
  });
  const Outcome outcome = run_program(folder);
  feeder.join();
  EXPECT_BYTES(report("Out of string space", "0001:0020"), outcome.output);
  EXPECT_EQ(outcome.exit_status, 1);
  EXPECT_BYTES("", folder.read("score.ans").value_or("(none)"));
  EXPECT_LT(fed, std::size_t{1} << 20) << "the program stopped reading";
}

}  // namespace
}  // namespace vortalix::testing
