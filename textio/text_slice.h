// TextSlice: the text operations the layouts are built from, and the checks on the positions
// they compute. Every operation gives its result or, failing, the RunError with the call site
// it was given.
#pragma once

#include <cstdint>

#include "textio/run_error.h"
#include "textio/text.h"

namespace vortalix {

// The characters from start on, at most length of them, cut short at the end of the text.
// Fails with Illegal function call when length < 0 or start < 1 (length is checked first).
Result<TextView> slice_mid(TextView text, Position start, Position length, CallSite site);

// The first count characters, or the whole text when it is shorter. Fails with Illegal function
// call when count < 0.
Result<TextView> slice_left(TextView text, Position count, CallSite site);

// The last count characters, or the whole text when it is shorter. Fails with Illegal function call
// when count < 0.
Result<TextView> slice_right(TextView text, Position count, CallSite site);

Position text_length(TextView text);

bool text_equals(TextView a, TextView b);

// A position, length or count computed by a layout, as a text operation takes it. Fails with
// Overflow when the value lies outside the signed 16-bit range.
Result<Position> checked_position(std::int32_t value, CallSite site);

}  // namespace vortalix
