/*
 * Parses the text the kernel shows for a process under /proc into small values. process_file
 * fetches the text and the other readers pick their fields out of it, passing its empty answer on
 * as nothing or unknown. system_call_of takes a snapshot that waited_descriptor and
 * waits_without_limit then judge, so a process may have moved on by the time they answer. No state
 * is kept between calls.
 */
#include "support/proc.h"

#include <poll.h>
#include <sys/syscall.h>
#include <sys/uio.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace vortalix::testing {

std::optional<std::string> process_file(pid_t pid, std::string_view name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + std::string(name));
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  // A process that ends after the open makes the read fail, which leaves the text empty just as an
  // empty file does.
  if (text.str().empty()) return std::nullopt;
  return text.str();
}

SystemCall system_call_of(pid_t pid) {
  // "running", or the call's number and its arguments in hexadecimal; a negative number when it
  // is in the kernel but not in a system call.
  SystemCall call;
  const std::optional<std::string> text = process_file(pid, "syscall");
  if (!text) return call;
  std::istringstream fields(*text);
  std::string first;
  if (!(fields >> first)) return call;
  // Set before the rest is parsed, so that the early returns below, for a negative number or a
  // missing argument, report a running process.
  call.state = SystemCall::State::running;
  if (first == "running") return call;
  char* end = nullptr;
  const long number = std::strtol(first.c_str(), &end, 10);
  if (end == first.c_str() || number < 0) return call;
  for (unsigned long long& argument : call.arguments) {
    if (!(fields >> std::hex >> argument)) return call;
  }
  // Set last: a blocked state promises that the number and all six arguments are filled in.
  call.state = SystemCall::State::blocked;
  call.number = number;
  return call;
}

long waited_descriptor(pid_t pid, const SystemCall& call) {
  if (call.state != SystemCall::State::blocked) return -1;
  if (call.number == SYS_read || call.number == SYS_write) {
    return static_cast<long>(call.arguments[0]);
  }
  if (call.number != SYS_ppoll) return -1;
  struct pollfd watched {};
  const iovec local{&watched, sizeof watched};
  const iovec remote{reinterpret_cast<void*>(call.arguments[0]), sizeof watched};
  // The argument is an address in the other process's memory, so the first pollfd has to be copied
  // across. A refused or short copy gives -1.
  if (::process_vm_readv(pid, &local, 1, &remote, 1, 0) != sizeof watched) return -1;
  return watched.fd;
}

bool waits_without_limit(const SystemCall& call) {
  if (call.state != SystemCall::State::blocked) return false;
  if (call.number == SYS_read || call.number == SYS_write) return true;
  // ppoll(descriptors, count, time limit, signal mask, mask size)
  return call.number == SYS_ppoll && call.arguments[2] == 0;
}

std::optional<ProcessStat> process_stat(pid_t pid) {
  const std::optional<std::string> stat = process_file(pid, "stat");
  if (!stat) return std::nullopt;
  // The fields follow the command name, which may itself hold parentheses and spaces.
  const std::size_t name_end = stat->rfind(')');
  if (name_end == std::string::npos) return std::nullopt;
  // For "42 (a) b) S 1 42", the last parenthesis ends the name, and parsing starts at " S 1 42".
  std::istringstream fields(stat->substr(name_end + 1));
  ProcessStat fields_read{};
  fields >> fields_read.state >> fields_read.parent >> fields_read.group >> fields_read.session >>
      fields_read.terminal >> fields_read.foreground_group;
  if (!fields) return std::nullopt;
  return fields_read;
}

char process_state(pid_t pid) {
  const std::optional<ProcessStat> stat = process_stat(pid);
  return stat ? stat->state : '?';
}

namespace {

// A signal mask of /proc/<pid>/status, by its line's start ("\nSigIgn:"); nothing when the
// kernel does not tell.
std::optional<unsigned long long> signal_mask(pid_t pid, std::string_view label) {
  const std::optional<std::string> status = process_file(pid, "status");
  if (!status) return std::nullopt;
  const std::size_t field = status->find(label);
  if (field == std::string::npos) return std::nullopt;
  // The label's leading newline ties the match to a line's start; strtoull skips the tab and stops
  // at the line's end.
  return std::strtoull(status->c_str() + field + label.size(), nullptr, 16);
}

}  // namespace

std::optional<bool> ignores_signal(pid_t pid, int signal) {
  const std::optional<unsigned long long> mask = signal_mask(pid, "\nSigIgn:");
  if (!mask) return std::nullopt;
  // Signal n is bit n - 1: SIGINT, number 2, is mask 0x2.
  return (*mask & (1ULL << (signal - 1))) != 0;
}

std::optional<bool> signal_pending(pid_t pid) {
  const std::optional<unsigned long long> to_thread = signal_mask(pid, "\nSigPnd:");
  const std::optional<unsigned long long> to_process = signal_mask(pid, "\nShdPnd:");
  if (!to_thread || !to_process) return std::nullopt;
  return (*to_thread | *to_process) != 0;
}

}  // namespace vortalix::testing
