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
#include "support/line_sites.h"

namespace vortalix::testing {
namespace {

using vortalix::testing::PrintTo;

using Lines = std::vector<std::string>;

// Each element keeps its CR LF, as the replacement line in LayoutFailureTest must too. Expected
// bulletins are cut from sample_bulletin by line count, which works because line n of the sheet
// becomes line n of the bulletin.
const Lines sample = lines_of(example("score.txt"));
const Lines sample_bulletin = lines_of(example("score.ans"));

class ProgramTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture object for each test, so no test sees another's files.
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
  // The filler has to be longer than the golden bulletin. Were the old file written over without
  // being cut, its tail of '#' would remain and the comparison would fail.
  folder.write("score.ans", std::string(10000, '#'));
  EXPECT_EQ(run_program(folder).exit_status, 0);
  EXPECT_BYTES(example("score.ans"), folder.read("score.ans").value_or("(none)"));
}

// The line plan: how the closing lines are chosen, and where a short score sheet stops.
struct PlanCase {
  const char* name;
  // Lines end at CR LF, not at a bare LF: "Title\nsecond\nthird\n" is one title of 19 characters,
  // and the next read already meets the end of the file.
  std::string sheet;
  // For a sheet that stops short, this holds the lines finished before the failing read; a sheet
  // of 7 lines still gives 7 bulletin lines.
  std::string bulletin;
  // Empty means the run must succeed: the test derives the expected exit status from it, 0 when
  // empty and 1 when there is a report.
  std::string output;
};

class LinePlanTest : public ::testing::TestWithParam<PlanCase> {};

TEST_P(LinePlanTest, WritesOneBulletinLineForEachLineRead) {
  const PlanCase& c = GetParam();
  Folder folder;
  // The sheet is written even when the case's text is empty. The file then exists with no bytes,
  // and the failure is one of reading the title, not of opening the sheet.
  folder.write("score.txt", c.sheet);
  const Outcome outcome = run_program(folder);
  EXPECT_BYTES(c.output, outcome.output);
  EXPECT_EQ(outcome.exit_status, c.output.empty() ? 0 : 1);
  EXPECT_BYTES(c.bulletin, folder.read("score.ans").value_or("(none)"));
}

// The sample's first 18 lines, then the given closing lines, each ended with CR LF.
std::string ending_with(const Lines& lines, std::initializer_list<std::string_view> closing) {
  std::string text = first_lines(lines, 18);
  for (const std::string_view line : closing) text += std::string(line) + "\r\n";
  return text;
}

std::string sheet_ending(std::initializer_list<std::string_view> closing) {
  return ending_with(sample, closing);
}

std::string bulletin_ending(std::initializer_list<std::string_view> closing) {
  return ending_with(sample_bulletin, closing);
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
        // Column 27 is the last one of a line of 27 characters: it still counts.
        PlanCase{"Line20Of27CharactersWithZeroInColumn27Blinks",
                 sheet_ending({"Days: 3", "Champions crowned so far: 0"}),
                 bulletin_ending({"\x1b[31mDays:\x1b[37m 3",
                                  "       \x1b[35mChampions crowned so far\x1b[5;37m: 0"
                                  "\x1b[0;1;35m\x1b[35mChampions crowned so far: 0"}),
                 ""},
        // One character short of column 27, a line ending in "0" is split as any other.
        PlanCase{"Line20Of26CharactersIsSplitAtItsFirstColon",
                 sheet_ending({"Days: 3", "Sysop: Morwen, seasons: 10"}),
                 bulletin_ending({"\x1b[31mDays:\x1b[37m 3",
                                  "\x1b[35mSysop:\x1b[36m Morwen, seasons: 10"}),
                 ""},
        PlanCase{"LinesAfterTheLastOneReadAreIgnored",
                 example("score.txt") + "line 21\r\nline 22\r\n\x1a garbage", example("score.ans"),
                 ""},
        PlanCase{"A19LineSheetWhoseLine19HoldsAColonLacksLine20", first_lines(sample, 19),
                 first_lines(sample_bulletin, 19),
                 report_line("Input past end of file", site::read_line_20)},
        PlanCase{"AnEmptySheetLeavesAnEmptyBulletin", "", "",
                 report_line("Input past end of file", site::read_title)},
        PlanCase{"ASheetEndingInTheRowsStopsThere", first_lines(sample, 7),
                 first_lines(sample_bulletin, 7),
                 report_line("Input past end of file", site::read_rank_row)},
        PlanCase{"ASheetWithLfLineEndsIsOneLine", "Title\nsecond\nthird\n",
                 "\x1b[40m\x1b[2J\x1b[8C\x1b[0;1;33mcond\nthird\n\x1b[37m\x1b[33m\x1b[35m\x1b[33m"
                 "\x1b[35md\nthird\n\r\n",
                 report_line("Input past end of file", site::read_line_2)},
        PlanCase{"CtrlZEndsTheSheet", first_lines(sample, 12) + "\x1a" + example("score.txt"),
                 first_lines(sample_bulletin, 12),
                 report_line("Input past end of file", site::read_rank_row)}),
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
  // A copy, because the sample is shared by the other tests. Only one line is replaced, so the
  // rest of the sheet cannot be the cause of the failure.
  Lines lines = sample;
  lines[c.line - 1] = c.text + "\r\n";
  Folder folder;
  folder.write("score.txt", first_lines(lines, lines.size()));
  const Outcome outcome = run_program(folder);
  EXPECT_BYTES(c.output, outcome.output);
  EXPECT_EQ(outcome.exit_status, 1);
  EXPECT_BYTES(first_lines(sample_bulletin, c.line - 1),
               folder.read("score.ans").value_or("(none)"));
}

INSTANTIATE_TEST_SUITE_P(
    Sheets, LayoutFailureTest,
    ::testing::Values(
        LayoutFailureCase{"BlankLine16", 16, "",
                          report_line("Illegal function call", site::step(site::record_with, 0))},
        LayoutFailureCase{"Line16OfSpaces", 16, "          ",
                          report_line("Illegal function call", site::step(site::record_with, 0))},
        LayoutFailureCase{"Line16WithOneSpace", 16, "Slayer: Grimnar",
                          report_line("Illegal function call", site::step(site::record_with, 2))},
        LayoutFailureCase{"Line17WithoutP", 17, "Greatest haul: Vexa Nightshade with 9,870 gold",
                          report_line("Illegal function call", site::step(site::record_with_p, 4))},
        LayoutFailureCase{"Line4TooLongToColour", 4, std::string(32763, '='),
                          report_line("Illegal function call", site::step(site::banner, 1))},
        LayoutFailureCase{"Line2TooLongToRead", 2, std::string(32768, '.'),
                          report_line("Out of string space", site::read_line_2)}),
    CaseName{});

// Score sheets and bulletins the file system refuses: the report, and the bulletin left behind
// (nothing when there is none).
struct RefusalCase {
  const char* name;
  std::function<void(const Folder&)> set_up;
  // Permission bits do not hold back root. Rows that rely on them ask for a run without
  // privileges, so that they mean the same when the tests themselves run as root.
  bool unprivileged;
  std::string output;
  // No value means that no bulletin can be read afterwards, which is different from an empty one.
  std::optional<std::string> bulletin;
};

class RefusalTest : public ::testing::TestWithParam<RefusalCase> {};

// The chmod after the run gives back the write permission that one row takes from the folder;
// without it, an ordinary user could not delete the files inside.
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
  // The optionals are compared directly, so a bulletin created where none should be fails even if
  // it is empty.
  EXPECT_EQ(folder.read("score.ans"), c.bulletin);
}

// ASSERT_EQ returns from the function it stands in, so the helper must return void. A failure ends
// only the helper, but still marks the test as failed.
void make_directory(const Folder& folder, const char* name) {
  ASSERT_EQ(::mkdir(folder.path_of(name).c_str(), 0755), 0);
}

// The rows also fix the order of the opens: the score sheet comes first, so when it is refused,
// yesterday's bulletin is still whole and no new one appears. Rows that refuse the bulletin need a
// good score sheet, or the run would never reach that open.
INSTANTIATE_TEST_SUITE_P(
    FileSystem, RefusalTest,
    ::testing::Values(
        RefusalCase{"MissingScoreSheetLeavesTheOldBulletin",
                    [](const Folder& f) { f.write("score.ans", "yesterday"); }, false,
                    report_line("File not found", site::open_score_sheet), "yesterday"},
        RefusalCase{"MissingScoreSheetCreatesNoBulletin", [](const Folder&) {}, false,
                    report_line("File not found", site::open_score_sheet), std::nullopt},
        RefusalCase{"ScoreSheetThatIsADirectory",
                    [](const Folder& f) {
                      // A directory cannot be read as a file by any user, so this row needs no
                      // unprivileged run.
                      make_directory(f, "score.txt");
                      f.write("score.ans", "yesterday");
                    },
                    false, report_line("Path/File access error", site::open_score_sheet),
                    "yesterday"},
        RefusalCase{"UnreadableScoreSheet",
                    [](const Folder& f) {
                      f.write("score.txt", example("score.txt"));
                      // Mode 0200 leaves only the owner's write bit, so the name is found but
                      // opening it for reading is refused.
                      ASSERT_EQ(::chmod(f.path_of("score.txt").c_str(), 0200), 0);
                    },
                    true, report_line("Path/File access error", site::open_score_sheet),
                    std::nullopt},
        RefusalCase{"BulletinThatIsADirectory",
                    [](const Folder& f) {
                      f.write("score.txt", example("score.txt"));
                      make_directory(f, "score.ans");
                    },
                    false, report_line("Path/File access error", site::open_bulletin),
                    std::nullopt},
        RefusalCase{"ReadOnlyBulletin",
                    [](const Folder& f) {
                      f.write("score.txt", example("score.txt"));
                      f.write("score.ans", "yesterday");
                      // Mode 0444 lets everyone read and nobody write. The old text must survive,
                      // which shows that the refusal comes before the file is cut to nothing.
                      ASSERT_EQ(::chmod(f.path_of("score.ans").c_str(), 0444), 0);
                    },
                    true, report_line("Path/File access error", site::open_bulletin), "yesterday"},
        RefusalCase{"FolderWhereNoFileMayBeCreated",
                    [](const Folder& f) {
                      f.write("score.txt", example("score.txt"));
                      // The sheet has to be written before this, since mode 0555 forbids new
                      // entries in the folder. Files already there can still be opened, so the run
                      // gets as far as creating the bulletin.
                      ASSERT_EQ(::chmod(f.path().c_str(), 0555), 0);
                    },
                    true, report_line("Path/File access error", site::open_bulletin),
                    std::nullopt}),
    CaseName{});

// A file-size limit makes the host take only part of a block, as a full disk does. Where the
// limit falls is counted in the writer's blocks, and the step that meets it is worked out from
// the sample bulletin's lines, so that a change of the sample moves the expectation with it.
struct LimitCase {
  const char* name;
  std::size_t block;   // from 1; 0 for the bulletin's last block, which goes out at the close
  // Counts the bytes of the block that still fit. It must be less than the block's length, or the
  // whole block would be taken and the failure would move on or vanish.
  std::size_t offset;  // within that block
};

class FileSizeLimitTest : public ::testing::TestWithParam<LimitCase> {};

TEST_P(FileSizeLimitTest, IsDiskFullAndKeepsExactlyTheBytesTaken) {
  const std::string golden = example("score.ans");
  const std::vector<std::string> lines = lines_of(golden);
  // Rounds up, so a last block that is only partly filled counts: one byte more than two full
  // blocks makes three, while exactly two full blocks stay two.
  const std::size_t last_block = (golden.size() + block_size - 1) / block_size;
  const std::size_t block = GetParam().block == 0 ? last_block : GetParam().block;
  ASSERT_LE(block, last_block) << "the sample bulletin has fewer blocks than the case needs";
  // Blocks count from 1, so the ones before the chosen block fit whole. Block 2 with offset 188
  // gives block_size + 188 bytes; block 3 with offset 0 gives 2 * block_size, and the third block
  // fails at its first byte.
  const std::size_t limit = (block - 1) * block_size + GetParam().offset;
  // Output is gathered into blocks, so the step reported is the one that sends the block, which
  // can come later than the step that produced the byte at the limit.
  const CallSite site = step_sending_block(lines, block);
  // A check on the expectation itself: the last block goes out at the close, so the step worked
  // out from the lines has to be the close as well.
  if (GetParam().block == 0) {
    ASSERT_EQ(site.offset, site::close_bulletin.offset);
  }

  Folder folder;
  folder.write("score.txt", example("score.txt"));
  RunOptions options;
  options.file_size_limit = limit;
  const Outcome outcome = run_program(folder, options);
  EXPECT_BYTES(report_line("Disk full", site), outcome.output) << "limit " << limit;
  EXPECT_EQ(outcome.exit_status, 1);
  // The part of the block that fitted stays in the file. With a limit of 0 the bulletin exists but
  // is empty, so "(none)" would be a failure here.
  EXPECT_BYTES(golden.substr(0, limit), folder.read("score.ans").value_or("(none)"));
}

// The last row needs a final block of more than 7 bytes; with a shorter one the bulletin would fit
// under the limit and no error would come.
INSTANTIATE_TEST_SUITE_P(Limits, FileSizeLimitTest,
                         ::testing::Values(LimitCase{"BeforeTheFirstBlock", 1, 0},
                                           LimitCase{"InsideTheSecondBlock", 2, 188},
                                           LimitCase{"RightAfterTheSecondBlock", 3, 0},
                                           LimitCase{"AtTheStartOfTheLastBlock", 0, 0},
                                           LimitCase{"InsideTheLastBlock", 0, 7}),
                         CaseName{});

TEST_F(ProgramTest, AnEndlessLineFailsAtOnce) {
  // A score sheet that never ends: the program must give up as soon as the first line passes
  // 32767 bytes, not read on.
  ASSERT_EQ(::mkfifo(folder.path_of("score.txt").c_str(), 0666), 0);
  // Written only by the feeder and read only after the join, so it needs no lock or atomic.
  std::size_t fed = 0;
  // The feeder needs a thread of its own, because opening a FIFO for writing waits until a reader
  // opens the other end, and here the reader is the program started below.
  std::thread feeder([&] {
    // The program's end raises SIGPIPE in this thread: held off here, it goes with the thread,
    // and the test's process keeps the action the programs it starts inherit.
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
    const int pipe = ::open(folder.path_of("score.txt").c_str(), O_WRONLY);
    // The chunk holds no line end, so the title never finishes. Once the program has gone, write
    // returns -1 instead of raising the blocked signal, and that ends the loop.
    const std::string chunk(4096, 'x');
    while (::write(pipe, chunk.data(), chunk.size()) > 0) fed += chunk.size();
    ::close(pipe);
  });
  const Outcome outcome = run_program(folder);
  // The thread holds references to fed and folder, so it must have ended before either is used
  // again or destroyed.
  feeder.join();
  EXPECT_BYTES(report_line("Out of string space", site::read_title), outcome.output);
  EXPECT_EQ(outcome.exit_status, 1);
  // The bulletin is opened before the title is read, so it is there, but empty.
  EXPECT_BYTES("", folder.read("score.ans").value_or("(none)"));
  // The limit of 32767 bytes is passed within the eighth chunk (8 * 4096 = 32768). The bound of
  // 1048576 bytes, or 256 chunks, leaves room for what the pipe holds unread, yet catches a
  // program that goes on reading.
  EXPECT_LT(fed, std::size_t{1} << 20) << "the program stopped reading";
}

}  // namespace
}  // namespace vortalix::testing
