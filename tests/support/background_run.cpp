/*
 * Runs the program as a child with empty input and piped output, and feeds it a score sheet
 * through a FIFO, so that a test can act while it is held at a known point. A test makes the feed,
 * starts the run, opens the feed once the program reads it, then writes and closes. Progress is
 * polled from the process's state or strace's log, and each poll also gives up when the program
 * ends. The run's ended flag records that the child was reaped; waiting, reading the output and
 * destruction all depend on it.
 */
#include "support/background_run.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace vortalix::testing {
namespace {

// Reads errno, so call it straight after the call that failed.
[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

// The program has ended, so the pipe ends once its contents are read.
std::string read_to_end(int fd) {
  std::string bytes;
  char buffer[4096];
  for (;;) {
    const ssize_t count = ::read(fd, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    // Zero comes once no write end is open; the constructor has already closed the parent's own.
    if (count <= 0) return bytes;
    bytes.append(buffer, static_cast<std::size_t>(count));
  }
}

}  // namespace

ScoreFeed::ScoreFeed(const Folder& folder) : path_(folder.path_of("score.txt")) {
  if (::mkfifo(path_.c_str(), 0600) != 0) fail("mkfifo " + path_);
  // Device and inode identify the FIFO later, whatever path a process opened it by.
  if (::stat(path_.c_str(), &identity_) != 0) fail("stat " + path_);
}

// A non-blocking open for writing fails while the FIFO has no reader, so it is retried until one
// appears. If the program ends first, polling stops with the descriptor still negative and the
// result is false.
bool ScoreFeed::open_once_read(const std::function<bool()>& running) {
  return eventually([&] {
           fd_ = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
           return fd_ >= 0 || !running();
         }) &&
         fd_ >= 0;
}

bool ScoreFeed::write(std::string_view bytes) {
  // A reader gone would raise SIGPIPE in the test itself: hold it back and drop it.
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  sigset_t previous;
  ::pthread_sigmask(SIG_BLOCK, &pipe_signal, &previous);
  ssize_t count;
  do {
    count = ::write(fd_, bytes.data(), bytes.size());
  } while (count < 0 && errno == EINTR);
  // The blocked SIGPIPE is now pending. It is taken with a zero timeout before the mask is
  // restored, or it would be delivered at that moment.
  if (count < 0 && errno == EPIPE) {
    const timespec at_once{};
    ::sigtimedwait(&pipe_signal, nullptr, &at_once);
  }
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  // The descriptor is non-blocking, so a full FIFO gives a short count or an error, reported as
  // false, instead of a wait.
  return count == static_cast<ssize_t>(bytes.size());
}

void ScoreFeed::close() {
  if (fd_ >= 0) ::close(fd_);
  // Makes a second close do nothing.
  fd_ = -1;
}

bool ScoreFeed::is_open_as(pid_t pid, unsigned long long fd) const {
  struct stat opened {};
  const std::string link = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
  // stat follows the /proc link to the open file itself; a process or descriptor that is gone
  // gives false.
  return ::stat(link.c_str(), &opened) == 0 && opened.st_dev == identity_.st_dev &&
         opened.st_ino == identity_.st_ino;
}

// True for any blocked openat; which file is being opened is not checked.
bool waits_to_open(pid_t pid) {
  const SystemCall call = system_call_of(pid);
  return call.state == SystemCall::State::blocked && call.number == SYS_openat;
}

bool waits_on(pid_t pid, const ScoreFeed& feed) {
  const long fd = waited_descriptor(pid, system_call_of(pid));
  return fd >= 0 && feed.is_open_as(pid, static_cast<unsigned long long>(fd));
}

BackgroundRun::BackgroundRun(const Folder& folder, const std::vector<int>& ignored,
                             const std::vector<std::string>& arguments,
                             const std::vector<std::string>& run_under)
    : wrapped_(!run_under.empty()) {
  int output[2];
  int errors[2];
  if (::pipe2(output, O_CLOEXEC) != 0) fail("pipe");
  if (::pipe2(errors, O_CLOEXEC) != 0) fail("pipe");
  const int input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (input < 0) fail("open /dev/null");
  // Built before the fork, so the child need not assemble it between fork and exec.
  const CommandLine command(run_under, arguments);
  child_ = ::fork();
  if (child_ < 0) fail("fork");
  if (child_ == 0) {
    exec_program({input, output[1], errors[1]}, folder.path().c_str(), command, [&ignored] {
      // Ignored signals stay ignored across exec, so the test's own settings are cleared first.
      // The order matters: with SIGINT in the list, it ends ignored and the other three at
      // default.
      for (const int signal : {SIGINT, SIGHUP, SIGTERM, SIGPIPE}) ::signal(signal, SIG_DFL);
      for (const int signal : ignored) ::signal(signal, SIG_IGN);
    });
  }
  ::close(input);
  ::close(output[1]);
  ::close(errors[1]);
  output_ = output[0];
  errors_ = errors[0];
}

BackgroundRun::~BackgroundRun() {
  // Once reaped, the process number may belong to another process, so it is neither signalled nor
  // waited for again.
  if (!ended_) {
    ::kill(child_, SIGKILL);
    ::waitpid(child_, nullptr, 0);
  }
  ::close(output_);
  ::close(errors_);
}

pid_t BackgroundRun::program_pid() const {
  if (!wrapped_) return child_;
  const std::string children =
      process_file(child_, "task/" + std::to_string(child_) + "/children").value_or("");
  if (children.empty()) return -1;
  // Under a wrapper the program is the wrapper's child. The file lists numbers separated by
  // spaces, and stol takes the first: "4321 4322" gives 4321.
  return static_cast<pid_t>(std::stol(children));
}

bool BackgroundRun::running() {
  if (!ended_) ended_ = reap_if_ended(child_, ending_);
  return !ended_;
}

// Goes to the process started here, which is the wrapper when there is one.
bool BackgroundRun::signal(int number) {
  return ::kill(child_, number) == 0;
}

Ending BackgroundRun::wait_for_exit() {
  if (!eventually([&] { return !running(); })) {
    ::kill(child_, SIGKILL);
    ::waitpid(child_, nullptr, 0);
    ended_ = true;
    // After a timeout the result is a default Ending, not one naming the SIGKILL sent here.
    ending_ = Ending{};
  }
  return ending_;
}

std::string BackgroundRun::output() {
  // Reading earlier could block on the open pipe. What is read is consumed, so a second call
  // returns an empty string.
  if (running()) throw std::logic_error("output before the end");
  return read_to_end(output_);
}

std::string BackgroundRun::error_output() {
  if (running()) throw std::logic_error("error output before the end");
  return read_to_end(errors_);
}

bool comes_to_wait_on(BackgroundRun& run, const ScoreFeed& feed) {
  return eventually([&] { return !run.running() || waits_on(run.pid(), feed); }) && run.running();
}

std::vector<std::string> stopping_after(const std::string& call, int nth, const std::string& file,
                                        const std::string& log) {
  // For call "read" and nth 2 this gives "inject=read:signal=STOP:when=2", with -P limiting the
  // trace to the file.
  return under_strace({"-e", "trace=" + call, "-e",
                       "inject=" + call + ":signal=STOP:when=" + std::to_string(nth), "-P", file},
                      log);
}

bool comes_to_a_stop(BackgroundRun& run, const std::string& log) {
  const auto stopped = [&] {
    std::ifstream in(log);
    const std::string traced((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
    // strace logs this line once the stop has taken effect. A log not yet created reads as empty,
    // so polling goes on.
    return traced.find("--- stopped by SIGSTOP ---") != std::string::npos;
  };
  return eventually([&] { return !run.running() || stopped(); }) && run.running();
}

}  // namespace vortalix::testing
