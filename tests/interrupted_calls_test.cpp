// System calls interrupted by a signal that asks for nothing: each is made again (a close counts
// as done) and the run completes as if nothing had happened. strace makes the one call fail with
// EINTR without making it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/bytes.h"
#include "support/program.h"

namespace vortalix::testing {
namespace {

using vortalix::testing::PrintTo;

struct InterruptedCase {
  const char* name;
  const char* call;  // as strace names it
  int nth;           // which of the calls of that kind, from 1
  const char* sheet_name;
  bool old_bulletin;
};

class InterruptedCallTest : public ::testing::TestWithParam<InterruptedCase> {};

TEST_P(InterruptedCallTest, IsMadeAgainAndTheRunCompletes) {
  if (std::system("strace -o /dev/null true >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "strace is missing, or ptrace is refused here";
  }
  const InterruptedCase& row = GetParam();
  Folder folder;
  folder.write(row.sheet_name, example("score.txt"));
  if (row.old_bulletin) folder.write("score.ans", "the bulletin of the night before\r\n");
  RunOptions options;
  options.run_under = {
      "strace", "-qq",
      "-o",     "/dev/null",
      "-e",     std::string("trace=") + row.call,
      "-e",     std::string("inject=") + row.call + ":error=EINTR:when=" + std::to_string(row.nth)};
  const Outcome outcome = run_program(folder, options);

  EXPECT_EQ(outcome.exit_status, 0);
  EXPECT_BYTES("", outcome.output);
  EXPECT_BYTES("", outcome.errors);
  EXPECT_BYTES(example("score.ans"), folder.read("score.ans").value_or("(none)"));
}

INSTANTIATE_TEST_SUITE_P(
    Signals, InterruptedCallTest,
    ::testing::Values(InterruptedCase{"OpeningTheSheet", "openat", 1, "score.txt", true},
                      InterruptedCase{"OpeningTheBulletin", "openat", 2, "score.txt", true},
                      InterruptedCase{"ReadingTheSheet", "read", 1, "score.txt", true},
                      InterruptedCase{"EmptyingTheOldBulletin", "ftruncate", 1, "score.txt", true},
                      InterruptedCase{"WritingABlock", "write", 1, "score.txt", true},
                      InterruptedCase{"WritingTheLastBlock", "write", 3, "score.txt", true},
                      // The sheet found under another spelling: the folder is looked through.
                      InterruptedCase{"LookingThroughTheFolder", "getdents64", 1, "SCORE.TXT",
                                      true},
                      // A close released the handle even when interrupted: it is not made again.
                      InterruptedCase{"ClosingTheSheet", "close", 1, "score.txt", true},
                      InterruptedCase{"ClosingTheBulletin", "close", 2, "score.txt", true}),
    CaseName{});

}  // namespace
}  // namespace vortalix::testing
