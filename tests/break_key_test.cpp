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
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "support/bytes.h"
#include "support/program.h"
#include "support/pty_session.h"

namespace vortalix::testing {
namespace {

using vortalix::testing::PrintTo;

// What the terminal shows for a Ctrl-C it turns into a signal, with ECHO and ECHOCTL on.
constexpr std::string_view break_echo = "^C";

[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

// The sample score sheet cut into its lines, each with its own line end.
std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::size_t size = end == std::string_view::npos ? text.size() : end + 1;
    lines.emplace_back(text.substr(0, size));
    text.remove_prefix(size);
  }
  return lines;
}

std::string repeated(std::string_view bytes, int times) {
  std::string all;
  for (int i = 0; i < times; ++i) all += bytes;
  return all;
}

// A file of /proc/<pid>, or nothing once the process is gone.
std::optional<std::string> process_file(pid_t pid, std::string_view name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + std::string(name));
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  if (text.str().empty()) return std::nullopt;
  return text.str();
}

// Whether the process ignores the interrupt signal, from the SigIgn mask; nothing when the
// kernel does not tell.
std::optional<bool> ignores_interrupt(pid_t pid) {
  const std::optional<std::string> status = process_file(pid, "status");
  if (!status) return std::nullopt;
  const std::size_t field = status->find("\nSigIgn:");
  if (field == std::string::npos) return std::nullopt;
  const unsigned long long mask = std::strtoull(status->c_str() + field + 8, nullptr, 16);
  return (mask & (1ULL << (SIGINT - 1))) != 0;
}

// Whether the process's group is the foreground group of its terminal, the one the terminal
// sends its signal keys to.
bool in_foreground_of_terminal(pid_t pid) {
  const std::optional<std::string> stat = process_file(pid, "stat");
  if (!stat) return false;
  // After the command name come: state, parent, group, session, terminal, foreground group.
  std::istringstream fields(stat->substr(stat->rfind(')') + 1));
  std::string state;
  long parent = 0, group = 0, session = 0, terminal = 0, foreground = 0;
  fields >> state >> parent >> group >> session >> terminal >> foreground;
  return fields && terminal != 0 && group == foreground;
}

// The FIFO named like the score sheet, which the test fills a line at a time.
class ScoreFeed {
 public:
  explicit ScoreFeed(const Folder& folder) : path_(folder.path_of("score.txt")) {
    if (::mkfifo(path_.c_str(), 0600) != 0) fail("mkfifo " + path_);
    if (::stat(path_.c_str(), &identity_) != 0) fail("stat " + path_);
  }
  ~ScoreFeed() { close(); }
  ScoreFeed(const ScoreFeed&) = delete;
  ScoreFeed& operator=(const ScoreFeed&) = delete;

  // Opens the write end once the program holds the read end: a FIFO has no writer to open
  // without a reader. False when the program ends or does not open it in time.
  bool open_once_read(const std::function<bool()>& running) {
    return eventually([&] {
             fd_ = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
             return fd_ >= 0 || !running();
           }) &&
           fd_ >= 0;
  }

  // Writes the line in one go, which a pipe delivers whole. False when it cannot, for example
  // because the program has closed the read end.
  bool write(std::string_view line) {
    // A reader gone would raise SIGPIPE in the test itself: hold it back and drop it.
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    sigset_t previous;
    ::pthread_sigmask(SIG_BLOCK, &pipe_signal, &previous);
    ssize_t count;
    do {
      count = ::write(fd_, line.data(), line.size());
    } while (count < 0 && errno == EINTR);
    if (count < 0 && errno == EPIPE) {
      const timespec at_once{};
      ::sigtimedwait(&pipe_signal, nullptr, &at_once);
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return count == static_cast<ssize_t>(line.size());
  }

  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  // Whether that open file of the process is this FIFO.
  bool is_open_as(pid_t pid, unsigned long long fd) const {
    struct stat opened {};
    const std::string link = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
    return ::stat(link.c_str(), &opened) == 0 && opened.st_dev == identity_.st_dev &&
           opened.st_ino == identity_.st_ino;
  }

 private:
  std::string path_;
  struct stat identity_ {};
  int fd_ = -1;
};

// Whether the process is blocked reading the FIFO: then it has taken every byte written so far
// and waits for the next line.
bool waits_on(pid_t pid, const ScoreFeed& feed) {
  const std::optional<std::string> call = process_file(pid, "syscall");
  if (!call) return false;
  std::istringstream fields(*call);
  long number = -1;
  unsigned long long fd = 0;
  if (!(fields >> number >> std::hex >> fd)) return false;  // "running"
  return number == SYS_read && feed.is_open_as(pid, fd);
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
    const std::size_t shown = session_.terminal_output().size();
    session_.type("\x03");
    // The line discipline echoes the key only after it has raised the signal.
    if (!session_.read_terminal_output(shown + break_echo.size())) {
      return ::testing::AssertionFailure() << "the terminal never echoed Ctrl-C; it shows \""
                                           << escaped(session_.terminal_output()) << "\"";
    }
    return ::testing::AssertionSuccess();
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
  explicit SignalledRun(const Folder& folder) {
    int output[2];
    int errors[2];
    if (::pipe2(output, O_CLOEXEC) != 0) fail("pipe");
    if (::pipe2(errors, O_CLOEXEC) != 0) fail("pipe");
    const int input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (input < 0) fail("open /dev/null");
    const std::string folder_path = folder.path();
    child_ = ::fork();
    if (child_ < 0) fail("fork");
    if (child_ == 0) {
      ::dup2(input, STDIN_FILENO);
      ::dup2(output[1], STDOUT_FILENO);
      ::dup2(errors[1], STDERR_FILENO);
      sigset_t none;
      sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      // Whatever the test runner inherited: an ignored interrupt must be the program's doing.
      ::signal(SIGINT, SIG_DFL);
      if (::chdir(folder_path.c_str()) != 0) ::_exit(126);
      ::execl(program_path, program_path, static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(input);
    ::close(output[1]);
    ::close(errors[1]);
    output_ = output[0];
    errors_ = errors[0];
  }

  ~SignalledRun() override {
    if (!ended_) {
      ::kill(child_, SIGKILL);
      ::waitpid(child_, nullptr, 0);
    }
    ::close(output_);
    ::close(errors_);
  }

  pid_t pid() const override { return child_; }

  bool running() override {
    if (!ended_) ended_ = reap_if_ended(child_, ending_);
    return !ended_;
  }

  ::testing::AssertionResult send_break() override {
    if (::kill(child_, SIGINT) != 0) {
      return ::testing::AssertionFailure() << "kill: " << std::strerror(errno);
    }
    return ::testing::AssertionSuccess();
  }

  Ending wait_for_exit() override {
    if (!eventually([&] { return !running(); })) {
      ::kill(child_, SIGKILL);
      ::waitpid(child_, nullptr, 0);
      ended_ = true;
      ending_ = Ending{};
    }
    return ending_;
  }

  void expect_nothing_shown(int) override {
    ASSERT_FALSE(running());
    EXPECT_BYTES("", read_to_end(output_));
  }

  std::string error_output() override {
    if (running()) throw std::logic_error("error output before the end");
    return read_to_end(errors_);
  }

 private:
  // The program has ended, so the pipe ends once its contents are read.
  static std::string read_to_end(int fd) {
    std::string bytes;
    char buffer[4096];
    for (;;) {
      const ssize_t count = ::read(fd, buffer, sizeof buffer);
      if (count < 0 && errno == EINTR) continue;
      if (count <= 0) return bytes;
      bytes.append(buffer, static_cast<std::size_t>(count));
    }
  }

  pid_t child_ = -1;
  int output_ = -1;
  int errors_ = -1;
  bool ended_ = false;
  Ending ending_;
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
        ASSERT_EQ(ignores_interrupt(run->pid()), std::optional<bool>(true))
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
