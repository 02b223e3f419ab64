// The number each cause of a failed file service is reported with, for each kind of file
// operation: one table for every test that follows an error to its number. And a row of a host's
// own error table: the system's code and the cause the host sorts it into, which the table above
// then takes to its numbers.
#pragma once

#include <cstdint>

#include "host/files.h"
#include "textio/file_errors.h"

namespace vortalix::testing {

struct FaultNumbers {
  host::HostFault fault;
  int open_input;   // opening the score sheet
  int open_output;  // opening the bulletin
  int create;       // creating it
  int transfer;     // reading, writing, cutting or closing
};

// Device failures read the same whatever the operation, and so does another run at work: one
// that has put a file in the bulletin's place, or made a file under a name this run was making
// its own under; a missing name while creating can only be a missing folder; no room or no
// handle when opening is too many files, while writing a full disk; a cause no host table places
// fails an open as a device would, anything else as refused.
inline constexpr FaultNumbers fault_numbers[] = {
    {host::HostFault::no_such_file, 53, 53, 76, 75},
    {host::HostFault::no_such_path, 76, 76, 76, 75},
    {host::HostFault::unusable_name, 75, 75, 75, 75},
    {host::HostFault::locked, 70, 70, 70, 70},
    {host::HostFault::refused, 75, 75, 75, 75},
    {host::HostFault::read_only_medium, 70, 70, 70, 70},
    {host::HostFault::no_handles, 67, 67, 67, 75},
    {host::HostFault::no_memory, 7, 7, 7, 75},
    {host::HostFault::no_space, 67, 67, 67, 61},
    {host::HostFault::device_gone, 68, 68, 68, 68},
    {host::HostFault::not_ready, 71, 71, 71, 71},
    {host::HostFault::media_error, 72, 72, 72, 72},
    {host::HostFault::write_fault, 25, 25, 25, 25},
    {host::HostFault::io_error, 57, 57, 57, 57},
    {host::HostFault::would_wait, 57, 57, 75, 75},
    {host::HostFault::no_locks, 57, 57, 75, 75},
    {host::HostFault::exists, 70, 70, 70, 70},
    {host::HostFault::replaced, 70, 70, 70, 70},
    {host::HostFault::other, 57, 57, 75, 75},
};

// The kinds of operation, and where their number stands in a row of the table.
struct ChainOperation {
  FileOperation operation;
  const char* doing;
  int FaultNumbers::*expected;
};
inline constexpr ChainOperation chain_operations[] = {
    {FileOperation::open_input, "opening the score sheet", &FaultNumbers::open_input},
    {FileOperation::open_output, "opening the bulletin", &FaultNumbers::open_output},
    {FileOperation::create, "creating the bulletin", &FaultNumbers::create},
    {FileOperation::transfer, "reading, writing or closing", &FaultNumbers::transfer},
};

// The row of the cause; every cause but none and interrupted has one.
constexpr const FaultNumbers& numbers_of(host::HostFault fault) {
  for (const FaultNumbers& row : fault_numbers) {
    if (row.fault == fault) return row;
  }
  return fault_numbers[0];
}

// The number the table gives the cause for the operation.
constexpr int number_for(FileOperation operation, host::HostFault fault) {
  for (const ChainOperation& kind : chain_operations) {
    if (kind.operation == operation) return numbers_of(fault).*kind.expected;
  }
  return 0;
}

struct ErrorChainRow {
  std::int64_t code;
  const char* code_name;
  host::HostFault fault;
};

// A row, named by the code's own name.
#define VORTALIX_CHAIN(code, fault)                 \
  ::vortalix::testing::ErrorChainRow {              \
    code, #code, ::vortalix::host::HostFault::fault \
  }

}  // namespace vortalix::testing
