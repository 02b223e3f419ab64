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
#include <cstdint>
#include <cstring>
#include <iterator>

#include "host/posix/signals.h"

namespace vortalix::host {
namespace {

using posix::noted;

// What a signal's default action does, as far as the prompt is concerned.
enum class Effect : std::uint8_t {
  nothing,  // ignored by default, caught by no one, or one the prompt leaves alone
  ends,
  stops,
  continues,  // goes on after a stop, whatever stopped it
  faults,     // ends with a core dump, and may be raised by the program's own fault
};

Effect effect_at_prompt(int signal) {
  switch (signal) {
    case SIGCONT:
      return Effect::continues;
    case SIGCHLD:
    case SIGURG:
    case SIGWINCH:
    // Neither can be caught.
    case SIGKILL:
    case SIGSTOP:
    // Ctrl-C is a key at the prompt, and the file-size limit is the files' business.
    case SIGINT:
    case SIGXFSZ:
      return Effect::nothing;
    case SIGTSTP:
    case SIGTTIN:
    case SIGTTOU:
      return Effect::stops;
    case SIGSEGV:
    case SIGBUS:
    case SIGILL:
    case SIGFPE:
    case SIGABRT:
    case SIGTRAP:
    case SIGSYS:
      return Effect::faults;
    default:
      // The C library keeps the real-time signals below SIGRTMIN for itself.
      return signal > SIGSYS && signal < SIGRTMIN ? Effect::nothing : Effect::ends;
  }
}

// The terminal's settings as the prompt found them, for a fault to put back on its way out.
termios settings_found;
volatile std::sig_atomic_t settings_changed = 0;

void put_settings_back(const termios& settings) {
  // Typed-ahead input is dropped (the rest of a key that sends several bytes must not reach the
  // shell), but output is not waited for: a terminal stopped with Ctrl-S would never let it go.
  ::tcflush(STDIN_FILENO, TCIFLUSH);
  ::tcsetattr(STDIN_FILENO, TCSANOW, &settings);
}

void put_settings_back_and_fault(int signal) {
  if (settings_changed != 0) put_settings_back(settings_found);
  // The fault, raised again with its default action, leaves its core dump.
  posix::end_by(signal);
}

// The signals a look at the notes could miss before a wait: all caught but the faults, which
// come whatever the mask.
sigset_t noted_at_prompt_set() {
  sigset_t signals;
  sigemptyset(&signals);
  for (int signal = 1; signal < NSIG; ++signal) {
    const Effect effect = effect_at_prompt(signal);
    if (effect == Effect::ends || effect == Effect::stops) sigaddset(&signals, signal);
  }
  return signals;
}

// The prompt's handlers, and the actions they replaced.
class PromptSignals {
 public:
  // Notes every signal that would end or stop the program, but those it was started to ignore,
  // and every continue. A fault puts the terminal back and then ends the program. Returns,
  // catching nothing, the termination signal noted before: no signal may come between that look
  // and the handlers.
  int catch_all_unless_terminated() {
    sigset_t saved_mask;
    ::sigprocmask(SIG_BLOCK, &noted_ones_, &saved_mask);
    const int termination = termination_requested();
    if (termination == 0) {
      for (int signal = 1; signal < NSIG; ++signal) catch_one(signal);
    }
    // The terminal calls that follow are made with the stop signals let through: a job in the
    // background that tries to change the settings must be stopped, not let do it.
    ::sigprocmask(SIG_SETMASK, &saved_mask, nullptr);
    return termination;
  }

  void restore_all() {
    for (int signal = 1; signal < NSIG; ++signal) {
      if (caught_[signal]) restore(signal);
    }
  }

 private:
  void catch_one(int signal) {
    const Effect effect = effect_at_prompt(signal);
    // The termination signals stay watched as the run watches them, so that none noted while
    // the prompt changes its handlers is lost, nor one noted after the wait.
    if (effect == Effect::nothing || posix::watched(signal)) return;
    if (effect == Effect::faults) {
      struct sigaction faulting {};
      faulting.sa_handler = put_settings_back_and_fault;
      sigemptyset(&faulting.sa_mask);
      ::sigaction(signal, &faulting, &saved_[signal]);
    } else {
      posix::watch(signal, saved_[signal]);
    }
    caught_[signal] = true;
    // A continue goes on whatever its action; any other signal the program was started to
    // ignore stays ignored, the broken pipe the run ignores for its reports included.
    if (effect != Effect::continues && posix::started_ignored(signal, saved_[signal])) {
      restore(signal);
    }
  }

  void restore(int signal) {
    caught_[signal] = false;
    if (effect_at_prompt(signal) == Effect::faults) {
      ::sigaction(signal, &saved_[signal], nullptr);
    } else {
      posix::stop_watching(signal, saved_[signal]);
    }
  }

  sigset_t noted_ones_ = noted_at_prompt_set();
  std::array<struct sigaction, NSIG> saved_{};
  std::array<bool, NSIG> caught_{};
};

// How a wait for the key ended.
struct WaitEnd {
  int ending_signal;  // noted at the prompt and ending the program, or 0
  int stop_signal;    // noted at the prompt and stopping it, or 0
};

WaitEnd noted_at_prompt() {
  WaitEnd end{0, 0};
  for (int signal = 1; signal < NSIG; ++signal) {
    if (!noted(signal)) continue;
    switch (effect_at_prompt(signal)) {
      case Effect::stops:
        end.stop_signal = signal;
        break;
      case Effect::continues:
        break;
      default:
        end.ending_signal = signal;
        break;
    }
  }
  return end;
}

// The settings for one key: no line editing, no echo, no signal keys and no flow control, so
// that every key reaches the read.
termios one_key_settings(const termios& found) {
  termios raw = found;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ISIG | IEXTEN));
  raw.c_iflag &= static_cast<tcflag_t>(~(IXON | IXOFF));
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  return raw;
}

bool same_settings(const termios& left, const termios& right) {
  return left.c_iflag == right.c_iflag && left.c_oflag == right.c_oflag &&
         left.c_cflag == right.c_cflag && left.c_lflag == right.c_lflag &&
         std::equal(std::begin(left.c_cc), std::end(left.c_cc), std::begin(right.c_cc));
}

// Made with the stop signals let through: a job in the background that tries to change the
// settings is stopped by the terminal, not let do it.
void set_for_one_key() {
  const termios raw = one_key_settings(settings_found);
  settings_changed = 1;
  ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
}

// The program was stopped and is going on. Whoever had the terminal meanwhile, a shell, has
// most likely put its own settings back: those are the ones to leave it with, and the one-key
// settings are made again. Settings still as they were made for the key were left alone, and
// the ones found before stay the ones to put back.
void set_up_again_after_continue() {
  posix::forget(SIGCONT);
  termios now{};
  if (::tcgetattr(STDIN_FILENO, &now) != 0) return;
  if (!same_settings(now, one_key_settings(settings_found))) settings_found = now;
  set_for_one_key();
}

// How a wait for the key ended.
enum class KeyRead : std::uint8_t { key, line_gone, noted };

// Reads one key, unless a watched signal is noted first. A hang-up or the end of the input
// counts as the key, with the line gone. A continue neither ends the wait nor counts as a key.
KeyRead read_one_key() {
  for (;;) {
    switch (posix::wait_for_key(STDIN_FILENO)) {
      case posix::KeyWaitEnd::noted:
        return KeyRead::noted;
      case posix::KeyWaitEnd::continued:
        set_up_again_after_continue();
        continue;
      case posix::KeyWaitEnd::ready:
        break;
    }
    char key = 0;
    const ssize_t count = ::read(STDIN_FILENO, &key, 1);
    if (count == 1) return KeyRead::key;
    if (count == 0 || errno != EINTR) return KeyRead::line_gone;
  }
}

WriteResult write_all(int stream, std::string_view bytes) {
  while (!bytes.empty()) {
    if (!posix::wait_until_ready(stream, POLLOUT)) return {false, false, ""};
    const ssize_t count = ::write(stream, bytes.data(), bytes.size());
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return {false, errno == EPIPE, std::strerror(errno)};
    if (count == 0) return {false, false, std::strerror(EIO)};
    bytes.remove_prefix(static_cast<std::size_t>(count));
  }
  return {};
}

}  // namespace

WriteResult write_to_output(std::string_view bytes) {
  return write_all(STDOUT_FILENO, bytes);
}

WriteResult write_to_errors(std::string_view bytes) {
  return write_all(STDERR_FILENO, bytes);
}

bool secure_standard_streams() {
  // One look at all three: poll marks a closed descriptor as invalid, and waits for nothing.
  std::array<pollfd, 3> streams{
      {{STDIN_FILENO, 0, 0}, {STDOUT_FILENO, 0, 0}, {STDERR_FILENO, 0, 0}}};
  while (::poll(streams.data(), streams.size(), 0) < 0) {
    if (errno != EINTR && errno != EAGAIN) return false;
  }
  // Each closed stream is filled in turn, lowest first: the opens are steps to take, not a
  // question to ask of the streams, so they stay out of a predicate.
  for (const pollfd& stream : streams) {  // NOLINT(readability-use-anyofallof)
    if ((stream.revents & POLLNVAL) == 0) continue;
    // The lowest free number is taken, and every lower stream is open by now.
    if (::open("/dev/null", O_RDWR) != stream.fd) return false;
  }
  return true;
}

bool is_console(Stream stream) {
  return ::isatty(stream == Stream::standard_input ? STDIN_FILENO : STDOUT_FILENO) == 1;
}

void switch_break_off() {
  (void)std::signal(SIGINT, SIG_IGN);
}

void restore_break() {
  // Nothing to do: the setting belongs to this process alone, which only ends after this, and
  // a wait for a key reads Ctrl-C as a key whatever the setting.
}

void defer_termination() {
  posix::watch_unless_ignored(SIGHUP);
  posix::watch_unless_ignored(SIGTERM);
}

int termination_requested() {
  if (noted(SIGTERM)) return SIGTERM;
  if (noted(SIGHUP)) return SIGHUP;
  return 0;
}

void end_by_signal(int signal) {
  posix::end_by(signal);
}

int await_key_press(std::string_view prompt) {
  PromptSignals signals;
  if (const int signal = signals.catch_all_unless_terminated(); signal != 0) return signal;
  (void)write_to_output(prompt);
  // One noted before the prompt was out came before the wait: it ends the program as it would
  // have without a prompt.
  if (const WaitEnd early = noted_at_prompt(); early.ending_signal != 0) {
    signals.restore_all();
    return early.ending_signal;
  }
  for (bool first_wait = true;; first_wait = false) {
    WaitEnd end = noted_at_prompt();
    if (end.ending_signal == 0 && end.stop_signal == 0 &&
        ::tcgetattr(STDIN_FILENO, &settings_found) == 0) {
      set_for_one_key();
      if (first_wait) {
        posix::pause_for({0, 300'000'000});
        ::tcflush(STDIN_FILENO, TCIFLUSH);
      }
      const KeyRead read = read_one_key();
      put_settings_back(settings_found);
      settings_changed = 0;
      // The kernel wakes the read before it sends the hang-up signal of the same drop: that
      // signal is this wait's end, not a later termination.
      if (read == KeyRead::line_gone) posix::ignore(SIGHUP);
      end = noted_at_prompt();
    }
    signals.restore_all();

    // A hang-up ends the wait like the terminal's own hang-up does: as a failed run. Its note
    // is spent; a later one ends the program by the signal.
    if (end.ending_signal == SIGHUP) {
      posix::forget(SIGHUP);
      return 0;
    }
    if (end.ending_signal != 0) return end.ending_signal;
    if (end.stop_signal == 0) return 0;

    // Stopped with the terminal as it was; once continued, the key is awaited again.
    ::kill(::getpid(), end.stop_signal);
    if (const int signal = signals.catch_all_unless_terminated(); signal != 0) return signal;
  }
}

}  // namespace vortalix::host
