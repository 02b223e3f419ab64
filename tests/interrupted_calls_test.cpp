// System calls interrupted by a signal: one that asks for nothing has each made again (a close
// counts as done) and the run complete as if nothing had happened; a termination that comes
// with it has the call given up and the program ended by the signal. strace makes the one call
// fail with EINTR without making it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/bytes.h"
#include "support/program.h"

namespace vortalix::testing {
namespace {

using vortalix::testing::PrintTo;

const std::string old_bulletin = "the bulletin of the night before\r\n";

// strace's options to trace the calls named and to do what is given to the nth call of its kind,
// logging to the trace folder. -P takes the canonical path for a call made on a descriptor, and
// the name as the program gives it for an open, which strace notes on standard error it resolved.
std::vector<std::string> interrupting(const Folder& folder, const Folder& trace,
                                      const std::string& traced, int nth, const char* what,
                                      const char* file, const char* call = nullptr) {
  const std::string injected = call != nullptr ? call : traced;
  return {"-o", trace.path_of("log"),
          "-e", "trace=" + traced,
          "-e", "inject=" + injected + what + ":when=" + std::to_string(nth),
          "-P", std::filesystem::canonical(folder.path_of(file)).string(),
          "-P", file};
}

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
  folder.write("score.ans", old_bulletin);
  Folder trace;
  RunOptions options;
  options.run_under =
      under_strace(interrupting(folder, trace, row.call, row.nth, ":error=EINTR", row.file));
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
  // strace notes that it resolved the name given for an open: its note, not the program's.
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

// A call interrupted together with a termination signal is not made again: the program ends by
// the signal, without a report, leaving the old bulletin or whole lines of the new one.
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
      under_strace(interrupting(folder, trace, std::string("fcntl,") + row.call, row.nth,
                                ":error=EINTR:signal=TERM", row.file, row.call));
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
