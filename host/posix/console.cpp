// The console and the break key on POSIX systems: the console is a terminal, the break key is
// the interrupt signal.
#include "host/console.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <ctime>

namespace vortalix::host {
namespace {

struct sigaction saved_break;

int descriptor_of(Stream stream) {
  return stream == Stream::standard_input ? STDIN_FILENO : STDOUT_FILENO;
}

struct sigaction ignore_signal(int number) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  struct sigaction previous {};
  ::sigaction(number, &ignore, &previous);
  return previous;
}

void pause_briefly() {
  timespec remaining{0, 300'000'000};
  while (::nanosleep(&remaining, &remaining) < 0 && errno == EINTR) {
  }
}

}  // namespace

bool is_console(Stream stream) {
  return ::isatty(descriptor_of(stream)) == 1;
}

void write_to_output(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t count = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(count));
  }
}

void switch_break_off() {
  saved_break = ignore_signal(SIGINT);
}

void restore_break() {
  ::sigaction(SIGINT, &saved_break, nullptr);
}

void await_key_press(std::string_view prompt) {
  // A terminal that hangs up while we wait must end the wait, not the program.
  const struct sigaction saved_hangup = ignore_signal(SIGHUP);
  write_to_output(prompt);
  termios saved;
  if (::tcgetattr(STDIN_FILENO, &saved) != 0) {
    ::sigaction(SIGHUP, &saved_hangup, nullptr);
    return;
  }

  // No line editing, no echo, no signal keys and no flow control: every key reaches the read.
  termios raw = saved;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ISIG | IEXTEN));
  raw.c_iflag &= static_cast<tcflag_t>(~(IXON | IXOFF));
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);

  pause_briefly();
  ::tcflush(STDIN_FILENO, TCIFLUSH);
  char key = 0;
  while (::read(STDIN_FILENO, &key, 1) < 0 && errno == EINTR) {
  }

  // Flushing drops the rest of a key that sends several bytes, so none of it reaches the shell.
  ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
  ::sigaction(SIGHUP, &saved_hangup, nullptr);
}

}  // namespace vortalix::host
