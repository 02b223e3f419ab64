/*
 * Cuts pieces out of a text as views into the same bytes, copying nothing; negative counts are
 * refused before the cast to size_t, which would make them huge.
 */
#include "textio/text_slice.h"

#include <algorithm>
#include <limits>

namespace vortalix {

namespace {

Failure illegal_call(CallSite site) {
  return {error::illegal_function_call, site};
}

}  // namespace

Result<TextView> slice_mid(TextView text, Position start, Position length, CallSite site) {
  if (length < 0 || start < 1) return illegal_call(site);
  const auto first = static_cast<std::size_t>(start) - 1;
  // Start 4 in "abc" gives first = 3 and an empty text; without this test, start 5 would make
  // substr throw.
  if (first >= text.size()) return {};
  return {text.substr(first, static_cast<std::size_t>(length))};
}

Result<TextView> slice_left(TextView text, Position count, CallSite site) {
  if (count < 0) return illegal_call(site);
  return {text.substr(0, static_cast<std::size_t>(count))};
}

Result<TextView> slice_right(TextView text, Position count, CallSite site) {
  if (count < 0) return illegal_call(site);
  // The cap keeps the subtraction below from wrapping: 5 of "abc" keeps 3, from offset 0.
  const auto kept = std::min(text.size(), static_cast<std::size_t>(count));
  return {text.substr(text.size() - kept)};
}

Position text_length(TextView text) {
  // Relies on the 32767-byte bound on texts, the largest Position.
  return static_cast<Position>(text.size());
}

bool text_equals(TextView a, TextView b) {
  return a == b;
}

Result<Position> checked_position(std::int32_t value, CallSite site) {
  // Compared while still 32 bits wide, before narrowing can lose the excess: 32767 passes, 32768
  // fails.
  if (value < std::numeric_limits<Position>::min() || value > std::numeric_limits<Position>::max())
    return Failure{error::overflow, site};
  return {static_cast<Position>(value)};
}

}  // namespace vortalix
