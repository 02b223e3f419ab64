// Helpers for comparing bytes: a mismatch shows both sides with every control byte escaped.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>

namespace vortalix::testing {

// The bytes with ESC, CR, LF and every other control or high byte written as an escape.
std::string escaped(std::string_view bytes);

// Passes when the bytes are equal; otherwise shows both escaped and the first differing offset.
::testing::AssertionResult same_bytes(std::string_view expected, std::string_view actual);

}  // namespace vortalix::testing

#define EXPECT_BYTES(expected, actual) \
  EXPECT_TRUE(::vortalix::testing::same_bytes((expected), (actual)))

namespace vortalix::testing {

// Shows a table row by its name in test listings, rather than as raw bytes. A test file makes it
// visible next to its rows with a using-declaration.
template <typename Row>
requires requires(const Row& row) {
  std::string_view(row.name);
}
void PrintTo(const Row& row, std::ostream* out) {
  *out << row.name;
}

// Names a parameterised case after the name field of its row.
struct CaseName {
  template <typename Row>
  std::string operator()(const ::testing::TestParamInfo<Row>& row) const {
    return row.param.name;
  }
};

}  // namespace vortalix::testing
