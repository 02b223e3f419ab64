// The break key pressed while the program waits for the next line of the score sheet, typed on
// its terminal or sent as a plain signal: the run goes on and the bulletin comes out unchanged.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "support/background_run.h"
#include "support/bytes.h"
#include "support/proc.h"
#include "support/program.h"
#include "support/pty_session.h"

namespace vortalix::testing {
namespace {

using vortalix::testing::PrintTo;

// What the terminal shows for a Ctrl-C it turns into a signal, with ECHO and ECHOCTL on.
constexpr std::string_view break_echo = "^C";

std::string repeated(std::string_view bytes, int times) {
  std::string all;
  for (int i = 0; i < times; ++i) all += bytes;
  return all;
}

// Whether the process's group is the foreground group of its terminal, the one the terminal
// sends its signal keys to.
bool in_foreground_of_terminal(pid_t pid) {
  const std::optional<ProcessStat> stat = process_stat(pid);
  return stat && stat->terminal != 0 && stat->group == stat->foreground_group;
}

// The program on its way, however its streams are wired and the break key reaches it.
class ProgramRun {
 public:
  virtual ~ProgramRun() = default;
  virtual pid_t pid() const = 0;
  virtual bool running() = 0;
  // Sends the break key once; succeeds once it has surely gone out to the program.
  virtual ::testing::AssertionResult send_break() = 0;
  virtual Ending wait_for_exit() = 0;
  // Checks, after the end, that the program wrote nothing of its own to standard output.
  virtual void expect_nothing_shown(int breaks_sent) = 0;
  virtual std::string error_output() = 0;
};

// On a terminal that turns Ctrl-C into the interrupt signal for its foreground group.
class TerminalRun final : public ProgramRun {
 public:
  explicit TerminalRun(const Folder& folder) : session_(folder, options()) {}

  pid_t pid() const override { return session_.pid(); }
  bool running() override { return session_.running(); }

  ::testing::AssertionResult send_break() override {
    if ((session_.settings().c_lflag & ISIG) == 0) {
      return ::testing::AssertionFailure() << "the terminal no longer turns Ctrl-C into a signal";
    }
    if (!in_foreground_of_terminal(pid())) {
      return ::testing::AssertionFailure() << "the program is not the terminal's foreground group";
    }
    const std::string shown = session_.terminal_output() + std::string(break_echo);
    session_.type("\x03");
    // The line discipline echoes the key only after it has raised the signal.
    return session_.read_terminal_output_matching(shown) << " (the echo of Ctrl-C)";
  }

  Ending wait_for_exit() override { return session_.wait_for_exit(); }

  void expect_nothing_shown(int breaks_sent) override {
    ASSERT_TRUE(session_.read_terminal_output_to_end());
    EXPECT_BYTES(repeated(break_echo, breaks_sent), session_.terminal_output());
  }

  std::string error_output() override { return session_.error_output(); }

 private:
  static PtyOptions options() {
    PtyOptions options;
    options.adjust_settings = [](termios& settings) {
      exact_output(settings);
      settings.c_lflag |= ISIG | ECHO | ECHOCTL;
      // Without the flush a signal key brings, nothing the program might write is lost.
      settings.c_lflag |= NOFLSH;
      settings.c_cc[VINTR] = 0x03;
    };
    options.default_interrupt = true;
    return options;
  }

  PtySession session_;
};

// With standard input from the null device and the output streams to pipes, and the interrupt
// signal sent straight to the process.
class SignalledRun final : public ProgramRun {
 public:
  explicit SignalledRun(const Folder& folder) : run_(folder) {}

  pid_t pid() const override { return run_.pid(); }
  bool running() override { return run_.running(); }

  ::testing::AssertionResult send_break() override {
    if (!run_.signal(SIGINT)) {
      return ::testing::AssertionFailure() << "kill: " << std::strerror(errno);
    }
    return ::testing::AssertionSuccess();
  }

  Ending wait_for_exit() override { return run_.wait_for_exit(); }

  void expect_nothing_shown(int) override {
    ASSERT_FALSE(running());
    EXPECT_BYTES("", run_.output());
  }

  std::string error_output() override { return run_.error_output(); }

 private:
  BackgroundRun run_;
};

enum class Sender { terminal_key, kill_signal };

// Sends the break key that many times once that many lines of the score sheet are written.
struct BreakPoint {
  std::size_t after_lines;
  int times;
};

struct BreakCase {
  const char* name;
  Sender sender;
  std::vector<BreakPoint> breaks;
};

// Waits until the program has taken every line written so far and waits for the next.
::testing::AssertionResult comes_to_wait(ProgramRun& run, const ScoreFeed& feed,
                                         std::size_t written) {
  if (eventually([&] { return !run.running() || waits_on(run.pid(), feed); }) && run.running()) {
    return ::testing::AssertionSuccess();
  }
  ::testing::AssertionResult failure = ::testing::AssertionFailure();
  failure << "with " << written << " lines written, the program ";
  if (run.running()) return failure << "never came to wait for the next one";
  std::ostringstream ending;
  PrintTo(run.wait_for_exit(), &ending);
  return failure << ending.str() << "; it wrote to standard error \"" << escaped(run.error_output())
                 << "\"";
}

class BreakKeyTest : public ::testing::TestWithParam<BreakCase> {};

TEST_P(BreakKeyTest, WhileAwaitingALineNeitherStopsTheRunNorChangesTheBulletin) {
  if (!process_file(::getpid(), "syscall")) {
    GTEST_SKIP() << "the kernel does not tell what a process is blocked in";
  }
  const std::vector<std::string> lines = lines_of(example("score.txt"));
  ASSERT_EQ(lines.size(), 20U);

  Folder folder;
  ScoreFeed feed(folder);
  std::unique_ptr<ProgramRun> run;
  if (GetParam().sender == Sender::terminal_key) {
    run = std::make_unique<TerminalRun>(folder);
  } else {
    run = std::make_unique<SignalledRun>(folder);
  }
  ASSERT_TRUE(feed.open_once_read([&] { return run->running(); }))
      << "the program never opened the score sheet";

  int sent = 0;
  for (std::size_t written = 0; written < lines.size(); ++written) {
    ASSERT_TRUE(comes_to_wait(*run, feed, written));
    for (const BreakPoint& point : GetParam().breaks) {
      for (int time = 0; point.after_lines == written && time < point.times; ++time) {
        // Only a program still there, waiting for a line yet to come, shows anything.
        ASSERT_TRUE(run->running());
        ASSERT_LT(written, lines.size());
        ASSERT_EQ(ignores_signal(run->pid(), SIGINT), std::optional<bool>(true))
            << "the interrupt signal is not ignored with " << written << " lines written";
        ASSERT_TRUE(run->send_break()) << "with " << written << " lines written";
        ++sent;
        ASSERT_TRUE(comes_to_wait(*run, feed, written)) << "after break key " << sent;
      }
    }
    ASSERT_TRUE(feed.write(lines[written])) << "line " << written + 1 << " could not be written";
  }
  feed.close();

  EXPECT_EQ(run->wait_for_exit(), Ending::exited(0));
  run->expect_nothing_shown(sent);
  EXPECT_EQ("", escaped(run->error_output()));
  const std::optional<std::string> bulletin = folder.read("score.ans");
  ASSERT_TRUE(bulletin.has_value()) << "no bulletin";
  EXPECT_BYTES(example("score.ans"), *bulletin);
}

// After the first line, in the middle of the ranking rows (lines 5 to 14) and before the last
// line, which only comes because line 19 holds a colon; and in every gap, before the first too.
const std::vector<BreakPoint> three_points = {{1, 1}, {9, 3}, {19, 2}};
const std::vector<BreakPoint> every_gap = [] {
  std::vector<BreakPoint> gaps;
  for (std::size_t written = 0; written < 20; ++written) gaps.push_back({written, 1});
  return gaps;
}();

INSTANTIATE_TEST_SUITE_P(
    BreakKeys, BreakKeyTest,
    ::testing::Values(
        BreakCase{"ctrl_c_on_terminal_at_three_points", Sender::terminal_key, three_points},
        BreakCase{"ctrl_c_on_terminal_in_every_gap", Sender::terminal_key, every_gap},
        BreakCase{"sigint_by_kill_at_three_points", Sender::kill_signal, three_points},
        BreakCase{"sigint_by_kill_in_every_gap", Sender::kill_signal, every_gap}),
    CaseName{});

}  // namespace
}  // namespace vortalix::testing
