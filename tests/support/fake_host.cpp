#include "support/fake_host.h"

#include <algorithm>
#include <csignal>

#include "host/console.h"

namespace vortalix::fake {
namespace {

struct Handle {
  std::string name;
  std::size_t position = 0;
  bool open = false;
};

FakeHost the_host;
std::vector<Handle> handles;

using host::HostFault;

// Logs the call and returns the fault planned for it, if any.
const PlannedFault* planned(Call call, const std::string& name, std::size_t size) {
  the_host.calls.push_back({call, name, size});
  const int nth = the_host.count(call);
  for (const PlannedFault& fault : the_host.faults) {
    if (fault.call == call && fault.nth == nth) return &fault;
  }
  return nullptr;
}

host::Opened open_handle(const std::string& name) {
  handles.push_back({name, 0, true});
  return {static_cast<host::FileHandle>(handles.size() - 1), HostFault::none};
}

Handle& handle_of(host::FileHandle file) {
  return handles.at(static_cast<std::size_t>(file));
}

}  // namespace

FakeHost& host() {
  return the_host;
}

void reset() {
  the_host = FakeHost{};
  handles.clear();
}

int FakeHost::open_handles() const {
  return static_cast<int>(
      std::count_if(handles.begin(), handles.end(), [](const Handle& h) { return h.open; }));
}

int FakeHost::count(Call call) const {
  return static_cast<int>(std::count_if(calls.begin(), calls.end(),
                                        [call](const LoggedCall& c) { return c.call == call; }));
}

}  // namespace vortalix::fake

namespace vortalix::host {

using fake::Call;
using fake::the_host;

void prepare_file_services() {
  the_host.file_services_prepared = true;
}

CaseVariants find_case_variants(const char* name) {
  if (const auto* fault = fake::planned(Call::find_case_variants, name, 0)) {
    return {CaseMatches::none, {}, fault->fault};
  }
  const auto folded = [](std::string text) {
    for (char& letter : text) {
      if (letter >= 'A' && letter <= 'Z') letter = static_cast<char>(letter - 'A' + 'a');
    }
    return text;
  };
  CaseVariants found{CaseMatches::none, {}, HostFault::none};
  for (const auto& [entry, file] : the_host.files) {
    if (folded(entry) != folded(name)) continue;
    found = found.matches == CaseMatches::none
                ? CaseVariants{CaseMatches::one, entry, HostFault::none}
                : CaseVariants{CaseMatches::several, {}, HostFault::none};
  }
  return found;
}

Opened open_for_reading(const char* name) {
  if (const auto* fault = fake::planned(Call::open_for_reading, name, 0)) return {-1, fault->fault};
  const auto found = the_host.files.find(name);
  if (found == the_host.files.end()) return {-1, HostFault::no_such_file};
  if (found->second.directory) return {-1, HostFault::refused};
  return fake::open_handle(name);
}

Opened open_for_writing(const char* name) {
  if (const auto* fault = fake::planned(Call::open_for_writing, name, 0)) return {-1, fault->fault};
  const auto found = the_host.files.find(name);
  if (found == the_host.files.end()) return {-1, HostFault::no_such_file};
  if (found->second.directory || found->second.read_only) return {-1, HostFault::refused};
  return fake::open_handle(name);
}

Opened create_file(const char* name) {
  if (const auto* fault = fake::planned(Call::create_file, name, 0)) return {-1, fault->fault};
  the_host.files[name] = {};
  return fake::open_handle(name);
}

Transferred read_block(FileHandle file, char* bytes, std::size_t size) {
  fake::Handle& handle = fake::handle_of(file);
  if (const auto* fault = fake::planned(Call::read_block, handle.name, size)) {
    // Only a termination signal interrupts a wait for a file.
    if (fault->fault == HostFault::interrupted) the_host.termination_signal = SIGTERM;
    return {0, fault->fault};
  }
  const std::string& content = the_host.files.at(handle.name).bytes;
  const std::size_t count =
      std::min(size, content.size() - std::min(content.size(), handle.position));
  content.copy(bytes, count, handle.position);
  handle.position += count;
  return {count, HostFault::none};
}

Transferred write_block(FileHandle file, const char* bytes, std::size_t size) {
  fake::Handle& handle = fake::handle_of(file);
  std::size_t taken = size;
  HostFault fault = HostFault::none;
  if (const auto* planned = fake::planned(Call::write_block, handle.name, size)) {
    taken = planned->taken.value_or(0);
    fault = planned->fault;
  }
  std::string& content = the_host.files.at(handle.name).bytes;
  if (content.size() < handle.position + taken) content.resize(handle.position + taken);
  content.replace(handle.position, taken, bytes, taken);
  handle.position += taken;
  return {taken, fault};
}

HostFault truncate_file(FileHandle file) {
  fake::Handle& handle = fake::handle_of(file);
  if (const auto* fault = fake::planned(Call::truncate_file, handle.name, 0)) return fault->fault;
  the_host.files.at(handle.name).bytes.clear();
  return HostFault::none;
}

HostFault close_file(FileHandle file) {
  fake::Handle& handle = fake::handle_of(file);
  handle.open = false;
  if (const auto* fault = fake::planned(Call::close_file, handle.name, 0)) return fault->fault;
  return HostFault::none;
}

bool is_console(Stream stream) {
  return stream == Stream::standard_output ? the_host.output_is_console : the_host.input_is_console;
}

void write_to_output(std::string_view bytes) {
  the_host.console_output += bytes;
}

void write_to_errors(std::string_view bytes) {
  the_host.error_output += bytes;
}

void switch_break_off() {
  the_host.break_is_off = true;
}

void restore_break() {
  the_host.break_is_off = false;
  ++the_host.break_restores;
}

bool secure_standard_streams() {
  the_host.streams_secured = true;
  return true;
}

void defer_termination() {
  the_host.termination_deferred = true;
}

int termination_requested() {
  return the_host.termination_signal;
}

void end_by_signal(int signal) {
  the_host.ended_by_signal = signal;
}

int await_key_press(std::string_view prompt) {
  the_host.console_output += prompt;
  ++the_host.key_waits;
  return the_host.signal_at_prompt;
}

}  // namespace vortalix::host
