// An in-memory host for the in-process tests: files live in a map, the console in a string,
// and a fault plan makes any single host call fail, or take fewer bytes than offered.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host/files.h"

namespace vortalix::fake {

enum class Call {
  open_for_reading,
  open_for_writing,
  create_file,
  read_block,
  write_block,
  truncate_file,
  close_file,
  find_case_variants,
};

struct FakeFile {
  std::string bytes;
  bool read_only = false;
  bool directory = false;
};

// Makes the nth call of a kind (counting from 1) fail with fault; a write takes only taken bytes
// (none when unset) and reports fault, which may be none for a plain short write.
struct PlannedFault {
  Call call;
  int nth;
  host::HostFault fault;
  std::optional<std::size_t> taken = std::nullopt;
};

struct LoggedCall {
  Call call;
  std::string name;  // the file the call was about
  std::size_t size;  // bytes asked for or offered
  friend bool operator==(const LoggedCall&, const LoggedCall&) = default;
};

struct FakeHost {
  std::map<std::string, FakeFile> files;
  std::vector<PlannedFault> faults;
  std::vector<LoggedCall> calls;

  bool output_is_console = false;
  bool input_is_console = false;
  std::string console_output;
  std::string error_output;
  int key_waits = 0;
  bool break_is_off = false;
  int break_restores = 0;
  bool file_services_prepared = false;
  bool streams_secured = false;
  bool termination_deferred = false;
  // A termination signal that has come, as termination_requested tells it.
  int termination_signal = 0;
  // The signal that ends the next key wait, 0 for a key.
  int signal_at_prompt = 0;
  // The signal end_by_signal was asked to end the program by.
  int ended_by_signal = 0;

  // How many handles are open now.
  int open_handles() const;
  int count(Call call) const;
};

// The one fake host of the test program, made empty again by reset().
FakeHost& host();
void reset();

}  // namespace vortalix::fake
