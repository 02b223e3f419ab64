// The colours of the bulletin and the joining of an output line from its segments.
#pragma once

#include "textio/run_error.h"
#include "textio/text.h"

namespace vortalix {

// The colour prefixes: the escape character and the sequence behind it.
namespace colour {
inline constexpr TextView blinking_white = "\x1b[5;37m";
inline constexpr TextView red = "\x1b[31m";
inline constexpr TextView green = "\x1b[32m";
inline constexpr TextView yellow = "\x1b[33m";
inline constexpr TextView blue = "\x1b[34m";
inline constexpr TextView magenta = "\x1b[35m";
inline constexpr TextView cyan = "\x1b[36m";
inline constexpr TextView white = "\x1b[37m";

// The title's first segment clears the screen to black and skips 8 columns before its colour.
inline constexpr TextView title_start = "\x1b[40m\x1b[2J\x1b[8C\x1b[0;1;33m";
// The closing line's tail resets the blinking to bold magenta, then sets magenta again.
inline constexpr TextView closing_tail = "\x1b[0;1;35m\x1b[35m";
}  // namespace colour

// Appends one segment to the output line: its colour prefix, then the text. Raises 5 at the
// site, and appends nothing, when the line would pass 32767 bytes.
void add_segment(TextBuffer& line, TextView prefix, TextView text, CallSite site);

}  // namespace vortalix
