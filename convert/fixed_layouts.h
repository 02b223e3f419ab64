// The layouts that cut a line at fixed columns. Each appends one output line to out, which the
// caller has emptied; none can fail but by passing the text bound.
#pragma once

#include "convert/call_sites.h"
#include "textio/run_error.h"
#include "textio/text.h"

namespace vortalix {

// Line 1: clears the screen and colours the title, skipping its first 8 columns.
void HeaderLayout(TextView line, TextBuffer& out);

// Line 3: the heading of the ranking table.
void HeadingLayout(TextView line, TextBuffer& out);

// Line 4: the whole line in yellow.
void BannerLayout(TextView line, TextBuffer& out);

// Lines 5 to 14: one ranking row.
void RankRowLayout(TextView line, TextBuffer& out);

// Line 19 or 20: the closing line with its blinking middle, after an indent of spaces. at is
// the call site of the line it serves.
void ClosingBlinkLayout(TextView line, int indent, site::LayoutSite at, TextBuffer& out);

}  // namespace vortalix
