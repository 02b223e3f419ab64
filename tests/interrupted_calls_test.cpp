// System calls interrupted by a signal, found from traced runs rather than listed by hand: each
// case is run once under strace to learn every kind of call the run makes from the opening of its
// score sheet on, and then once for each kind with the first such call made to fail with EINTR
// (strace fails it without making it). A signal that asks for nothing has the call made again
// (a close counts as done) and the run completes as if nothing had happened; a termination that
// comes with it has the call given up, unless it removes the run's own new file, and the program
// ended by the signal, leaving the old bulletin or the whole new one and no new file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/bytes.h"
#include "support/program.h"
#include "textio/line_writer.h"

namespace vortalix::testing {
namespace {

using vortalix::testing::PrintTo;

const std::string old_bulletin = "the bulletin of the night before\r\n";
const std::string golden = example("score.ans");
const std::string new_file(new_file_name_for("score.ans").view());

struct TracedCase {
  const char* name;
  std::function<void(const Folder&)> lay_out;
  std::vector<std::string> arguments;
  const char* bulletin;  // where the new bulletin ends up
  bool fifo_sheet = false;
  // What strace does to every run of the case besides the one interruption: a rename refused.
  std::vector<std::string> also = {};
  // Calls of the case whose first one is made again even when a termination comes with it: the
  // removal of the run's own new file.
  std::set<std::string> made_again_whatever_noted = {};
};

void sample(const Folder& folder) {
  folder.write("score.txt", example("score.txt"));
}

void sample_and_old(const Folder& folder) {
  sample(folder);
  folder.write("score.ans", old_bulletin);
}

// The calls that cannot be interrupted, or belong to no file: signal masks and actions, memory
// (which a build for the sanitizers also asks for, behind the program's back), the exit.
const std::set<std::string> uninterruptible = {
    "rt_sigprocmask", "rt_sigaction", "mmap", "munmap",      "mremap",
    "mprotect",       "madvise",      "brk",  "sigaltstack", "exit_group"};

// The wait for a FIFO lets the termination signals in only while it waits. strace fails it
// without making it, so the signal sent with the failure waits, held off, for the wait made
// again, which it then interrupts: the only way a real wait is interrupted.
const std::set<std::string> waits_with_signals_held_off = {"ppoll"};

// What a planted leftover holds: the run may leave it where it ends before reaching it.
const std::string planted = "the part a killed run wrote";

const std::vector<TracedCase> traced_cases = {
    {"NoBulletin", sample, {}, "score.ans"},
    {"AnOldBulletin", sample_and_old, {}, "score.ans"},
    {"AFifoSheet", sample_and_old, {}, "score.ans", true},
    {"KeptWithoutABulletin", sample, {"--keep-old"}, "score.ans"},
    {"KeptWithAnOldBulletin", sample_and_old, {"--keep-old"}, "score.ans"},
    {"KeptThroughALink",
     [](const Folder& folder) {
       sample(folder);
       std::filesystem::create_directory(folder.path_of("text"));
       folder.write("text/arena.ans", old_bulletin);
       std::filesystem::create_symlink("text/arena.ans", folder.path_of("score.ans"));
     },
     {"--keep-old"},
     "text/arena.ans"},
    {"KeptOverALeftover",
     [](const Folder& folder) {
       sample_and_old(folder);
       folder.write(new_file, planted);
     },
     {"--keep-old"},
     "score.ans"},
    {"KeptFromAFifoSheet", sample_and_old, {"--keep-old"}, "score.ans", true},
    {"KeptInPlace",
     [](const Folder& folder) {
       sample_and_old(folder);
       std::filesystem::create_hard_link(folder.path_of("score.ans"), folder.path_of("other.ans"));
     },
     {"--keep-old"},
     "score.ans"},
    {"KeptWhereTheRenameIsRefused",
     sample_and_old,
     {"--keep-old"},
     "score.ans",
     false,
     {"-e", "inject=renameat:error=EPERM"},
     {"unlinkat"}},
};

// Lays the case out; a FIFO sheet is fed the sample by a process of its own, which the test ends
// once the run has.
class CaseFolder {
 public:
  explicit CaseFolder(const TracedCase& row) {
    row.lay_out(folder);
    if (!row.fifo_sheet) return;
    std::filesystem::remove(folder.path_of("score.txt"));
    if (::mkfifo(folder.path_of("score.txt").c_str(), 0600) != 0) {
      ADD_FAILURE() << "mkfifo: " << std::strerror(errno);
      return;
    }
    const std::string sheet = example("score.txt");
    const std::string path = folder.path_of("score.txt");
    feeder_ = ::fork();
    if (feeder_ == 0) {
      const int fifo = ::open(path.c_str(), O_WRONLY);
      if (fifo < 0 || ::write(fifo, sheet.data(), sheet.size()) < 0) ::_exit(1);
      ::_exit(0);
    }
  }
  ~CaseFolder() {
    if (feeder_ > 0) {
      ::kill(feeder_, SIGKILL);
      ::waitpid(feeder_, nullptr, 0);
    }
  }
  CaseFolder(const CaseFolder&) = delete;
  CaseFolder& operator=(const CaseFolder&) = delete;

  Folder folder;

 private:
  pid_t feeder_ = -1;
};

// A call as strace logged it: its name, its number among the calls of that name, and its line.
struct LoggedCall {
  std::string name;
  int nth;
  std::string line;
};

std::vector<LoggedCall> calls_in(const std::string& log) {
  std::vector<LoggedCall> calls;
  std::map<std::string, int> seen;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t paren = line.find('(');
    if (paren == std::string::npos || line.starts_with("+++") || line.starts_with("---")) continue;
    const std::string name = line.substr(0, paren);
    // The return from a signal's handler is the signal's, not a call of the program's.
    if (name == "rt_sigreturn") continue;
    calls.push_back({name, ++seen[name], line});
  }
  return calls;
}

// Runs the case under strace with the options, logging every call.
Outcome run_traced(const TracedCase& row, const Folder& folder, const Folder& trace,
                   std::vector<std::string> options) {
  options.insert(options.end(), row.also.begin(), row.also.end());
  RunOptions run;
  run.arguments = row.arguments;
  run.run_under = under_strace(options, trace.path_of("log"));
  return run_program(folder, run);
}

int count_of(const std::vector<LoggedCall>& calls, const std::string& name) {
  return static_cast<int>(std::count_if(calls.begin(), calls.end(),
                                        [&](const LoggedCall& call) { return call.name == name; }));
}

// What a clean run of the case does: the first call of every kind it makes from the opening of
// its score sheet on, and how many calls of that kind it makes in all.
struct CleanRun {
  std::vector<LoggedCall> firsts;
  std::map<std::string, int> counts;
};

// The calls strace fails in every run of the case, which are not interrupted as well.
std::set<std::string> failed_throughout(const TracedCase& row) {
  std::set<std::string> calls;
  for (const std::string& option : row.also) {
    if (option.starts_with("inject=")) calls.insert(option.substr(7, option.find(':') - 7));
  }
  return calls;
}

CleanRun clean_run_of(const TracedCase& row) {
  CaseFolder laid_out(row);
  Folder trace;
  const Outcome outcome = run_traced(row, laid_out.folder, trace, {});
  EXPECT_EQ(outcome.exit_status, 0) << outcome.output;
  const std::vector<LoggedCall> calls = calls_in(trace.read("log").value_or(""));
  CleanRun clean;
  bool started = false;
  for (const LoggedCall& call : calls) {
    if (call.line.find("\"score.txt\"") != std::string::npos) started = true;
    if (!started || uninterruptible.count(call.name) != 0) continue;
    if (failed_throughout(row).count(call.name) != 0) continue;
    if (clean.counts.count(call.name) != 0) continue;
    clean.firsts.push_back(call);
    clean.counts[call.name] = count_of(calls, call.name);
  }
  return clean;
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

// The entries of the folder, its subfolders' included, by their paths.
std::set<std::string> entries_of(const Folder& folder) {
  std::set<std::string> entries;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.path())) {
    entries.insert(entry.path().string());
  }
  return entries;
}

// What the run made and left in the folder, whatever its name, besides the bulletin: the entries
// that were not there before it, and its new files (a planted leftover the run did not reach is
// none of them).
std::vector<std::string> left_behind(const Folder& folder, const std::set<std::string>& before,
                                     const TracedCase& row) {
  std::vector<std::string> found = new_files_in(folder.path());
  std::erase_if(found, [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {}) == planted;
  });
  for (const std::string& entry : entries_of(folder)) {
    if (before.count(entry) == 0 && entry != folder.path_of(row.bulletin) &&
        std::find(found.begin(), found.end(), entry) == found.end()) {
      found.push_back(entry);
    }
  }
  return found;
}

class InterruptedCallTest : public ::testing::TestWithParam<TracedCase> {};

TEST_P(InterruptedCallTest, IsMadeAgainAndTheRunCompletes) {
  if (const std::optional<std::string> why = strace_unusable()) GTEST_SKIP() << *why;
  const TracedCase& row = GetParam();
  const CleanRun clean = clean_run_of(row);
  ASSERT_GT(clean.firsts.size(), 5U) << "the trace shows too few calls";
  for (const LoggedCall& call : clean.firsts) {
    SCOPED_TRACE("EINTR for " + call.line);
    CaseFolder laid_out(row);
    const std::set<std::string> laid = entries_of(laid_out.folder);
    Folder trace;
    const Outcome outcome =
        run_traced(row, laid_out.folder, trace,
                   {"-e", "inject=" + call.name + ":error=EINTR:when=" + std::to_string(call.nth)});
    const std::string log = trace.read("log").value_or("");
    EXPECT_NE(log.find("INJECTED"), std::string::npos) << "the call was never interrupted";
    // Made again: one more call of its kind than the clean run makes. A close, which counts as
    // done, is not.
    EXPECT_EQ(count_of(calls_in(log), call.name),
              clean.counts.at(call.name) + (call.name == "close" ? 0 : 1))
        << log;
    EXPECT_EQ(outcome.exit_status, 0);
    EXPECT_BYTES("", outcome.output);
    EXPECT_BYTES(golden, laid_out.folder.read(row.bulletin).value_or("(none)"));
    EXPECT_EQ(left_behind(laid_out.folder, laid, row), std::vector<std::string>{});
  }
}

// A call interrupted together with a termination signal is given up, not made again, save the
// removal of the run's own new file: the program ends by the signal, without a report, leaving the
// old bulletin or whole lines of the new one, and no new file.
TEST_P(InterruptedCallTest, IsGivenUpWhenATerminationComesWithIt) {
  if (const std::optional<std::string> why = strace_unusable()) GTEST_SKIP() << *why;
  const TracedCase& row = GetParam();
  for (const LoggedCall& call : clean_run_of(row).firsts) {
    SCOPED_TRACE("EINTR and SIGTERM for " + call.line);
    CaseFolder laid_out(row);
    const std::set<std::string> laid = entries_of(laid_out.folder);
    const std::optional<std::string> before = laid_out.folder.read(row.bulletin);
    Folder trace;
    const Outcome outcome =
        run_traced(row, laid_out.folder, trace,
                   {"-e", "inject=" + call.name +
                              ":error=EINTR:signal=TERM:when=" + std::to_string(call.nth)});
    EXPECT_EQ(outcome.exit_status, -1) << "not ended by the signal";
    EXPECT_BYTES("", outcome.output);
    const std::optional<std::string> left = laid_out.folder.read(row.bulletin);
    if (left != before) {
      EXPECT_TRUE(whole_lines_of(golden, left.value_or("")));
    }
    EXPECT_EQ(left_behind(laid_out.folder, laid, row), std::vector<std::string>{});

    std::vector<LoggedCall> calls = calls_in(trace.read("log").value_or(""));
    const auto injected = std::find_if(calls.begin(), calls.end(), [&](const LoggedCall& logged) {
      return logged.name == call.name && logged.nth == call.nth;
    });
    ASSERT_NE(injected, calls.end()) << "the call was never made";
    ASSERT_NE(injected->line.find("INJECTED"), std::string::npos) << injected->line;
    // Made again, it would come next with the same arguments.
    const auto arguments = [](const std::string& line) { return line.substr(0, line.find(" = ")); };
    const bool again =
        injected + 1 != calls.end() && arguments((injected + 1)->line) == arguments(injected->line);
    if (waits_with_signals_held_off.count(call.name) == 0) {
      EXPECT_EQ(again, row.made_again_whatever_noted.count(call.name) != 0) << injected->line;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Signals, InterruptedCallTest, ::testing::ValuesIn(traced_cases),
                         CaseName{});

// The calls the traced runs make: every call of the POSIX host is among those interrupted above.
TEST(InterruptedCallKindsTest, CoverEveryCallTheHostMakes) {
  if (const std::optional<std::string> why = strace_unusable()) GTEST_SKIP() << *why;
  std::set<std::string> kinds;
  for (const TracedCase& row : traced_cases) {
    for (const LoggedCall& call : clean_run_of(row).firsts) kinds.insert(call.name);
  }
  for (const char* expected : {"openat", "newfstatat", "flock", "read", "write", "ftruncate",
                               "close", "getdents64", "readlink", "fchown", "fchmod", "flistxattr",
                               "fsync", "renameat", "renameat2", "unlinkat", "pread64", "ppoll"}) {
    EXPECT_EQ(kinds.count(expected), 1U) << expected << " is made by none of the traced runs";
  }
}

}  // namespace
}  // namespace vortalix::testing
