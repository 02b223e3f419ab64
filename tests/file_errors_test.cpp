// The error number for each failed file service, by what the program was doing.
#include "textio/file_errors.h"

#include <gtest/gtest.h>

#include "support/error_chain.h"
#include "support/fault_names.h"
#include "textio/run_error.h"

namespace vortalix {
namespace {

using host::HostFault;

// Checks error_number_for with every fault of one shared table under every operation of another,
// then with an interruption, which gives one number for all operations.
TEST(ErrorNumberFor, GivesEachOperationAndCauseItsNumber) {
  for (const testing::FaultNumbers& row : testing::fault_numbers) {
    for (const testing::ChainOperation& operation : testing::chain_operations) {
      // Each operation carries a pointer to the member of the row that holds its number, so one
      // loop covers all columns.
      EXPECT_EQ(error_number_for(operation.operation, row.fault), row.*operation.expected)
          << testing::fault_name(row.fault) << " " << operation.doing;
    }
  }
}

TEST(ErrorNumberFor, AnInterruptionIsTheStopAskedForWhateverTheOperation) {
  for (const testing::ChainOperation& operation : testing::chain_operations) {
    EXPECT_EQ(error_number_for(operation.operation, HostFault::interrupted),
              error::stopped_by_signal)
        << operation.doing;
  }
}

}  // namespace
}  // namespace vortalix
