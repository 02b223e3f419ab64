// What the kernel tells of a running process through /proc: what it is blocked in, its state
// and groups, and which signals it ignores. Each is nothing, or unknown, once the process is
// gone or when the kernel does not tell.
#pragma once

#include <sys/types.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace vortalix::testing {

// A file of /proc/<pid>, or nothing when it cannot be read or is empty.
std::optional<std::string> process_file(pid_t pid, std::string_view name);

// The system call the process is in, from /proc/<pid>/syscall.
struct SystemCall {
  enum class State { unknown, running, blocked };
  State state = State::unknown;
  long number = -1;                               // when blocked
  std::array<unsigned long long, 6> arguments{};  // when blocked
};
SystemCall system_call_of(pid_t pid);

// Whether a blocked call waits with no time limit: a read or a write, or a poll given none.
bool waits_without_limit(const SystemCall& call);

// The descriptor a blocked process waits to read from or write to: the first argument of a read
// or write, or the first descriptor a poll watches (the program waits on pipes and terminals that
// way, so that a signal cannot slip in between its check and the wait). -1 for any other call.
long waited_descriptor(pid_t pid, const SystemCall& call);

// The fields of /proc/<pid>/stat the tests look at.
struct ProcessStat {
  char state;  // 'S' asleep, 'T' stopped by a signal, and so on
  long parent;
  long group;
  long session;
  long terminal;
  long foreground_group;  // of its terminal
};
std::optional<ProcessStat> process_stat(pid_t pid);

// The process's state: 'S' asleep, 'T' stopped by a signal, 't' stopped by its tracer, and so
// on; '?' when the kernel does not tell.
char process_state(pid_t pid);

// Whether the process ignores the signal, from its SigIgn mask.
std::optional<bool> ignores_signal(pid_t pid, int signal);

// Whether a signal waits to be handled by the process, sent to it or to its thread (the SigPnd
// and ShdPnd masks). Once kill() has returned, a signal the process catches has woken it, and
// one it ignores is gone: none pending while it is blocked again means it has dealt with them.
std::optional<bool> signal_pending(pid_t pid);

}  // namespace vortalix::testing
