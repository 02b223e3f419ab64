// The built program where a termination meets a line longer than a block (strace sends it at one
// exact write), where the exact name of a file is a link that leads nowhere, and where the file
// system cannot give the bulletin's lock.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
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

}  // namespace
}  // namespace vortalix::testing
