// The built program where a termination meets a line longer than a block, where the exact name
// of a file is a link that leads nowhere, and where one system call is interrupted: each held or
// failed by strace at that call.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "convert/call_sites.h"
#include "support/bytes.h"
#include "support/fifo_reader.h"
#include "support/program.h"

namespace vortalix::testing {
namespace {

using vortalix::testing::PrintTo;

const std::string old_bulletin = "the bulletin of the night before\r\n";

// The sample with a line 2 of 1,500 bytes: it goes out over three blocks.
std::string sheet_with_a_long_line_2() {
  std::vector<std::string> lines = lines_of(example("score.txt"));
  lines.at(1) = std::string(1500, 'x') + "\r\n";
  return first_lines(lines, lines.size());
}

// The bulletin a run that is left alone makes of the sheet.
std::string bulletin_of(const std::string& sheet) {
  Folder folder;
  folder.write("score.txt", sheet);
  EXPECT_EQ(run_program(folder).exit_status, 0);
  return folder.read("score.ans").value_or("");
}

std::string canonical(const Folder& folder, const char* name) {
  return std::filesystem::canonical(folder.path_of(name)).string();
}

// Whether the bytes are the first whole lines of the bulletin, none cut.
::testing::AssertionResult whole_lines_of(const std::string& bulletin, const std::string& bytes) {
  std::size_t end = 0;
  for (const std::string& line : lines_of(bulletin)) {
    if (end == bytes.size()) break;
    end += line.size();
  }
  if (end == bytes.size() && bulletin.compare(0, end, bytes) == 0) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
         << bytes.size() << " bytes that are not whole lines: "
         << escaped(bytes.substr(bytes.size() - std::min<std::size_t>(bytes.size(), 30)));
}

// A termination as the second block of line 2 is written: a FIFO's reader gets the rest of the
// line, a regular file whose write the signal interrupts is cut back to line 1.
TEST(LongLineTest, AFifoReaderGetsTheRestOfTheLine) {
  if (const std::optional<std::string> why = strace_unusable()) GTEST_SKIP() << *why;
  const std::string sheet = sheet_with_a_long_line_2();
  const std::string bulletin = bulletin_of(sheet);
  Folder folder;
  folder.write("score.txt", sheet);
  ASSERT_EQ(::mkfifo(folder.path_of("score.ans").c_str(), 0600), 0) << std::strerror(errno);
  FifoReader reader(folder.path_of("score.ans"));
  ASSERT_TRUE(reader.opened());
  RunOptions options;
  options.run_under = under_strace({"-e", "trace=write", "-e", "inject=write:signal=TERM:when=2",
                                    "-P", canonical(folder, "score.ans")});
  const Outcome outcome = run_program(folder, options);
  EXPECT_EQ(outcome.exit_status, -1) << "not ended by the signal";
  EXPECT_BYTES(first_lines(bulletin, 2), reader.finish());
}

TEST(LongLineTest, ARegularFileIsCutBackToItsLastWholeLine) {
  if (const std::optional<std::string> why = strace_unusable()) GTEST_SKIP() << *why;
  const std::string sheet = sheet_with_a_long_line_2();
  const std::string bulletin = bulletin_of(sheet);
  Folder folder;
  folder.write("score.txt", sheet);
  folder.write("score.ans", old_bulletin);
  RunOptions options;
  options.run_under =
      under_strace({"-e", "trace=write", "-e", "inject=write:error=EINTR:signal=TERM:when=2", "-P",
                    canonical(folder, "score.ans")});
  const Outcome outcome = run_program(folder, options);
  EXPECT_EQ(outcome.exit_status, -1) << "not ended by the signal";
  EXPECT_BYTES("", outcome.output);
  EXPECT_BYTES(first_lines(bulletin, 1), folder.read("score.ans").value_or("(none)"));
}

// The exact name wins over its case variants, also as a link that leads nowhere.
TEST(DanglingExactNameTest, ABulletinLinkIsFollowedAndItsTargetCreated) {
  Folder folder;
  folder.write("score.txt", example("score.txt"));
  folder.write("SCORE.ANS", old_bulletin);
  ASSERT_EQ(::mkdir(folder.path_of("text").c_str(), 0755), 0);
  ASSERT_EQ(::symlink("text/arena.ans", folder.path_of("score.ans").c_str()), 0);
  const Outcome outcome = run_program(folder);
  EXPECT_EQ(outcome.exit_status, 0);
  EXPECT_BYTES("", outcome.output);
  EXPECT_BYTES(example("score.ans"), folder.read("text/arena.ans").value_or("(none)"));
  EXPECT_BYTES(old_bulletin, folder.read("SCORE.ANS").value_or("(none)"));
}

TEST(DanglingExactNameTest, ASheetLinkIsAMissingSheet) {
  Folder folder;
  folder.write("SCORE.TXT", example("score.txt"));
  folder.write("score.ans", old_bulletin);
  ASSERT_EQ(::symlink("gone.txt", folder.path_of("score.txt").c_str()), 0);
  const Outcome outcome = run_program(folder);
  EXPECT_EQ(outcome.exit_status, 1);
  EXPECT_BYTES(report_line("File not found", site::open_score_sheet), outcome.output);
  EXPECT_BYTES(old_bulletin, folder.read("score.ans").value_or("(none)"));
}

// A lock the file system cannot give is no reason to give up the run: it goes on unlocked.
class LockRefusedTest : public ::testing::TestWithParam<const char*> {};

TEST_P(LockRefusedTest, LetsTheRunComplete) {
  if (const std::optional<std::string> why = strace_unusable()) GTEST_SKIP() << *why;
  Folder folder;
  folder.write("score.txt", example("score.txt"));
  folder.write("score.ans", old_bulletin);
  RunOptions options;
  options.run_under =
      under_strace({"-e", "trace=flock", "-e", std::string("inject=flock:error=") + GetParam(),
                    "-P", canonical(folder, "score.ans")});
  const Outcome outcome = run_program(folder, options);
  EXPECT_EQ(outcome.exit_status, 0);
  EXPECT_BYTES("", outcome.output);
  EXPECT_BYTES(example("score.ans"), folder.read("score.ans").value_or("(none)"));
}

INSTANTIATE_TEST_SUITE_P(Locks, LockRefusedTest,
                         ::testing::Values("ENOLCK", "EOPNOTSUPP", "EINVAL"),
                         [](const ::testing::TestParamInfo<const char*>& error) {
                           return std::string(error.param);
                         });

// A call interrupted together with a termination signal is not made again: the program ends by
// the signal, without a report, leaving the old bulletin or whole lines of the new one.
struct InterruptedCase {
  const char* name;
  const char* call;  // as strace names it
  const char* file;  // the file the calls counted are made on, "." for the folder itself
  int nth;
  const char* sheet_name;
};

class TerminatedCallTest : public ::testing::TestWithParam<InterruptedCase> {};

TEST_P(TerminatedCallTest, IsNotMadeAgainAndTheProgramEndsByTheSignal) {
  if (const std::optional<std::string> why = strace_unusable()) GTEST_SKIP() << *why;
  const InterruptedCase& row = GetParam();
  Folder folder;
  Folder trace;
  folder.write(row.sheet_name, example("score.txt"));
  folder.write("score.ans", old_bulletin);
  RunOptions options;
  // The writes that hand over whole lines without waiting follow a change of the file's flags.
  options.run_under =
      under_strace({"-o", trace.path_of("log"), "-e", std::string("trace=fcntl,") + row.call, "-e",
                    std::string("inject=") + row.call +
                        ":error=EINTR:signal=TERM:when=" + std::to_string(row.nth),
                    "-P", canonical(folder, row.file), "-P", row.file});
  const Outcome outcome = run_program(folder, options);
  EXPECT_EQ(outcome.exit_status, -1) << "not ended by the signal";
  EXPECT_BYTES("", outcome.output);
  const std::string left = folder.read("score.ans").value_or("(none)");
  if (left != old_bulletin) {
    EXPECT_TRUE(whole_lines_of(example("score.ans"), left));
  }

  // Every call of the trace, fcntl's among them; the signals' lines are not calls.
  std::istringstream log(trace.read("log").value_or(""));
  std::vector<std::string> lines;
  for (std::string line; std::getline(log, line);) {
    if (!line.starts_with("---") && !line.starts_with("+++")) lines.push_back(line);
  }
  const std::string call = row.call + std::string("(");
  int seen = 0;
  std::size_t at = lines.size();
  for (std::size_t i = 0; i < lines.size() && at == lines.size(); ++i) {
    if (lines[i].starts_with(call) && ++seen == row.nth) at = i;
  }
  ASSERT_LT(at, lines.size()) << "the call was never made";
  ASSERT_NE(lines[at].find("INJECTED"), std::string::npos) << lines[at];
  // Made again, it would come next with the same arguments.
  if (at + 1 < lines.size()) {
    const auto arguments = [](const std::string& line) { return line.substr(0, line.find(" = ")); };
    EXPECT_NE(arguments(lines[at + 1]), arguments(lines[at])) << "made again: " << lines[at + 1];
  }
}

INSTANTIATE_TEST_SUITE_P(
    Signals, TerminatedCallTest,
    ::testing::Values(
        InterruptedCase{"OpeningTheSheet", "openat", "score.txt", 1, "score.txt"},
        InterruptedCase{"LookingAtTheSheet", "newfstatat", "score.txt", 1, "score.txt"},
        InterruptedCase{"LookingThroughTheFolder", "getdents64", ".", 1, "SCORE.TXT"},
        InterruptedCase{"OpeningTheBulletin", "openat", "score.ans", 1, "score.txt"},
        InterruptedCase{"LookingAtTheBulletin", "newfstatat", "score.ans", 1, "score.txt"},
        InterruptedCase{"LockingTheBulletin", "flock", "score.ans", 1, "score.txt"},
        InterruptedCase{"ReadingTheSheet", "read", "score.txt", 1, "score.txt"},
        InterruptedCase{"ReadingTheSheetAgain", "read", "score.txt", 2, "score.txt"},
        InterruptedCase{"EmptyingTheOldBulletin", "ftruncate", "score.ans", 1, "score.txt"},
        InterruptedCase{"WritingTheFirstBlock", "write", "score.ans", 1, "score.txt"},
        InterruptedCase{"WritingTheSecondBlock", "write", "score.ans", 2, "score.txt"},
        InterruptedCase{"WritingTheLastBlock", "write", "score.ans", 3, "score.txt"}),
    CaseName{});

}  // namespace
}  // namespace vortalix::testing
