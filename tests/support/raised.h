// What a failing operation gave back, for tests that check the error number and its call site.
#pragma once

#include <optional>
#include <string>

#include "textio/line_reader.h"
#include "textio/run_error.h"

namespace vortalix::testing {

// The error number and call-site offset of a RunError.
struct Raised {
  int number;
  int offset;
  friend bool operator==(const Raised&, const Raised&) = default;
};

// The failure a test expects: the error number, at the site.
constexpr Raised raised_at(int number, CallSite site) {
  return {number, site.offset};
}

inline Failure failure_in(const Failure& failure) {
  return failure;
}

template <typename Value>
Failure failure_in(const Result<Value>& result) {
  return result.failure();
}

// The failure the operation (a Failure or a Result) gave back, or nothing when it succeeded.
template <typename Operation>
std::optional<Raised> raised(Operation&& operation) {
  const Failure failure = failure_in(operation());
  if (!failure) return std::nullopt;
  return Raised{failure.error().number, failure.error().site.offset};
}

// Only the error number of the failure, or nothing.
template <typename Operation>
std::optional<int> raised_number(Operation&& operation) {
  const std::optional<Raised> failure = raised(operation);
  if (!failure) return std::nullopt;
  return failure->number;
}

// The next line the reader gives, or a note of its failure, for comparing with what is expected.
inline std::string next_line(LineReader& reader, CallSite site) {
  TextView line;
  if (const Failure failure = reader.read_line(line, site)) {
    return "(failed with " + std::to_string(failure.error().number) + ")";
  }
  return std::string(line);
}

}  // namespace vortalix::testing
