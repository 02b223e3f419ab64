// An in-memory host for the in-process tests: files live in a map, the console in a string,
// a fault plan makes any file call fail, once or from then on, or take fewer bytes than offered,
// and a termination plan sends a termination signal during any single host call.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "host/files.h"

namespace vortalix::fake {

enum class Call {
  // The file services.
  open_for_reading,
  open_for_writing,
  create_file,
  read_block,
  write_block,
  write_without_waiting,
  truncate_file,
  close_file,
  find_case_variants,
  hold_place,
  standing_of,
  remove_leftover,
  create_new_file,
  give_standing,
  flush_file,
  read_block_at,
  put_in_place,
  discard_new_file,
  // The console and the process.
  secure_standard_streams,
  switch_break_off,
  defer_termination,
  prepare_file_services,
  is_console,
  write_to_output,
  write_to_errors,
  await_key_press,
  restore_break,
};

// Whether the call is one of the file services, which the fault plan and the call log cover.
bool is_file_service(Call call);

// The call's name, for messages of failed checks.
const char* call_name(Call call);

struct FakeFile {
  std::string bytes;
  bool read_only = false;
  bool directory = false;
  // A FIFO or a device: its reads and writes wait, and it cannot be emptied.
  bool special = false;
  // A link: the name of the file it leads to, which need not exist.
  std::string link_to;
  // A special file with no room for a write that does not wait.
  bool full = false;
  // What a rename would change for others: other names, an access list, another owner.
  int links = 1;
  bool access_list = false;
  bool other_owner = false;
  // Held by another run.
  bool held_elsewhere = false;
  // A leftover that may not be removed: in a sticky folder, another user's.
  bool removable = true;
};

// Whether a planned fault hits one call, or that call and every later one of its kind, as a disk
// that stays full or a mount that stays gone does.
enum class Lasting { once, from_then_on };

// Makes the nth call of a kind (counting from 1) fail with fault, and the later ones too when it
// lasts; a write takes only taken bytes (none when unset) and reports fault, which may be none
// for a plain short write.
struct PlannedFault {
  Call call;
  int nth;
  host::HostFault fault;
  std::optional<std::size_t> taken = std::nullopt;
  Lasting lasting = Lasting::once;
};

// A termination signal that comes during the host call with that number in the sequence of all
// host calls (from 1). A call that waits for something (an open, a read or write of a special
// file, a write to a stream) either is interrupted by it or completes before it is noted; the
// wait for the key ends by it either way; every other call completes.
struct PlannedTermination {
  std::size_t at_call;
  bool interrupts;
  int signal;
};

struct LoggedCall {
  Call call;
  std::string name;  // the file the call was about
  std::size_t size;  // bytes asked for or offered
  friend bool operator==(const LoggedCall&, const LoggedCall&) = default;
};

// For the messages of failed checks: the call, its file and its size.
void PrintTo(const LoggedCall& call, std::ostream* out);

struct FakeHost {
  std::map<std::string, FakeFile> files;
  std::vector<PlannedFault> faults;
  std::optional<PlannedTermination> termination;
  // The file services called, in order.
  std::vector<LoggedCall> calls;
  // Every host call, in order.
  std::vector<Call> sequence;

  // The file system keeps no locks: nothing is held, and no leftover can be told from another
  // run's new file.
  bool no_locks = false;
  // The folder refuses every rename: an append-only folder, or a mount point under the name.
  bool renames_refused = false;

  bool output_is_console = false;
  bool input_is_console = false;
  std::string console_output;
  std::string error_output;
  int key_waits = 0;
  bool break_is_off = false;
  int break_restores = 0;
  // A termination signal that has come, as termination_requested tells it.
  int termination_signal = 0;
  // The signal that ends the next key wait, 0 for a key.
  int signal_at_prompt = 0;
  // The signal end_by_signal was asked to end the program by.
  int ended_by_signal = 0;

  // How many handles are open now.
  int open_handles() const;
  int count(Call call) const;
  // Where the first call of that kind stands in the sequence, from 0; the sequence's length
  // when there was none.
  std::size_t first(Call call) const;
};

// The one fake host of the test program, made empty again by reset().
FakeHost& host();
void reset();

}  // namespace vortalix::fake
