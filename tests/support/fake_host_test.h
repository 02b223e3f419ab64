// The fixtures of the in-process tests: each test starts on an empty fake host, so that no test
// sees the files, faults or console of the one before.
#pragma once

#include <gtest/gtest.h>

#include "support/fake_host.h"

namespace vortalix::testing {

class FakeHostTest : public ::testing::Test {
 protected:
  void SetUp() override { fake::reset(); }
};

// The same for a table of cases.
template <typename Row>
class FakeHostTestWithParam : public FakeHostTest, public ::testing::WithParamInterface<Row> {};

}  // namespace vortalix::testing
