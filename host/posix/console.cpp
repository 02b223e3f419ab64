// The console, the break key and the process's signals on POSIX systems: the console is a
// terminal, the break key is the interrupt signal.
#include "host/console.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <ctime>

namespace vortalix::host {
namespace {

volatile std::sig_atomic_t termination_signal = 0;

void note_termination(int signal) {
  termination_signal = signal;
}

// The signals that end or stop the program while it waits for a key. The interrupt signal is
// not among them: at the prompt Ctrl-C is a key.
constexpr std::array prompt_signals{SIGALRM, SIGHUP,  SIGPIPE, SIGQUIT, SIGTERM,
                                    SIGUSR1, SIGUSR2, SIGTSTP, SIGTTIN, SIGTTOU};

bool is_stop(int signal) {
  return signal == SIGTSTP || signal == SIGTTIN || signal == SIGTTOU;
}

volatile std::sig_atomic_t caught_at_prompt[NSIG];

void note_at_prompt(int signal) {
  caught_at_prompt[signal] = 1;
}

bool any_caught_at_prompt() {
  return std::ranges::any_of(prompt_signals,
                             [](int signal) { return caught_at_prompt[signal] != 0; });
}

// Sets the signal's handler (or SIG_IGN, SIG_DFL) and returns the action it replaced. Without
// SA_RESTART, so that a read waiting for a key or a slow file returns to be checked.
struct sigaction catch_with(void (*handler)(int), int signal) {
  struct sigaction catching {};
  catching.sa_handler = handler;
  sigemptyset(&catching.sa_mask);
  struct sigaction previous {};
  ::sigaction(signal, &catching, &previous);
  return previous;
}

struct sigaction ignore_signal(int signal) {
  return catch_with(SIG_IGN, signal);
}

bool is_ignored(int signal) {
  struct sigaction current {};
  ::sigaction(signal, nullptr, &current);
  return current.sa_handler == SIG_IGN;
}

// The prompt's signal handlers, and what they replaced.
class PromptSignals {
 public:
  void catch_all() {
    for (std::size_t i = 0; i < prompt_signals.size(); ++i) {
      const int signal = prompt_signals[i];
      caught_at_prompt[signal] = 0;
      // The program ignores a broken pipe for its reports; a sent one still ends the wait.
      caught_[i] = signal == SIGPIPE || !is_ignored(signal);
      if (caught_[i]) saved_[i] = catch_with(note_at_prompt, signal);
    }
  }

  void restore() const {
    for (std::size_t i = 0; i < prompt_signals.size(); ++i) {
      if (caught_[i]) ::sigaction(prompt_signals[i], &saved_[i], nullptr);
    }
  }

 private:
  std::array<struct sigaction, prompt_signals.size()> saved_{};
  std::array<bool, prompt_signals.size()> caught_{};
};

void pause_briefly() {
  timespec remaining{0, 300'000'000};
  while (::nanosleep(&remaining, &remaining) < 0 && errno == EINTR && !any_caught_at_prompt()) {
  }
}

void set_for_one_key(const termios& saved) {
  // No line editing, no echo, no signal keys and no flow control: every key reaches the read.
  termios raw = saved;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ISIG | IEXTEN));
  raw.c_iflag &= static_cast<tcflag_t>(~(IXON | IXOFF));
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
}

void write_all(int stream, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t count = ::write(stream, bytes.data(), bytes.size());
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(count));
  }
}

}  // namespace

void write_to_output(std::string_view bytes) {
  write_all(STDOUT_FILENO, bytes);
}

void write_to_errors(std::string_view bytes) {
  write_all(STDERR_FILENO, bytes);
}

bool secure_standard_streams() {
  // One look at all three: poll marks a closed descriptor as invalid, and waits for nothing.
  std::array<pollfd, 3> streams{
      {{STDIN_FILENO, 0, 0}, {STDOUT_FILENO, 0, 0}, {STDERR_FILENO, 0, 0}}};
  while (::poll(streams.data(), streams.size(), 0) < 0) {
    if (errno != EINTR && errno != EAGAIN) return false;
  }
  for (const pollfd& stream : streams) {
    if ((stream.revents & POLLNVAL) == 0) continue;
    // The lowest free number is taken, and every lower stream is open by now.
    if (::open("/dev/null", O_RDWR) != stream.fd) return false;
  }
  (void)ignore_signal(SIGPIPE);
  return true;
}

bool is_console(Stream stream) {
  return ::isatty(stream == Stream::standard_input ? STDIN_FILENO : STDOUT_FILENO) == 1;
}

void switch_break_off() {
  (void)ignore_signal(SIGINT);
}

void restore_break() {
  // Nothing to do: the setting belongs to this process alone, which only ends after this, and
  // a wait for a key reads Ctrl-C as a key whatever the setting.
}

void defer_termination() {
  for (const int signal : {SIGHUP, SIGTERM}) {
    // Started under nohup or the like: the caller wants the signal to change nothing.
    const struct sigaction previous = catch_with(note_termination, signal);
    if (previous.sa_handler == SIG_IGN) ::sigaction(signal, &previous, nullptr);
  }
}

int termination_requested() {
  return termination_signal;
}

void end_by_signal(int signal) {
  (void)catch_with(SIG_DFL, signal);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
  (void)::raise(signal);
}

int await_key_press(std::string_view prompt) {
  PromptSignals signals;
  signals.catch_all();
  write_to_output(prompt);
  termios saved;
  if (::tcgetattr(STDIN_FILENO, &saved) != 0) {
    signals.restore();
    return 0;
  }

  bool first_wait = true;
  for (;;) {
    set_for_one_key(saved);
    if (first_wait) {
      pause_briefly();
      ::tcflush(STDIN_FILENO, TCIFLUSH);
      first_wait = false;
    }
    char key = 0;
    while (!any_caught_at_prompt() && ::read(STDIN_FILENO, &key, 1) < 0 && errno == EINTR) {
    }
    // Flushing drops the rest of a key that sends several bytes, so none of it reaches the
    // shell.
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    signals.restore();

    int ending = 0;
    bool stopped = false;
    for (const int signal : prompt_signals) {
      if (caught_at_prompt[signal] == 0) continue;
      if (!is_stop(signal)) {
        ending = signal;
      } else {
        stopped = true;
      }
    }
    // A hang-up ends the wait like the terminal's own hang-up does: as a failed run.
    if (ending == SIGHUP) return 0;
    if (ending != 0) return ending;
    if (!stopped) return 0;

    // Stopped with the terminal as it was; once continued, the key is awaited again.
    for (const int signal : prompt_signals) {
      if (is_stop(signal) && caught_at_prompt[signal] != 0) ::kill(::getpid(), signal);
    }
    signals.catch_all();
  }
}

}  // namespace vortalix::host
