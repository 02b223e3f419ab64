#include "host/posix/signals.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <ctime>

namespace vortalix::host::posix {
namespace {

volatile std::sig_atomic_t noted_signals[NSIG];
// Whether any entry above is set: the one look the waits and the opens make.
volatile std::sig_atomic_t any_noted = 0;
volatile std::sig_atomic_t ending_on_the_spot = 0;
// Changed by watch and stop_watching alone, never by a handler. All zero is the empty set.
sigset_t watched_signals{};
// The signals the run ignores by its own choice, and those of them it found ignored at start.
sigset_t ignored_by_the_run{};
sigset_t ignored_at_start{};

// A continue only tells that the program was stopped: it is no request to give anything up.
bool is_request(int signal) {
  return signal != SIGCONT;
}

void note(int signal) {
  const bool request = is_request(signal);
  if (request && ending_on_the_spot != 0) end_by(signal);
  noted_signals[signal] = 1;
  if (request) any_noted = 1;
}

// Sets the signal's action to be ignored; the action it had goes to previous.
void set_ignored(int signal, struct sigaction* previous) {
  struct sigaction ignoring {};
  ignoring.sa_handler = SIG_IGN;
  sigemptyset(&ignoring.sa_mask);
  ::sigaction(signal, &ignoring, previous);
}

// Forgets the signal's note. Rare, so it may look at every note again, with every signal held
// off meanwhile so that none noted during the look is lost.
void unnote(int signal) {
  if (noted_signals[signal] == 0) return;
  sigset_t all;
  sigset_t saved;
  sigfillset(&all);
  ::sigprocmask(SIG_BLOCK, &all, &saved);
  noted_signals[signal] = 0;
  any_noted = 0;
  for (int other = 1; other < NSIG; ++other) {
    if (noted_signals[other] != 0 && is_request(other)) any_noted = 1;
  }
  ::sigprocmask(SIG_SETMASK, &saved, nullptr);
}

// Whether a wait for a key also ends when the program is continued.
enum class Continues : std::uint8_t { pass, end_the_wait };

KeyWaitEnd wait_for(int descriptor, short events, Continues continues) {
  sigset_t saved;
  ::sigprocmask(SIG_BLOCK, &watched_signals, &saved);
  pollfd wanted{descriptor, events, 0};
  KeyWaitEnd end = KeyWaitEnd::noted;
  while (!anything_noted()) {
    if (continues == Continues::end_the_wait && noted(SIGCONT)) {
      end = KeyWaitEnd::continued;
      break;
    }
    // The watched signals come through only while ppoll waits.
    const int result = ::ppoll(&wanted, 1, nullptr, &saved);
    // A poll that fails for another reason leaves the call itself to fail, or to wait.
    if (result > 0 || (result < 0 && errno != EINTR)) {
      end = KeyWaitEnd::ready;
      break;
    }
  }
  ::sigprocmask(SIG_SETMASK, &saved, nullptr);
  return end;
}

long nanoseconds_between(const std::timespec& from, const std::timespec& to) {
  return (to.tv_sec - from.tv_sec) * 1'000'000'000L + (to.tv_nsec - from.tv_nsec);
}

}  // namespace

void watch_unless_ignored(int signal) {
  struct sigaction previous {};
  watch(signal, previous);
  // Started under nohup or the like: the caller wants the signal to change nothing.
  if (previous.sa_handler == SIG_IGN) stop_watching(signal, previous);
}

void watch(int signal, struct sigaction& previous) {
  unnote(signal);
  sigaddset(&watched_signals, signal);
  // Without SA_RESTART: an interrupted call comes back, to look at the notes.
  struct sigaction noting {};
  noting.sa_handler = note;
  sigemptyset(&noting.sa_mask);
  ::sigaction(signal, &noting, &previous);
}

void stop_watching(int signal, const struct sigaction& previous) {
  ::sigaction(signal, &previous, nullptr);
  sigdelset(&watched_signals, signal);
  unnote(signal);
}

void ignore(int signal) {
  set_ignored(signal, nullptr);
  sigdelset(&watched_signals, signal);
  unnote(signal);
}

void ignore_for_the_run(int signal) {
  struct sigaction previous {};
  set_ignored(signal, &previous);
  sigaddset(&ignored_by_the_run, signal);
  if (previous.sa_handler == SIG_IGN) sigaddset(&ignored_at_start, signal);
}

bool started_ignored(int signal, const struct sigaction& action_now) {
  if (sigismember(&ignored_by_the_run, signal) == 1) {
    return sigismember(&ignored_at_start, signal) == 1;
  }
  return action_now.sa_handler == SIG_IGN;
}

bool watched(int signal) {
  return sigismember(&watched_signals, signal) == 1;
}

bool noted(int signal) {
  return noted_signals[signal] != 0;
}

void forget(int signal) {
  unnote(signal);
}

bool anything_noted() {
  return any_noted != 0;
}

bool wait_until_ready(int descriptor, short events) {
  return wait_for(descriptor, events, Continues::pass) == KeyWaitEnd::ready;
}

KeyWaitEnd wait_for_key(int descriptor) {
  return wait_for(descriptor, POLLIN, Continues::end_the_wait);
}

void pause_for(std::timespec time) {
  std::timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  const long total = time.tv_sec * 1'000'000'000L + time.tv_nsec;
  const std::timespec start = now;
  sigset_t saved;
  ::sigprocmask(SIG_BLOCK, &watched_signals, &saved);
  for (long left = total; left > 0 && !anything_noted();) {
    const std::timespec remaining{left / 1'000'000'000L, left % 1'000'000'000L};
    if (::ppoll(nullptr, 0, &remaining, &saved) == 0 || errno != EINTR) break;
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    left = total - nanoseconds_between(start, now);
  }
  ::sigprocmask(SIG_SETMASK, &saved, nullptr);
}

EndingOnTheSpot::EndingOnTheSpot() {
  ending_on_the_spot = 1;
}

EndingOnTheSpot::~EndingOnTheSpot() {
  ending_on_the_spot = 0;
}

void end_by(int signal) {
  // Each call here is safe in a signal handler, which is where it may be made.
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  ::sigaction(signal, &default_action, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
  (void)::raise(signal);
}

}  // namespace vortalix::host::posix
