/*
 * Makes byte strings readable and comparable in test output: the comparison renders both sides
 * through the same escaping.
 */
#include "support/bytes.h"

#include <algorithm>
#include <cstdio>

namespace vortalix::testing {

std::string escaped(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) {
    // Without the cast, a byte such as 0xE9 in a signed char would be negative and print as \xFF.
    const auto byte = static_cast<unsigned char>(c);
    if (byte == 27) {
      out += "\\e";
    } else if (byte == '\r') {
      out += "\\r";
    } else if (byte == '\n') {
      out += "\\n";
    } else if (byte == '\\') {
      out += "\\\\";
    } else if (byte < 32 || byte >= 127) {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", byte);
      out += hex;
    } else {
      out += c;
    }
  }
  return out;
}

::testing::AssertionResult same_bytes(std::string_view expected, std::string_view actual) {
  if (expected == actual) return ::testing::AssertionSuccess();
  // Both ends are given, so the search stops at the shorter side: "ab" against "abc" differs at
  // offset 2.
  const auto mismatch =
      std::mismatch(expected.begin(), expected.end(), actual.begin(), actual.end());
  return ::testing::AssertionFailure()
         << "bytes differ at offset " << (mismatch.first - expected.begin()) << " (expected "
         << expected.size() << " bytes, got " << actual.size() << ")\n  expected: \""
         << escaped(expected) << "\"\n  actual:   \"" << escaped(actual) << "\"";
}

}  // namespace vortalix::testing
