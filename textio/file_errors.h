// Turns a failed file service into the error number the program reports.
#pragma once

#include <cstdint>

#include "host/files.h"
#include "textio/run_error.h"

namespace vortalix {

enum class FileOperation : std::uint8_t {
  open_input,   // opening the score sheet
  open_output,  // opening an existing bulletin, or the one just created
  create,       // creating a missing bulletin
  transfer,     // reading, writing, cutting or closing an open file
};

// The error number for a fault of the operation; fault must not be none.
std::uint8_t error_number_for(FileOperation operation, host::HostFault fault);

// The failure of the step at site, whose operation the host failed with fault: the one way a
// host fault becomes a RunError.
Failure file_failure(FileOperation operation, host::HostFault fault, CallSite site);

}  // namespace vortalix
