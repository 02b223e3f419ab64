// The layouts that cut a line where a scan finds a marker: a space, a colon, a lower-case "w" or
// "p". Each builds one output line in out, each piece a step of its site.
#pragma once

#include "convert/call_sites.h"
#include "textio/run_error.h"
#include "textio/text.h"

namespace vortalix {

// The texts the records put in place of as many characters of the line: line 16's before its
// second-last space, line 17's from its first "w". Both records end in their last 7 characters.
inline constexpr TextView record_with_text = " with ";
inline constexpr TextView record_with_p_text = "with";
inline constexpr Position record_tail_length = 7;

// Line 16: "label: name ... with ... tail". Cuts at the first colon and the last two spaces,
// and puts " with " in place of the six characters before the second-last space, whose
// position it leaves in with_mark for line 17. Fails with Illegal function call when the line
// is blank, or when the second-last space lies less than 6 characters behind the colon (or
// there is none).
Failure RecordWithLayout(TextView line, Position& with_mark, TextBuffer& out);

// Line 17: cuts at the first colon, the first "w" (or with_mark without one) and the first "p",
// and puts "with" in place of the four characters from the "w". Fails with Illegal function
// call when the "w" does not lie behind the colon, or the "p" not at least 4 characters behind
// the "w".
Failure RecordWithPLayout(TextView line, Position with_mark, TextBuffer& out);

// Line 19 or 20: the whole line, split after position split into two colours. at is the call
// site of the line it serves.
Failure ColonSplitLayout(TextView line, Position split, TextView first_colour,
                         TextView second_colour, site::LayoutSite at, TextBuffer& out);

// The scans. Each compares exact bytes and gives a 1-based position, 0 when there is none.
Position first_of(TextView line, char marker);
Position last_of(TextView line, char marker);
Position space_before_last_space(TextView line);

}  // namespace vortalix
