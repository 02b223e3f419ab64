// What a failing operation raised, for tests that check the error number and its call site.
#pragma once

#include <optional>

#include "textio/run_error.h"

namespace vortalix::testing {

// The error number and call-site offset of a RunError.
struct Raised {
  int number;
  int offset;
  friend bool operator==(const Raised&, const Raised&) = default;
};

// The RunError the operation raised, or nothing when it gave its result.
template <typename Operation>
std::optional<Raised> raised(Operation&& operation) {
  try {
    operation();
  } catch (const RunError& failure) {
    return Raised{failure.number, failure.site.offset};
  }
  return std::nullopt;
}

// Only the error number the operation raised, or nothing.
template <typename Operation>
std::optional<int> raised_number(Operation&& operation) {
  const std::optional<Raised> failure = raised(operation);
  if (!failure) return std::nullopt;
  return failure->number;
}

}  // namespace vortalix::testing
