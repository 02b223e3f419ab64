/*
 * Cuts, measures, joins and compares byte texts, reporting bad arguments as values that carry the
 * caller's call site. Slices are views, so they copy nothing and last only as long as the bytes
 * they point into. Signs are checked before the casts to size_t, which would turn a negative count
 * into a huge one.
 */
#include "textio/text_slice.h"

#include <algorithm>
#include <array>
#include <limits>

namespace vortalix {

namespace {

Failure illegal_call(CallSite site) {
  return {error::illegal_function_call, site};
}

// Every byte value at its own index, so that a one-byte text is a view into this table.
constexpr std::array<char, 256> table_of_every_byte() {
  std::array<char, 256> bytes{};
  for (std::size_t code = 0; code < bytes.size(); ++code) bytes[code] = static_cast<char>(code);
  return bytes;
}

constexpr std::array<char, 256> every_byte = table_of_every_byte();

}  // namespace

Result<TextView> slice_mid(TextView text, Position start, Position length, CallSite site) {
  if (length < 0 || start < 1) return illegal_call(site);
  const auto first = static_cast<std::size_t>(start) - 1;
  // substr throws for an offset beyond the end, so such a start must leave here: of 5 bytes, start
  // 7 gives first 6.
  if (first >= text.size()) return {};
  return {text.substr(first, static_cast<std::size_t>(length))};
}

Result<TextView> slice_left(TextView text, Position count, CallSite site) {
  if (count < 0) return illegal_call(site);
  return {text.substr(0, static_cast<std::size_t>(count))};
}

Result<TextView> slice_right(TextView text, Position count, CallSite site) {
  if (count < 0) return illegal_call(site);
  // The cap keeps the subtraction below from wrapping: 3 bytes with count 5 keep 3, from offset 0.
  const auto kept = std::min(text.size(), static_cast<std::size_t>(count));
  return {text.substr(text.size() - kept)};
}

Position text_length(TextView text) {
  // Fits because a text's bound, 32767, is also the largest Position.
  return static_cast<Position>(text.size());
}

Result<TextView> char_from_code(Position code, CallSite site) {
  if (code < 0 || code > 255) return illegal_call(site);
  // The table has static storage, so this view never dangles.
  return {TextView{&every_byte[static_cast<std::size_t>(code)], 1}};
}

Failure text_concat(TextBuffer& first, TextView second, CallSite site) {
  if (!first.append(second)) return illegal_call(site);
  return {};
}

bool text_equals(TextView a, TextView b) {
  return a == b;
}

Result<Position> checked_position(std::int32_t value, CallSite site) {
  // Compared before narrowing: 32768 fails here instead of wrapping to -32768.
  if (value < std::numeric_limits<Position>::min() || value > std::numeric_limits<Position>::max())
    return Failure{error::overflow, site};
  return {static_cast<Position>(value)};
}

}  // namespace vortalix
