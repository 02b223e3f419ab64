#include "support/pty_session.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "support/bytes.h"
#include "support/proc.h"

namespace vortalix::testing {
namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

Duration remaining_until(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<Duration>(deadline - Clock::now());
  return left.count() > 0 ? left : Duration{0};
}

void close_if_open(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Appends what can be read now; false once the stream has ended.
bool read_available(int fd, std::string& sink) {
  for (;;) {
    char buffer[4096];
    const ssize_t count = ::read(fd, buffer, sizeof buffer);
    if (count > 0) {
      sink.append(buffer, static_cast<std::size_t>(count));
      continue;
    }
    if (count < 0 && errno == EINTR) continue;
    if (count < 0 && errno == EAGAIN) return true;
    // The master side reports EIO once no process holds the terminal and all was read.
    return false;
  }
}

void set_non_blocking(int fd) {
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// Reads exactly that many bytes; false when the stream ends or fails first.
bool read_exactly(int fd, void* bytes, std::size_t size) {
  auto* into = static_cast<char*>(bytes);
  while (size > 0) {
    const ssize_t count = ::read(fd, into, size);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return false;
    into += count;
    size -= static_cast<std::size_t>(count);
  }
  return true;
}

// Closes every file this process has open: the session leader of a job holds none, so that the
// program's end, or a closed master, is seen exactly as when the program leads the session.
void close_all_files() {
#ifdef SYS_close_range
  if (::syscall(SYS_close_range, 0U, ~0U, 0U) == 0) return;
#endif
  const long most = std::min(::sysconf(_SC_OPEN_MAX), 65536L);
  for (int fd = 0; fd < most; ++fd) ::close(fd);
}

// The session leader's part when the program runs as a job, in the forked child that owns the
// terminal: starts the program in a process group of its own, makes that group the terminal's
// foreground group before the program runs, tells the test the program's process id, and ends
// as the program ends. Returns only in the program, which is then to be executed.
void lead_job(int terminal, int program_id_pipe, bool in_foreground) {
  int go[2];
  if (::pipe2(go, O_CLOEXEC) != 0) ::_exit(126);
  const pid_t program = ::fork();
  if (program < 0) ::_exit(126);
  if (program == 0) {
    ::setpgid(0, 0);
    ::close(go[1]);
    char ready = 0;
    if (!read_exactly(go[0], &ready, 1)) ::_exit(126);
    return;
  }
  // Set on both sides, so that the group exists whichever of the two gets there first.
  ::setpgid(program, program);
  if (in_foreground && ::tcsetpgrp(terminal, program) != 0) ::_exit(126);
  const char ready = 1;
  if (::write(program_id_pipe, &program, sizeof program) != sizeof program ||
      ::write(go[1], &ready, 1) != 1) {
    ::_exit(126);
  }
  close_all_files();
  // Like a shell, it stays when the line drops: the program sees the hang-up on its own.
  ::signal(SIGHUP, SIG_IGN);
  // A signal that ends the program ends this process too, and one core file is enough.
  const rlimit no_core{0, 0};
  ::setrlimit(RLIMIT_CORE, &no_core);
  int status = 0;
  while (::waitpid(program, &status, 0) < 0) {
    if (errno != EINTR) ::_exit(125);
  }
  if (WIFEXITED(status)) ::_exit(WEXITSTATUS(status));
  const int signal = WTERMSIG(status);
  ::signal(signal, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(signal);
  ::_exit(125);
}

}  // namespace

void exact_output(termios& settings) {
  settings.c_oflag &= static_cast<tcflag_t>(~OPOST);
}

void PrintTo(const Ending& ending, std::ostream* out) {
  switch (ending.kind) {
    case Ending::Kind::exited:
      *out << "exited with status " << ending.value;
      break;
    case Ending::Kind::signalled:
      *out << "ended by signal " << ending.value << " (" << ::strsignal(ending.value) << ")";
      break;
    case Ending::Kind::hung:
      *out << "still running after " << patience.count() << " ms, so killed";
      break;
  }
}

PtySession::PtySession(const Folder& folder, PtyOptions options) : options_(std::move(options)) {
  // Close-on-exec everywhere, so that the program holds only the streams it is given: a master
  // left open in the program would keep a hang-up from happening.
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) fail("posix_openpt");
  slave_path_ = ::ptsname(master_);
  const int slave = ::open(slave_path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) fail("open " + slave_path_);

  termios settings{};
  if (::tcgetattr(slave, &settings) != 0) fail("tcgetattr");
  if (options_.adjust_settings) options_.adjust_settings(settings);
  if (::tcsetattr(slave, TCSANOW, &settings) != 0) fail("tcsetattr");
  if (::tcgetattr(slave, &settings_at_start_) != 0) fail("tcgetattr");
  if (!options_.typed_ahead.empty()) type(options_.typed_ahead);
  set_non_blocking(master_);

  int errors[2];
  if (::pipe2(errors, O_CLOEXEC) != 0) fail("pipe");
  error_pipe_ = errors[0];
  int output = slave;
  int output_write_end = -1;
  if (options_.output == Output::pipe) {
    int pipe_ends[2];
    if (::pipe2(pipe_ends, O_CLOEXEC) != 0) fail("pipe");
    output_pipe_ = pipe_ends[0];
    output = output_write_end = pipe_ends[1];
  } else if (options_.output == Output::file) {
    output_file_ = folder.path_of("standard-output");
    output = output_write_end =
        ::open(output_file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (output < 0) fail("open " + output_file_);
  }
  int input = slave;
  if (options_.input == Input::null_device) {
    input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (input < 0) fail("open /dev/null");
  }

  // The job's session leader tells the program's process id through this.
  int program_id[2] = {-1, -1};
  if (options_.as_job && ::pipe2(program_id, O_CLOEXEC) != 0) fail("pipe");

  const CommandLine command(options_.run_under, {});
  child_ = ::fork();
  if (child_ < 0) fail("fork");
  if (child_ == 0) {
    // A session of its own with the terminal as its controlling terminal, like a login shell's
    // child: hang-ups and the signal keys reach it as they would there.
    if (::setsid() < 0 || ::ioctl(slave, TIOCSCTTY, 0) != 0) ::_exit(126);
    exec_program({input, output, errors[1]}, folder.path().c_str(), command, [&] {
      if (options_.default_interrupt) ::signal(SIGINT, SIG_DFL);
      for (const int signal : options_.ignored) ::signal(signal, SIG_IGN);
      if (options_.as_job) lead_job(slave, program_id[1], !options_.in_background);
    });
  }
  ::close(slave);
  ::close(errors[1]);
  if (output_write_end >= 0) ::close(output_write_end);
  if (input != slave) ::close(input);
  set_non_blocking(error_pipe_);
  if (output_pipe_ >= 0) set_non_blocking(output_pipe_);

  program_ = child_;
  if (options_.as_job) {
    ::close(program_id[1]);
    pid_t program = -1;
    const bool told = read_exactly(program_id[0], &program, sizeof program);
    ::close(program_id[0]);
    if (!told || program <= 0) {
      ::kill(child_, SIGKILL);
      ::waitpid(child_, nullptr, 0);
      child_ = -1;
      close_if_open(master_);
      close_if_open(output_pipe_);
      close_if_open(error_pipe_);
      throw std::runtime_error("the job's session leader did not start the program");
    }
    program_ = program;
  }
}

PtySession::~PtySession() {
  if (!ended_ && child_ > 0) kill_program();
  close_if_open(master_);
  close_if_open(output_pipe_);
  close_if_open(error_pipe_);
}

void PtySession::kill_program() {
  // The job's leader reaps the program only just before it ends itself, and this process has
  // not reaped the leader yet: the program's process id is not yet anyone else's.
  if (program_ > 0 && program_ != child_) ::kill(program_, SIGKILL);
  ::kill(child_, SIGKILL);
  ::waitpid(child_, nullptr, 0);
}

void PtySession::pump(Duration timeout) {
  std::vector<pollfd> fds;
  std::vector<std::string*> sinks;
  if (master_ >= 0 && terminal_open_) {
    fds.push_back({master_, POLLIN, 0});
    sinks.push_back(&terminal_output_);
  }
  if (output_pipe_ >= 0) {
    fds.push_back({output_pipe_, POLLIN, 0});
    sinks.push_back(&piped_output_);
  }
  if (error_pipe_ >= 0) {
    fds.push_back({error_pipe_, POLLIN, 0});
    sinks.push_back(&error_output_);
  }
  if (::poll(fds.data(), fds.size(), static_cast<int>(timeout.count())) <= 0) return;
  for (std::size_t i = 0; i < fds.size(); ++i) {
    if (fds[i].revents == 0 || read_available(fds[i].fd, *sinks[i])) continue;
    if (fds[i].fd == master_) {
      terminal_open_ = false;  // the master stays open: closing it would be a hang-up
    } else {
      close_if_open(fds[i].fd == output_pipe_ ? output_pipe_ : error_pipe_);
    }
  }
}

::testing::AssertionResult PtySession::read_terminal_output_matching(std::string_view expected,
                                                                     Duration timeout) {
  const auto deadline = Clock::now() + timeout;
  const auto mismatch = [&](std::string_view why) {
    return ::testing::AssertionFailure()
           << why << ": the terminal shows \"" << escaped(terminal_output_) << "\", expected \""
           << escaped(expected) << "\"";
  };
  for (bool last_look = false;; last_look = true) {
    // What arrived while the program could still write more comes first.
    for (;;) {
      const std::size_t compared = std::min(terminal_output_.size(), expected.size());
      if (std::string_view(terminal_output_).substr(0, compared) != expected.substr(0, compared)) {
        return mismatch("a byte differs");
      }
      if (compared == expected.size()) return ::testing::AssertionSuccess();
      if (last_look) return mismatch("the program has written all it will");
      if (!terminal_open_ || master_ < 0) return mismatch("no process holds the terminal");
      if (Clock::now() >= deadline) return mismatch("timed out");
      // Blocked reading the key, or ended, the program has written everything it will write
      // before a key: one more look at what is on its way decides.
      const Activity now = activity();
      if (now == Activity::awaiting_key || now == Activity::ended) break;
      pump(std::min(remaining_until(deadline), Duration{10}));
    }
    pump(Duration{0});
  }
}

void PtySession::read_what_has_arrived() {
  pump(Duration{0});
}

bool PtySession::read_terminal_output_to_end(Duration timeout) {
  const auto deadline = Clock::now() + timeout;
  while (terminal_open_ && master_ >= 0) {
    if (Clock::now() >= deadline) return false;
    pump(remaining_until(deadline));
  }
  return true;
}

std::string PtySession::redirected_output() {
  if (options_.output == Output::file) {
    std::ifstream in(output_file_, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }
  const auto deadline = Clock::now() + patience;
  while (output_pipe_ >= 0 && Clock::now() < deadline) pump(remaining_until(deadline));
  return piped_output_;
}

void PtySession::type(std::string_view keys) {
  while (!keys.empty()) {
    const ssize_t count = ::write(master_, keys.data(), keys.size());
    if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (count < 0) fail("write to the terminal");
    keys.remove_prefix(static_cast<std::size_t>(count));
  }
}

termios PtySession::settings() const {
  // On the master side these are the settings of the terminal the program sees.
  termios settings{};
  if (master_ < 0 || ::tcgetattr(master_, &settings) != 0) fail("tcgetattr");
  return settings;
}

void PtySession::set_settings(const termios& settings) {
  if (master_ < 0 || ::tcsetattr(master_, TCSANOW, &settings) != 0) fail("tcsetattr");
}

void PtySession::hang_up() {
  close_if_open(master_);
  terminal_open_ = false;
}

std::string PtySession::unread_input() {
  if (!ended_ || master_ < 0) throw std::logic_error("unread_input before the end");
  // What is queued survives the program's close of the terminal; reopen it and take all of it,
  // a line not yet ended included, by turning line editing off.
  const int slave = ::open(slave_path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (slave < 0) fail("open " + slave_path_);
  terminal_open_ = false;
  termios settings{};
  ::tcgetattr(slave, &settings);
  settings.c_lflag &= static_cast<tcflag_t>(~ICANON);
  settings.c_cc[VMIN] = 0;
  settings.c_cc[VTIME] = 0;
  ::tcsetattr(slave, TCSANOW, &settings);
  std::string input;
  read_available(slave, input);
  ::close(slave);
  return input;
}

bool reap_if_ended(pid_t child, Ending& ending) {
  int status = 0;
  if (::waitpid(child, &status, WNOHANG) != child) return false;
  ending = WIFEXITED(status) ? Ending::exited(WEXITSTATUS(status))
                             : Ending{Ending::Kind::signalled, WTERMSIG(status)};
  return true;
}

bool PtySession::running() {
  if (!ended_) ended_ = reap_if_ended(child_, ending_);
  return !ended_;
}

Activity PtySession::activity() {
  if (!running()) return Activity::ended;
  const SystemCall call = system_call_of(program_);
  switch (call.state) {
    case SystemCall::State::unknown:
      return running() ? Activity::unknown : Activity::ended;
    case SystemCall::State::running:
      return Activity::running;
    case SystemCall::State::blocked:
      break;
  }
  if (waited_descriptor(program_, call) == STDIN_FILENO) {
    return Activity::awaiting_key;
  }
  return Activity::blocked_elsewhere;
}

Ending PtySession::wait_for_exit(Duration timeout) {
  const auto deadline = Clock::now() + timeout;
  while (running()) {
    if (Clock::now() >= deadline) {
      kill_program();
      ended_ = true;
      ending_ = Ending{};
      break;
    }
    // Keep draining the pipes, so that a program with much to say is not blocked on them.
    pump(std::min(remaining_until(deadline), Duration{10}));
  }
  const auto drained = Clock::now() + patience;
  while (error_pipe_ >= 0 && Clock::now() < drained) pump(remaining_until(drained));
  return ending_;
}

bool eventually(const std::function<bool()>& condition, Duration timeout) {
  const auto deadline = Clock::now() + timeout;
  while (!condition()) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(Duration{2});
  }
  return true;
}

}  // namespace vortalix::testing
