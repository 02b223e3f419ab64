// The error number for each failed file service, by what the program was doing.
#include "textio/file_errors.h"

#include <gtest/gtest.h>

#include "support/fault_names.h"

namespace vortalix {
namespace {

using host::HostFault;

TEST(ErrorNumberFor, GivesEachOperationAndCauseItsNumber) {
  constexpr auto in = FileOperation::open_input;
  constexpr auto out = FileOperation::open_output;
  constexpr auto create = FileOperation::create;
  constexpr auto transfer = FileOperation::transfer;
  const struct {
    FileOperation operation;
    HostFault fault;
    int expected;
  } rows[] = {
      // Opening the score sheet.
      {in, HostFault::no_such_file, 53},
      {in, HostFault::no_such_path, 76},
      {in, HostFault::locked, 70},
      {in, HostFault::refused, 75},
      {in, HostFault::no_memory, 7},
      {in, HostFault::no_handles, 67},
      {in, HostFault::no_space, 67},
      {in, HostFault::unusable_name, 75},
      {in, HostFault::other, 57},
      // Opening the bulletin.
      {out, HostFault::no_such_path, 76},
      {out, HostFault::refused, 75},
      {out, HostFault::locked, 70},
      {out, HostFault::read_only_medium, 70},
      {out, HostFault::no_handles, 67},
      {out, HostFault::no_memory, 7},
      {out, HostFault::no_such_file, 53},
      {out, HostFault::unusable_name, 75},
      {out, HostFault::other, 57},
      // Creating it.
      {create, HostFault::no_such_file, 76},
      {create, HostFault::no_such_path, 76},
      {create, HostFault::no_space, 67},
      {create, HostFault::no_handles, 67},
      {create, HostFault::refused, 75},
      {create, HostFault::unusable_name, 75},
      {create, HostFault::other, 75},
      // Reading, writing, cutting and closing.
      {transfer, HostFault::no_space, 61},
      {transfer, HostFault::refused, 75},
      {transfer, HostFault::no_memory, 75},
      {transfer, HostFault::other, 75},
      {transfer, HostFault::locked, 70},
      // Device failures read the same for every operation.
      {in, HostFault::device_gone, 68},
      {out, HostFault::not_ready, 71},
      {create, HostFault::media_error, 72},
      {transfer, HostFault::write_fault, 25},
      {transfer, HostFault::io_error, 57},
      {transfer, HostFault::read_only_medium, 70},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(error_number_for(row.operation, row.fault), row.expected)
        << "operation " << static_cast<int>(row.operation) << ", fault "
        << testing::fault_name(row.fault);
  }
}

}  // namespace
}  // namespace vortalix
