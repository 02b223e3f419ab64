// The built program as a scheduler runs it, with nobody watching: closed or broken standard
// streams, termination signals while it waits for its score sheet, overlapping runs, and a
// current folder that is gone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "support/background_run.h"
#include "support/bytes.h"
#include "support/fifo_reader.h"
#include "support/program.h"

namespace vortalix::testing {
namespace {

using vortalix::testing::PrintTo;

const std::vector<std::string> sheet_lines = lines_of(example("score.txt"));
const std::vector<std::string> bulletin_lines = lines_of(example("score.ans"));

// Line 19 of the sample holds a colon, so its first 19 lines make a sheet one line short.
const std::string short_sheet = first_lines(sheet_lines, 19);
const std::string short_bulletin = first_lines(bulletin_lines, 19);
const std::string old_bulletin = "the bulletin of the night before\r\n";

// Standard streams closed when the program starts, as some daemons start their jobs.
struct ClosedStreamsCase {
  const char* name;
  std::vector<int> closed;
  bool complete_sheet;
  // Whether the report still reaches standard output.
  bool report_shown;
};

class ClosedStreamsTest : public ::testing::TestWithParam<ClosedStreamsCase> {};

TEST_P(ClosedStreamsTest, NoFileTakesAStreamAndNoReportLandsInAFile) {
  const ClosedStreamsCase& row = GetParam();
  Folder folder;
  const std::string sheet = row.complete_sheet ? example("score.txt") : short_sheet;
  folder.write("score.txt", sheet);
  RunOptions options;
  options.in_child = [&] {
    for (const int stream : row.closed) ::close(stream);
  };
  const Outcome outcome = run_program(folder, options);

  EXPECT_EQ(outcome.exit_status, row.complete_sheet ? 0 : 1);
  EXPECT_BYTES(row.complete_sheet ? example("score.ans") : short_bulletin,
               folder.read("score.ans").value_or("(none)"));
  EXPECT_BYTES(sheet, folder.read("score.txt").value_or("(none)"));
  const std::string report = report_line("Input past end of file", site::read_line_20);
  EXPECT_BYTES(row.report_shown && !row.complete_sheet ? report : "", outcome.output);
  EXPECT_BYTES("", outcome.errors);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, ClosedStreamsTest,
    ::testing::Values(
        ClosedStreamsCase{"InputAndOutputClosed", {STDIN_FILENO, STDOUT_FILENO}, false, false},
        ClosedStreamsCase{"OutputClosed", {STDOUT_FILENO}, false, false},
        ClosedStreamsCase{"InputClosed", {STDIN_FILENO}, false, true},
        ClosedStreamsCase{"ErrorClosed", {STDERR_FILENO}, false, true},
        ClosedStreamsCase{
            "AllThreeClosed", {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}, false, false},
        ClosedStreamsCase{"AllThreeClosedOnACompleteSheet",
                          {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO},
                          true,
                          false}),
    CaseName{});

TEST(BrokenPipeTest, AReportNobodyReadsIsLostAndTheBulletinKeepsItsLines) {
  Folder folder;
  folder.write("score.txt", short_sheet);
  RunOptions options;
  options.output_reader_gone = true;
  const Outcome outcome = run_program(folder, options);
  EXPECT_EQ(outcome.exit_status, 1) << "a broken pipe must not end the program";
  EXPECT_BYTES(short_bulletin, folder.read("score.ans").value_or("(none)"));
  EXPECT_BYTES("", outcome.errors);
}

// A termination signal while the program waits for its score sheet, which comes through a FIFO.
enum class Moment {
  before_the_sheet_opens,  // nobody has the FIFO open for writing yet
  between_lines,           // some whole lines written, the next not begun
  inside_a_line,           // some whole lines and the start of the next written
};

// Where the bulletin goes.
enum class Bulletin {
  old_file,  // a regular file holding the bulletin of the night before
  fifo,      // a FIFO that the test reads, as a caller's session would
};

struct TerminationCase {
  const char* name;
  int signal;
  Moment moment;
  std::size_t whole_lines;  // fed before the signal
  Bulletin bulletin;
};

class TerminationTest : public ::testing::TestWithParam<TerminationCase> {};

TEST_P(TerminationTest, EndsByTheSignalKeepingOnlyWholeLines) {
  if (!process_file(::getpid(), "syscall")) {
    GTEST_SKIP() << "the kernel does not tell what a process is blocked in";
  }
  const TerminationCase& row = GetParam();
  Folder folder;
  std::optional<FifoReader> reader;
  if (row.bulletin == Bulletin::fifo) {
    ASSERT_EQ(::mkfifo(folder.path_of("score.ans").c_str(), 0600), 0) << std::strerror(errno);
    reader.emplace(folder.path_of("score.ans"));
    ASSERT_TRUE(reader->opened()) << std::strerror(errno);
  } else {
    folder.write("score.ans", old_bulletin);
  }
  ScoreFeed feed(folder);
  BackgroundRun run(folder);

  if (row.moment == Moment::before_the_sheet_opens) {
    ASSERT_TRUE(eventually([&] { return waits_to_open(run.pid()); }))
        << "the program never came to open the score sheet";
  } else {
    ASSERT_TRUE(feed.open_once_read([&] { return run.running(); }));
    ASSERT_TRUE(feed.write(first_lines(sheet_lines, row.whole_lines)));
    if (row.moment == Moment::inside_a_line) {
      ASSERT_TRUE(feed.write(sheet_lines[row.whole_lines].substr(0, 9)));
    }
    ASSERT_TRUE(comes_to_wait_on(run, feed))
        << "the program never came to wait for more of the score sheet";
  }
  ASSERT_TRUE(run.signal(row.signal));

  EXPECT_EQ(run.wait_for_exit(), (Ending{Ending::Kind::signalled, row.signal}));
  EXPECT_BYTES("", run.output()) << "a stop asked for is not reported";
  EXPECT_BYTES("", run.error_output());
  // Every whole line handed over; with none, the old bulletin as it was.
  const std::string lines = first_lines(bulletin_lines, row.whole_lines);
  if (reader) {
    EXPECT_BYTES(lines, reader->finish()) << "what the FIFO's reader got";
  } else {
    EXPECT_BYTES(row.whole_lines > 0 ? lines : old_bulletin,
                 folder.read("score.ans").value_or("(none)"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Signals, TerminationTest,
    ::testing::Values(
        TerminationCase{"TermBeforeTheSheetOpens", SIGTERM, Moment::before_the_sheet_opens, 0,
                        Bulletin::old_file},
        TerminationCase{"TermInsideTheFirstLine", SIGTERM, Moment::inside_a_line, 0,
                        Bulletin::old_file},
        TerminationCase{"TermBetweenLines", SIGTERM, Moment::between_lines, 5, Bulletin::old_file},
        TerminationCase{"TermInsideALine", SIGTERM, Moment::inside_a_line, 5, Bulletin::old_file},
        TerminationCase{"HangUpBeforeTheSheetOpens", SIGHUP, Moment::before_the_sheet_opens, 0,
                        Bulletin::old_file},
        TerminationCase{"HangUpInsideTheFirstLine", SIGHUP, Moment::inside_a_line, 0,
                        Bulletin::old_file},
        TerminationCase{"HangUpBetweenLines", SIGHUP, Moment::between_lines, 5, Bulletin::old_file},
        TerminationCase{"HangUpInsideALine", SIGHUP, Moment::inside_a_line, 5, Bulletin::old_file},
        // A FIFO's reader gets whole lines: those held when the signal comes follow the block
        // that went out before, whose last line they complete.
        TerminationCase{"TermBeforeTheSheetOpensToAFifo", SIGTERM, Moment::before_the_sheet_opens,
                        0, Bulletin::fifo},
        TerminationCase{"TermInsideTheFirstLineToAFifo", SIGTERM, Moment::inside_a_line, 0,
                        Bulletin::fifo},
        TerminationCase{"TermBetweenLinesToAFifo", SIGTERM, Moment::between_lines, 9,
                        Bulletin::fifo},
        TerminationCase{"TermInsideALineToAFifo", SIGTERM, Moment::inside_a_line, 9,
                        Bulletin::fifo},
        TerminationCase{"HangUpBetweenLinesToAFifo", SIGHUP, Moment::between_lines, 9,
                        Bulletin::fifo}),
    CaseName{});

TEST(OverlappingRunsTest, TheSecondWriterIsRefusedAndChangesNothing) {
  if (!process_file(::getpid(), "syscall")) {
    GTEST_SKIP() << "the kernel does not tell what a process is blocked in";
  }
  Folder folder;
  folder.write("score.ans", old_bulletin);
  ScoreFeed feed(folder);
  BackgroundRun first(folder);
  ASSERT_TRUE(feed.open_once_read([&] { return first.running(); }));
  ASSERT_TRUE(feed.write(first_lines(sheet_lines, 3)));
  ASSERT_TRUE(comes_to_wait_on(first, feed)) << "the first run never came to wait for line 4";

  // The second run opens the same FIFO, which already has a writer, then the bulletin. Were it
  // let in, it would wait on the FIFO beside the first.
  BackgroundRun second(folder);
  EXPECT_EQ(second.wait_for_exit(), Ending::exited(1));
  EXPECT_BYTES(report_line("Permission denied", site::open_bulletin), second.output());
  EXPECT_BYTES(old_bulletin, folder.read("score.ans").value_or("(none)"))
      << "the second run touched the bulletin";

  ASSERT_TRUE(feed.write(
      first_lines(sheet_lines, sheet_lines.size()).substr(first_lines(sheet_lines, 3).size())));
  feed.close();
  EXPECT_EQ(first.wait_for_exit(), Ending::exited(0));
  EXPECT_BYTES("", first.output());
  EXPECT_BYTES(example("score.ans"), folder.read("score.ans").value_or("(none)"));
}

// Runs started together in a folder without a bulletin race to create it; each either writes
// the whole bulletin or is refused because another one holds it.
TEST(OverlappingRunsTest, RunsStartedTogetherEachCompleteOrAreRefused) {
  constexpr int rounds = 50;
  constexpr int runs = 10;
  int refused = 0;
  const int null_device = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  ASSERT_GE(null_device, 0);
  const CommandLine command;
  for (int round = 0; round < rounds; ++round) {
    Folder folder;
    folder.write("score.txt", example("score.txt"));
    std::vector<pid_t> children;
    for (int i = 0; i < runs; ++i) {
      // The report, if any, goes to a file of this run's own outside the folder.
      const std::string log = folder.path() + ".run" + std::to_string(i);
      const int output = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      ASSERT_GE(output, 0) << log;
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0)
        exec_program({null_device, output, null_device}, folder.path().c_str(), command);
      ::close(output);
      children.push_back(child);
    }
    for (int i = 0; i < runs; ++i) {
      int status = 0;
      ::waitpid(children[static_cast<std::size_t>(i)], &status, 0);
      const std::string log = folder.path() + ".run" + std::to_string(i);
      std::ifstream in(log, std::ios::binary);
      const std::string output{std::istreambuf_iterator<char>(in), {}};
      std::filesystem::remove(log);
      ASSERT_TRUE(WIFEXITED(status)) << "round " << round << ", run " << i;
      if (WEXITSTATUS(status) == 0) {
        EXPECT_BYTES("", output) << "round " << round << ", run " << i;
        continue;
      }
      ++refused;
      EXPECT_EQ(WEXITSTATUS(status), 1);
      EXPECT_BYTES(report_line("Permission denied", site::open_bulletin), output)
          << "round " << round << ", run " << i;
    }
    EXPECT_BYTES(example("score.ans"), folder.read("score.ans").value_or("(none)"))
        << "round " << round;
  }
  ::close(null_device);
  RecordProperty("refused", refused);
}

TEST(RemovedFolderTest, ReportsThePathNotFound) {
  Folder folder;
  const std::string gone = folder.path_of("gone");
  std::filesystem::create_directory(gone);
  RunOptions options;
  options.in_child = [&] {
    if (::chdir(gone.c_str()) != 0 || ::rmdir(gone.c_str()) != 0) ::_exit(126);
  };
  const Outcome outcome = run_program(folder, options);
  EXPECT_EQ(outcome.exit_status, 1);
  EXPECT_BYTES(report_line("Path not found", site::open_score_sheet), outcome.output);
}

}  // namespace
}  // namespace vortalix::testing
