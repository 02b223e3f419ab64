#include "textio/text_slice.h"

#include <algorithm>
#include <array>
#include <limits>

namespace vortalix {

namespace {

[[noreturn]] void illegal_call(CallSite site) {
  throw RunError{error::illegal_function_call, site};
}

// Every byte value at its own index, so that a one-byte text is a view into this table.
constexpr std::array<char, 256> table_of_every_byte() {
  std::array<char, 256> bytes{};
  for (std::size_t code = 0; code < bytes.size(); ++code) bytes[code] = static_cast<char>(code);
  return bytes;
}

constexpr std::array<char, 256> every_byte = table_of_every_byte();

}  // namespace

TextView slice_mid(TextView text, Position start, Position length, CallSite site) {
  if (length < 0 || start < 1) illegal_call(site);
  const auto first = static_cast<std::size_t>(start) - 1;
  if (first >= text.size()) return {};
  return text.substr(first, static_cast<std::size_t>(length));
}

TextView slice_left(TextView text, Position count, CallSite site) {
  if (count < 0) illegal_call(site);
  return text.substr(0, static_cast<std::size_t>(count));
}

TextView slice_right(TextView text, Position count, CallSite site) {
  if (count < 0) illegal_call(site);
  const auto kept = std::min(text.size(), static_cast<std::size_t>(count));
  return text.substr(text.size() - kept);
}

Position text_length(TextView text) {
  return static_cast<Position>(text.size());
}

TextView char_from_code(Position code, CallSite site) {
  if (code < 0 || code > 255) illegal_call(site);
  return {&every_byte[static_cast<std::size_t>(code)], 1};
}

void text_concat(TextBuffer& first, TextView second, CallSite site) {
  if (!first.append(second)) illegal_call(site);
}

bool text_equals(TextView a, TextView b) {
  return a == b;
}

Position checked_position(std::int32_t value, CallSite site) {
  if (value < std::numeric_limits<Position>::min() || value > std::numeric_limits<Position>::max())
    throw RunError{error::overflow, site};
  return static_cast<Position>(value);
}

}  // namespace vortalix
