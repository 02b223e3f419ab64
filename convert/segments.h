// The colours of the bulletin and the joining of an output line from its segments.
#pragma once

#include <initializer_list>

#include "textio/run_error.h"
#include "textio/text.h"

namespace vortalix {

// The sequences that follow the escape character in a colour prefix.
namespace colour {
inline constexpr TextView black_background = "[40m";
inline constexpr TextView erase_display = "[2J";
inline constexpr TextView forward_8_columns = "[8C";
inline constexpr TextView bold_yellow = "[0;1;33m";
inline constexpr TextView bold_magenta = "[0;1;35m";
inline constexpr TextView blinking_white = "[5;37m";
inline constexpr TextView red = "[31m";
inline constexpr TextView green = "[32m";
inline constexpr TextView yellow = "[33m";
inline constexpr TextView blue = "[34m";
inline constexpr TextView magenta = "[35m";
inline constexpr TextView cyan = "[36m";
inline constexpr TextView white = "[37m";
}  // namespace colour

// Appends one segment to the output line: each prefix as the escape character and its sequence,
// then the text. Raises 5 at the site when the line would pass 32767 bytes.
void add_segment(TextBuffer& line, std::initializer_list<TextView> prefixes, TextView text,
                 CallSite site);

}  // namespace vortalix
