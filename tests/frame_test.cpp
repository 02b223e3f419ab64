// The whole program over the fake host: its reports, its closing of files, its key prompt and
// its exit status, with each kind of host call made to fail.
#include "app/frame.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/messages.h"
#include "support/bytes.h"
#include "support/fake_host.h"

namespace vortalix {
namespace {

using vortalix::testing::PrintTo;

using fake::Call;
using host::HostFault;

std::string example(const char* name) {
  std::ifstream in(std::string(VORTALIX_EXAMPLES) + "/" + name, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::string report(std::string_view message, std::string_view address) {
  return "\r\n" + std::string(message) + " in module VORTALIX at address " + std::string(address) +
         "\r\n";
}

const std::string prompt = "\r\nHit any key to return to system";

// The first n lines of the sample, each with its CR LF.
std::string first_lines(const std::string& text, int n) {
  std::size_t end = 0;
  for (int line = 0; line < n; ++line) end = text.find("\r\n", end) + 2;
  return text.substr(0, end);
}

// The bulletin's bytes, or nothing when there is none.
const std::string* bulletin() {
  const auto found = fake::host().files.find("score.ans");
  return found == fake::host().files.end() ? nullptr : &found->second.bytes;
}

class FrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::reset();
    score_sheet = example("score.txt");
    golden = example("score.ans");
  }

  void give_score_sheet(const std::string& bytes) { fake::host().files["score.txt"].bytes = bytes; }

  std::string score_sheet;
  std::string golden;
};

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
  EXPECT_TRUE(fake::host().file_services_prepared);
  EXPECT_EQ(fake::host().open_handles(), 0);
}

TEST_F(FrameTest, AMissingScoreSheetLeavesTheOldBulletinUntouched) {
  fake::host().files["score.ans"].bytes = "yesterday's bulletin";
  EXPECT_EQ(run_program(), 1);
  EXPECT_BYTES(report("File not found", "0001:0010"), fake::host().console_output);
  EXPECT_BYTES("yesterday's bulletin", *bulletin());
  EXPECT_EQ(fake::host().count(Call::open_for_writing), 0);
  EXPECT_EQ(fake::host().break_restores, 1);
}

struct ConsoleCase {
  const char* name;
  bool output_is_console;
  bool input_is_console;
  bool prompts;
};

class KeyPromptTest : public ::testing::TestWithParam<ConsoleCase> {};

TEST_P(KeyPromptTest, PromptsOnlyWhenBothStreamsAreTheConsole) {
  fake::reset();
  fake::host().output_is_console = GetParam().output_is_console;
  fake::host().input_is_console = GetParam().input_is_console;
  EXPECT_EQ(run_program(), 1);
  const std::string expected =
      report("File not found", "0001:0010") + (GetParam().prompts ? prompt + "\r\n" : "");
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
  fake::host().faults = {{Call::write_block, 3, HostFault::no_space, 0}};
  fake::host().output_is_console = fake::host().input_is_console = true;
  EXPECT_EQ(run_program(), 1);
  EXPECT_BYTES(report("Input past end of file", "0001:0070") + report("Disk full", "0001:0200") +
                   prompt + "\r\n",
               fake::host().console_output);
  EXPECT_EQ(fake::host().key_waits, 1);
  EXPECT_EQ(fake::host().open_handles(), 0);
  EXPECT_BYTES(golden.substr(0, 1024), *bulletin()) << "the blocks written during the run stay";
}

TEST_F(FrameTest, EveryFileIsClosedAfterAFailureAndTheWrittenLinesStay) {
  give_score_sheet(first_lines(score_sheet, 19));
  EXPECT_EQ(run_program(), 1);
  EXPECT_BYTES(report("Input past end of file", "0001:0070"), fake::host().console_output);
  EXPECT_BYTES(first_lines(golden, 19), *bulletin());
  EXPECT_EQ(fake::host().open_handles(), 0);
}

TEST_F(FrameTest, AFailureNeverCaughtBeforeTheFrameReportsAnUnknownNumberAsUnprintable) {
  OpenFiles open_files;
  EXPECT_EQ(fail_run(RunError{99, {0x1234}}, open_files, {false, false}), 1);
  EXPECT_BYTES(report("Unprintable error", "0001:1234"), fake::host().console_output);
}

// Each kind of host call failing once, at a run over the sample: the report, and the bulletin
// that remains. Old is the bulletin before the run.
struct HostFaultCase {
  const char* name;
  Call call;
  int nth;
  HostFault fault;
  std::string expected_output;
  int bulletin_lines;  // -1: the old bulletin, untouched
};

class HostFaultTest : public FrameTest, public ::testing::WithParamInterface<HostFaultCase> {};

TEST_P(HostFaultTest, ReportsOnceAndKeepsWhatWasWritten) {
  const HostFaultCase& c = GetParam();
  give_score_sheet(score_sheet);
  fake::host().files["score.ans"].bytes = "old";
  fake::host().faults = {{c.call, c.nth, c.fault}};
  EXPECT_EQ(run_program(), 1);
  EXPECT_BYTES(c.expected_output, fake::host().console_output);
  EXPECT_BYTES(c.bulletin_lines < 0 ? std::string("old") : first_lines(golden, c.bulletin_lines),
               *bulletin());
  EXPECT_EQ(fake::host().open_handles(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    EachHostCall, HostFaultTest,
    ::testing::Values(
        HostFaultCase{"OpenScoreSheetLocked", Call::open_for_reading, 1, HostFault::locked,
                      report("Permission denied", "0001:0010"), -1},
        HostFaultCase{"OpenBulletinRefused", Call::open_for_writing, 1, HostFault::refused,
                      report("Path/File access error", "0001:0014"), -1},
        HostFaultCase{"ReadOfTheSecondBlockFails", Call::read_block, 2, HostFault::io_error,
                      report("Device I/O error", "0001:0040"), 7},
        HostFaultCase{"FirstBlockWriteFails", Call::write_block, 1, HostFault::write_fault,
                      report("Device fault", "0001:0044"), 0},
        HostFaultCase{"TruncateFails", Call::truncate_file, 1, HostFault::not_ready,
                      report("Disk not ready", "0001:0044"), -1},
        HostFaultCase{"CloseOfTheScoreSheetFails", Call::close_file, 1, HostFault::io_error,
                      report("Device I/O error", "0001:0078"), 20},
        HostFaultCase{"CloseOfTheBulletinFails", Call::close_file, 2, HostFault::device_gone,
                      report("Device unavailable", "0001:007C"), 20}),
    testing::CaseName{});

TEST_F(FrameTest, CreatingAMissingBulletinCanFail) {
  give_score_sheet(score_sheet);
  fake::host().faults = {{Call::create_file, 1, HostFault::no_space}};
  EXPECT_EQ(run_program(), 1);
  EXPECT_BYTES(report("Too many files", "0001:0014"), fake::host().console_output);
  EXPECT_EQ(bulletin(), nullptr);
}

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
      {0, "Unprintable error"},       {1, "Unprintable error"},
      {54, "Unprintable error"},      {255, "Unprintable error"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(message_for(static_cast<std::uint8_t>(row.number)), row.message) << row.number;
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
  for (std::size_t end = score_sheet.find("\r\n"); end + 2 <= 512;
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
  EXPECT_BYTES(report("File not found", "0001:0010") + prompt, fake::host().console_output)
      << "no line end follows a wait that a signal ended";
  EXPECT_EQ(fake::host().ended_by_signal, SIGQUIT);
  EXPECT_EQ(fake::host().break_restores, 1);
}

TEST_F(FrameTest, StreamsAreSecuredAndTerminationDeferredBeforeAnyFileIsOpened) {
  give_score_sheet(score_sheet);
  EXPECT_EQ(run_program(), 0);
  EXPECT_TRUE(fake::host().streams_secured);
  EXPECT_TRUE(fake::host().termination_deferred);
  EXPECT_EQ(fake::host().ended_by_signal, 0);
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

class CommandLineTest : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLineTest, OpensNoFileAndAwaitsNoKey) {
  fake::reset();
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
