// The whole program over the fake host: its reports, its closing of files, its key prompt and
// its exit status, with each kind of host call made to fail.
#include "app/frame.h"

#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "app/messages.h"
#include "convert/call_sites.h"
#include "convert/conversion_run.h"
#include "support/bytes.h"
#include "support/fake_host.h"
#include "support/fake_host_test.h"
#include "support/line_sites.h"
#include "support/reports.h"
#include "support/samples.h"
#include "textio/line_reader.h"
#include "textio/line_writer.h"

namespace vortalix {
namespace {

using vortalix::testing::PrintTo;

using fake::Call;
using host::HostFault;

using testing::example;
using testing::first_lines;
using testing::report_line;

const std::string prompt(testing::key_prompt);

// The bulletin's bytes, or nothing when there is none.
const std::string* bulletin() {
  const auto found = fake::host().files.find("score.ans");
  return found == fake::host().files.end() ? nullptr : &found->second.bytes;
}

const std::string score_sheet = example("score.txt");
const std::string golden = example("score.ans");

void give_score_sheet(const std::string& bytes) {
  fake::host().files["score.txt"].bytes = bytes;
}

class FrameTest : public testing::FakeHostTest {};

TEST_F(FrameTest, ACompletedRunWritesTheBulletinAndNothingToTheConsole) {
  give_score_sheet(score_sheet);
  fake::host().output_is_console = fake::host().input_is_console = true;
  EXPECT_EQ(run_program(), 0);
  ASSERT_NE(bulletin(), nullptr);
  EXPECT_BYTES(golden, *bulletin());
  EXPECT_EQ(fake::host().console_output, "");
  EXPECT_EQ(fake::host().key_waits, 0);
  EXPECT_FALSE(fake::host().break_is_off);
  EXPECT_EQ(fake::host().break_restores, 1);
  EXPECT_EQ(fake::host().count(Call::prepare_file_services), 1);
  EXPECT_EQ(fake::host().open_handles(), 0);
}

struct ConsoleCase {
  const char* name;
  bool output_is_console;
  bool input_is_console;
  bool prompts;
};

class KeyPromptTest : public testing::FakeHostTestWithParam<ConsoleCase> {};

TEST_P(KeyPromptTest, PromptsOnlyWhenBothStreamsAreTheConsole) {
  fake::host().output_is_console = GetParam().output_is_console;
  fake::host().input_is_console = GetParam().input_is_console;
  EXPECT_EQ(run_program(), 1);
  const std::string expected = report_line("File not found", site::open_score_sheet) +
                               (GetParam().prompts ? prompt + "\r\n" : "");
  EXPECT_BYTES(expected, fake::host().console_output);
  EXPECT_EQ(fake::host().key_waits, GetParam().prompts ? 1 : 0);
  EXPECT_EQ(fake::host().break_restores, 1);
  EXPECT_EQ(bulletin(), nullptr) << "no bulletin is created";
}

INSTANTIATE_TEST_SUITE_P(Consoles, KeyPromptTest,
                         ::testing::Values(ConsoleCase{"BothConsole", true, true, true},
                                           ConsoleCase{"OutputRedirected", false, true, false},
                                           ConsoleCase{"InputRedirected", true, false, false},
                                           ConsoleCase{"BothRedirected", false, false, false}),
                         testing::CaseName{});

TEST_F(FrameTest, AClosingFailureAtTheExitIsReportedAfterTheFirstReport) {
  // Line 19 holds a colon but there is no line 20; when the exit writes the buffered lines
  // out, the disk is full.
  give_score_sheet(first_lines(score_sheet, 19));
  fake::host().files["score.ans"].bytes = "old";
  // The last block of the 19 lines goes out only at the exit.
  const std::size_t bulletin_size = first_lines(golden, 19).size();
  const std::size_t last_block = (bulletin_size + testing::block_size - 1) / testing::block_size;
  ASSERT_GE(last_block, 2U) << "the case needs a block written during the run";
  fake::host().faults = {{Call::write_block, static_cast<int>(last_block), HostFault::no_space, 0}};
  fake::host().output_is_console = fake::host().input_is_console = true;
  EXPECT_EQ(run_program(), 1);
  EXPECT_BYTES(report_line("Input past end of file", site::read_line_20) +
                   report_line("Disk full", site::close_at_exit) + prompt + "\r\n",
               fake::host().console_output);
  EXPECT_EQ(fake::host().key_waits, 1);
  EXPECT_EQ(fake::host().open_handles(), 0);
  EXPECT_BYTES(golden.substr(0, (last_block - 1) * testing::block_size), *bulletin())
      << "the blocks written during the run stay";
}

// The exits reach the open files through the set, which must never point into a run that is
// gone: a temporary run cannot be run, a reader or writer leaves the set when it is destroyed,
// and a set seen as const gives no way to close what it holds.
template <typename Run>
concept can_be_run = requires(Run&& run) {
  std::forward<Run>(run).run();
};
static_assert(can_be_run<ConversionRun&>);
static_assert(!can_be_run<ConversionRun>, "a temporary run's files would outlive it");
static_assert(
    std::is_same_v<decltype(std::declval<const OpenFiles&>().open_reader()), const LineReader*>);
static_assert(
    std::is_same_v<decltype(std::declval<const OpenFiles&>().open_writer()), const LineWriter*>);

TEST_F(FrameTest, AReaderOrWriterDestroyedOpenLeavesTheOpenFiles) {
  give_score_sheet(score_sheet);
  OpenFiles open_files;
  {
    LineReader reader(open_files);
    LineWriter writer(open_files);
    ASSERT_FALSE(reader.open_input("score.txt", site::open_score_sheet));
    ASSERT_FALSE(writer.open_output("score.ans", site::open_bulletin));
    EXPECT_EQ(open_files.open_reader(), &reader);
    EXPECT_EQ(open_files.open_writer(), &writer);
  }
  EXPECT_EQ(open_files.open_reader(), nullptr);
  EXPECT_EQ(open_files.open_writer(), nullptr);
  EXPECT_EQ(end_run(open_files), 0) << "the exit finds nothing to close";
}

TEST_F(FrameTest, AFailureNeverCaughtBeforeTheFrameReportsAnUnknownNumberAsUnprintable) {
  OpenFiles open_files;
  EXPECT_EQ(fail_run(RunError{99, {0x1234}}, open_files, {false, false}), 1);
  EXPECT_BYTES(report_line("Unprintable error", CallSite{0x1234}), fake::host().console_output);
}

// Each kind of host call failing once, and a score sheet missing or cut short: the report,
// the bulletin that remains and how often the run opened it.
struct HostFaultCase {
  const char* name;
  std::size_t sheet_lines;         // of the sample; 0 for no score sheet at all
  std::optional<std::string> old;  // the bulletin before the run, if there is one
  std::vector<fake::PlannedFault> faults;
  std::string expected_output;
  int bulletin_lines;  // -1: the old bulletin, untouched; -2: no bulletin at all
  int bulletin_opens;  // openings of the bulletin for writing
};

class HostFaultTest : public testing::FakeHostTestWithParam<HostFaultCase> {};

TEST_P(HostFaultTest, ReportsOnceAndKeepsWhatWasWritten) {
  const HostFaultCase& c = GetParam();
  if (c.sheet_lines > 0) give_score_sheet(first_lines(score_sheet, c.sheet_lines));
  if (c.old) fake::host().files["score.ans"].bytes = *c.old;
  fake::host().faults = c.faults;
  EXPECT_EQ(run_program(), 1);
  EXPECT_BYTES(c.expected_output, fake::host().console_output);
  if (c.bulletin_lines == -2) {
    EXPECT_EQ(bulletin(), nullptr) << "no bulletin is created";
  } else {
    ASSERT_NE(bulletin(), nullptr);
    EXPECT_BYTES(c.bulletin_lines == -1
                     ? c.old.value_or("(none)")
                     : first_lines(golden, static_cast<std::size_t>(c.bulletin_lines)),
                 *bulletin());
  }
  EXPECT_EQ(fake::host().count(Call::open_for_writing), c.bulletin_opens);
  EXPECT_EQ(fake::host().open_handles(), 0);
  EXPECT_EQ(fake::host().break_restores, 1);
}

const std::string old = "old";

INSTANTIATE_TEST_SUITE_P(
    EachHostCall, HostFaultTest,
    ::testing::Values(
        HostFaultCase{"OpenScoreSheetLocked",
                      20,
                      old,
                      {{Call::open_for_reading, 1, HostFault::locked}},
                      report_line("Permission denied", site::open_score_sheet),
                      -1,
                      0},
        HostFaultCase{"OpenBulletinRefused",
                      20,
                      old,
                      {{Call::open_for_writing, 1, HostFault::refused}},
                      report_line("Path/File access error", site::open_bulletin),
                      -1,
                      1},
        HostFaultCase{"ReadOfTheSecondBlockFails",
                      20,
                      old,
                      {{Call::read_block, 2, HostFault::io_error}},
                      report_line("Device I/O error", site::read_rank_row),
                      7,
                      1},
        HostFaultCase{"FirstBlockWriteFails",
                      20,
                      old,
                      {{Call::write_block, 1, HostFault::write_fault}},
                      report_line("Device fault", site::write_rank_row),
                      0,
                      1},
        HostFaultCase{"TruncateFails",
                      20,
                      old,
                      {{Call::truncate_file, 1, HostFault::not_ready}},
                      report_line("Disk not ready", site::write_rank_row),
                      -1,
                      1},
        HostFaultCase{"CloseOfTheScoreSheetFails",
                      20,
                      old,
                      {{Call::close_file, 1, HostFault::io_error}},
                      report_line("Device I/O error", site::close_score_sheet),
                      20,
                      1},
        HostFaultCase{"CloseOfTheBulletinFails",
                      20,
                      old,
                      {{Call::close_file, 2, HostFault::device_gone}},
                      report_line("Device unavailable", site::close_bulletin),
                      20,
                      1},
        // A missing bulletin is created, closed and opened again; the creation can fail.
        HostFaultCase{"CreatingAMissingBulletinCanFail",
                      20,
                      std::nullopt,
                      {{Call::create_file, 1, HostFault::no_space}},
                      report_line("Too many files", site::open_bulletin),
                      -2,
                      1},
        // Without a score sheet the bulletin is not even opened.
        HostFaultCase{"AMissingScoreSheetLeavesTheOldBulletinUntouched",
                      0,
                      "yesterday's bulletin",
                      {},
                      report_line("File not found", site::open_score_sheet),
                      -1,
                      0},
        // Line 19 holds a colon but there is no line 20: every file is closed and the lines
        // written stay.
        HostFaultCase{"EveryFileIsClosedAfterAFailureAndTheWrittenLinesStay",
                      19,
                      std::nullopt,
                      {},
                      report_line("Input past end of file", site::read_line_20),
                      19,
                      2}),
    testing::CaseName{});

// Every number a byte can hold: those of the table give their message, and every other number
// the fallback, so that a message added to the program's table, or one whose text changed, fails
// here until its row is added or changed.
TEST(MessageFor, HasAMessageForEveryNumberRaisedAndAFallback) {
  const struct {
    int number;
    const char* message;
  } rows[] = {
      {5, "Illegal function call"},   {6, "Overflow"},
      {7, "Out of memory"},           {14, "Out of string space"},
      {25, "Device fault"},           {52, "Bad file name or number"},
      {53, "File not found"},         {55, "File already open"},
      {57, "Device I/O error"},       {61, "Disk full"},
      {62, "Input past end of file"}, {67, "Too many files"},
      {68, "Device unavailable"},     {70, "Permission denied"},
      {71, "Disk not ready"},         {72, "Disk-media error"},
      {75, "Path/File access error"}, {76, "Path not found"},
  };
  for (int number = 0; number < 256; ++number) {
    std::string_view expected = "Unprintable error";
    for (const auto& row : rows) {
      if (row.number == number) expected = row.message;
    }
    EXPECT_EQ(message_for(static_cast<std::uint8_t>(number)), expected) << number;
  }
}

}  // namespace
}  // namespace vortalix

namespace vortalix {
namespace {

// A termination signal: the run stops between lines, nothing is reported, no key is awaited,
// the files are closed as after any failure, and the program is to end by the signal.
TEST_F(FrameTest, ASignalWhileASheetLineIsAwaitedStopsWithTheWholeLinesBeforeIt) {
  give_score_sheet(score_sheet);
  fake::host().files["score.ans"].bytes = "old";
  fake::host().output_is_console = fake::host().input_is_console = true;
  fake::host().faults = {{Call::read_block, 2, HostFault::interrupted}};
  EXPECT_EQ(run_program(), 1);
  EXPECT_EQ(fake::host().ended_by_signal, SIGTERM);
  EXPECT_BYTES("", fake::host().console_output);
  EXPECT_EQ(fake::host().key_waits, 0);
  EXPECT_EQ(fake::host().open_handles(), 0);
  EXPECT_EQ(fake::host().break_restores, 1);
  // The lines whose line end lies wholly in the first block were read, and so written.
  int whole_lines = 0;
  for (std::size_t end = score_sheet.find("\r\n"); end + 2 <= testing::block_size;
       end = score_sheet.find("\r\n", end + 2)) {
    ++whole_lines;
  }
  ASSERT_GT(whole_lines, 0);
  EXPECT_BYTES(first_lines(golden, whole_lines), *bulletin());
}

TEST_F(FrameTest, ASignalBeforeTheBulletinIsOpenedLeavesItUntouched) {
  give_score_sheet(score_sheet);
  fake::host().files["score.ans"].bytes = "old";
  fake::host().termination_signal = SIGHUP;
  EXPECT_EQ(run_program(), 1);
  EXPECT_EQ(fake::host().ended_by_signal, SIGHUP);
  EXPECT_BYTES("", fake::host().console_output);
  EXPECT_EQ(fake::host().count(Call::open_for_writing), 0);
  EXPECT_BYTES("old", *bulletin());
  EXPECT_EQ(fake::host().open_handles(), 0);
}

TEST_F(FrameTest, ASignalThatEndsTheKeyWaitEndsTheProgram) {
  fake::host().output_is_console = fake::host().input_is_console = true;
  fake::host().signal_at_prompt = SIGQUIT;
  EXPECT_EQ(run_program(), 1);
  EXPECT_BYTES(report_line("File not found", site::open_score_sheet) + prompt,
               fake::host().console_output)
      << "no line end follows a wait that a signal ended";
  EXPECT_EQ(fake::host().ended_by_signal, SIGQUIT);
  EXPECT_EQ(fake::host().break_restores, 1);
}

TEST_F(FrameTest, StreamsAreSecuredAndTerminationDeferredBeforeAnyFileIsOpened) {
  give_score_sheet(score_sheet);
  EXPECT_EQ(run_program(), 0);
  const fake::FakeHost& host = fake::host();
  const std::size_t first_open = host.first(Call::open_for_reading);
  ASSERT_LT(first_open, host.sequence.size()) << "the score sheet was never opened";
  for (const Call before : {Call::secure_standard_streams, Call::switch_break_off,
                            Call::defer_termination, Call::prepare_file_services}) {
    EXPECT_LT(host.first(before), first_open) << "host call " << static_cast<int>(before);
  }
  EXPECT_EQ(host.ended_by_signal, 0);
}

TEST_F(FrameTest, ASignalAfterTheLastLineEndsTheProgramOnceTheFilesAreClosed) {
  const auto prepare = [] {
    fake::reset();
    give_score_sheet(score_sheet);
    fake::host().files["score.ans"].bytes = "old";
  };
  prepare();
  EXPECT_EQ(run_program(), 0);
  // The score sheet is closed first, once its last line is read; no read comes after it.
  const std::size_t close_of_the_sheet = fake::host().first(Call::close_file) + 1;
  ASSERT_LE(close_of_the_sheet, fake::host().sequence.size());

  prepare();
  fake::host().termination = {close_of_the_sheet, false, SIGTERM};
  EXPECT_EQ(run_program(), 0);
  EXPECT_EQ(fake::host().ended_by_signal, SIGTERM);
  EXPECT_BYTES(golden, *bulletin()) << "every line read was written";
  EXPECT_BYTES("", fake::host().console_output);
  EXPECT_EQ(fake::host().open_handles(), 0);
}

}  // namespace
}  // namespace vortalix

namespace vortalix {
namespace {

// On the console, with no score sheet, a conversion would report and await a key: a command line
// that is answered or refused must open nothing and await nothing.
struct CommandLineCase {
  const char* name;
  std::vector<const char*> arguments;
  int exit_status;
};

class CommandLineTest : public testing::FakeHostTestWithParam<CommandLineCase> {};

TEST_P(CommandLineTest, OpensNoFileAndAwaitsNoKey) {
  fake::host().output_is_console = fake::host().input_is_console = true;
  EXPECT_EQ(run_program(GetParam().arguments), GetParam().exit_status);
  EXPECT_TRUE(fake::host().calls.empty());
  EXPECT_EQ(fake::host().key_waits, 0);
  EXPECT_EQ(fake::host().error_output.empty(), GetParam().exit_status == 0);
  EXPECT_EQ(fake::host().console_output.empty(), GetParam().exit_status != 0);
}

INSTANTIATE_TEST_SUITE_P(CommandLines, CommandLineTest,
                         ::testing::Values(CommandLineCase{"Help", {"--help"}, 0},
                                           CommandLineCase{"ShortHelp", {"-h"}, 0},
                                           CommandLineCase{"Version", {"--version"}, 0},
                                           CommandLineCase{"Unknown", {"score.txt"}, 2},
                                           CommandLineCase{
                                               "TwoArguments", {"--help", "--help"}, 2}),
                         testing::CaseName{});

}  // namespace
}  // namespace vortalix
