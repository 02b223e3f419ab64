// System calls interrupted by a signal that asks for nothing: each is made again (a close counts
// as done) and the run completes as if nothing had happened. strace makes the one call fail with
// EINTR without making it.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "support/bytes.h"
#include "support/program.h"

namespace vortalix::testing {
namespace {

using vortalix::testing::PrintTo;

struct InterruptedCase {
  const char* name;
  const char* call;  // as strace names it
  const char* file;  // the file the calls counted are made on, "." for the folder itself
  int nth;           // which of the calls of that kind on that file, from 1
  const char* sheet_name;
};

class InterruptedCallTest : public ::testing::TestWithParam<InterruptedCase> {};

TEST_P(InterruptedCallTest, IsMadeAgainAndTheRunCompletes) {
  if (const std::optional<std::string> why = strace_unusable()) GTEST_SKIP() << *why;
  const InterruptedCase& row = GetParam();
  Folder folder;
  folder.write(row.sheet_name, example("score.txt"));
  folder.write("score.ans", "the bulletin of the night before\r\n");
  Folder trace;
  RunOptions options;
  // An open names the file as the program gives it, relative to the folder, which strace then
  // says it resolved: the note is its own, not the program's.
  options.run_under = under_strace(
      {"-o", trace.path_of("log"), "-e", std::string("trace=") + row.call, "-e",
       std::string("inject=") + row.call + ":error=EINTR:when=" + std::to_string(row.nth), "-P",
       std::filesystem::canonical(folder.path_of(row.file)).string(), "-P", row.file});
  const Outcome outcome = run_program(folder, options);

  const std::string log = trace.read("log").value_or("");
  EXPECT_NE(log.find("INJECTED"), std::string::npos) << "the call was never interrupted";
  // Made again: another call of its kind on its file follows the one interrupted. A close, which
  // counts as done, is not.
  std::size_t made = 0;
  for (std::size_t at = log.find(row.call + std::string("(")); at != std::string::npos;
       at = log.find(row.call + std::string("("), at + 1)) {
    if (at == 0 || log[at - 1] == '\n') ++made;
  }
  const bool closes = std::string_view(row.call) == "close";
  if (closes) {
    EXPECT_EQ(made, static_cast<std::size_t>(row.nth)) << log;
  } else {
    EXPECT_GT(made, static_cast<std::size_t>(row.nth)) << log;
  }
  EXPECT_EQ(outcome.exit_status, 0);
  EXPECT_BYTES("", outcome.output);
  std::string errors = outcome.errors;
  if (errors.starts_with("strace: Requested path")) errors.erase(0, errors.find('\n') + 1);
  EXPECT_BYTES("", errors);
  EXPECT_BYTES(example("score.ans"), folder.read("score.ans").value_or("(none)"));
}

INSTANTIATE_TEST_SUITE_P(
    Signals, InterruptedCallTest,
    ::testing::Values(
        InterruptedCase{"OpeningTheSheet", "openat", "score.txt", 1, "score.txt"},
        InterruptedCase{"OpeningTheBulletin", "openat", "score.ans", 1, "score.txt"},
        // The look at what an opened file is, and the bulletin's lock.
        InterruptedCase{"LookingAtTheSheet", "newfstatat", "score.txt", 1, "score.txt"},
        InterruptedCase{"LookingAtTheBulletin", "newfstatat", "score.ans", 1, "score.txt"},
        InterruptedCase{"LockingTheBulletin", "flock", "score.ans", 1, "score.txt"},
        InterruptedCase{"ReadingTheSheet", "read", "score.txt", 1, "score.txt"},
        InterruptedCase{"EmptyingTheOldBulletin", "ftruncate", "score.ans", 1, "score.txt"},
        InterruptedCase{"WritingABlock", "write", "score.ans", 1, "score.txt"},
        InterruptedCase{"WritingTheLastBlock", "write", "score.ans", 3, "score.txt"},
        // The sheet found under another spelling: the folder is looked through.
        InterruptedCase{"LookingThroughTheFolder", "getdents64", ".", 1, "SCORE.TXT"},
        // A close released the handle even when interrupted: it is not made again.
        InterruptedCase{"ClosingTheSheet", "close", "score.txt", 1, "score.txt"},
        InterruptedCase{"ClosingTheBulletin", "close", "score.ans", 1, "score.txt"}),
    CaseName{});

}  // namespace
}  // namespace vortalix::testing
