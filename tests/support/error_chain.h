// A row of a host's error table followed to the end: the system's code, the cause the host sorts
// it into, and the number reported for each kind of file operation. Each host's test lists its
// own codes in such rows and walks them all.
#pragma once

#include <cstdint>

#include "host/files.h"
#include "textio/file_errors.h"

namespace vortalix::testing {

struct ErrorChainRow {
  std::int64_t code;
  const char* code_name;
  host::HostFault fault;
  int open_input;   // opening the score sheet
  int open_output;  // opening the bulletin
  int create;       // creating it
  int transfer;     // reading, writing, cutting or closing
};

// A row, named by the code's own name.
#define VORTALIX_CHAIN(code, fault, open_input, open_output, create, transfer)                 \
  ::vortalix::testing::ErrorChainRow {                                                         \
    code, #code, ::vortalix::host::HostFault::fault, open_input, open_output, create, transfer \
  }

// The kinds of operation a row gives a number for, and where its number stands in the row.
struct ChainOperation {
  FileOperation operation;
  const char* doing;
  int ErrorChainRow::*expected;
};
inline constexpr ChainOperation chain_operations[] = {
    {FileOperation::open_input, "opening the score sheet", &ErrorChainRow::open_input},
    {FileOperation::open_output, "opening the bulletin", &ErrorChainRow::open_output},
    {FileOperation::create, "creating the bulletin", &ErrorChainRow::create},
    {FileOperation::transfer, "reading, writing or closing", &ErrorChainRow::transfer},
};

}  // namespace vortalix::testing
