#include "convert/fixed_layouts.h"

#include "convert/call_sites.h"
#include "convert/segments.h"
#include "textio/text_slice.h"

namespace vortalix {

using site::segment;

// The title:  [8 columns skipped][9-24][25-40][41-47][48-58][59-61] ... [last 8]
void HeaderLayout(TextView line, TextBuffer& out) {
  const CallSite at = site::header;
  add_segment(out, colour::title_start, slice_mid(line, 9, 16, segment(at, 1)), segment(at, 1));
  add_segment(out, colour::white, slice_mid(line, 25, 16, segment(at, 2)), segment(at, 2));
  add_segment(out, colour::yellow, slice_mid(line, 41, 7, segment(at, 3)), segment(at, 3));
  add_segment(out, colour::magenta, slice_mid(line, 48, 11, segment(at, 4)), segment(at, 4));
  add_segment(out, colour::yellow, slice_mid(line, 59, 3, segment(at, 5)), segment(at, 5));
  add_segment(out, colour::magenta, slice_right(line, 8, segment(at, 6)), segment(at, 6));
}

// The heading:  [1-14][15-41][42-50][51-63] ... [last 15]
void HeadingLayout(TextView line, TextBuffer& out) {
  const CallSite at = site::heading;
  add_segment(out, colour::cyan, slice_left(line, 14, segment(at, 1)), segment(at, 1));
  add_segment(out, colour::green, slice_mid(line, 15, 27, segment(at, 2)), segment(at, 2));
  add_segment(out, colour::red, slice_mid(line, 42, 9, segment(at, 3)), segment(at, 3));
  add_segment(out, colour::magenta, slice_mid(line, 51, 13, segment(at, 4)), segment(at, 4));
  add_segment(out, colour::blue, slice_right(line, 15, segment(at, 5)), segment(at, 5));
}

void BannerLayout(TextView line, TextBuffer& out) {
  add_segment(out, colour::yellow, line, segment(site::banner, 1));
}

// A row:  [1-22][23-41][42-50][51-63] ... [last 8]
void RankRowLayout(TextView line, TextBuffer& out) {
  const CallSite at = site::rank_row;
  add_segment(out, colour::cyan, slice_left(line, 22, segment(at, 1)), segment(at, 1));
  add_segment(out, colour::green, slice_mid(line, 23, 19, segment(at, 2)), segment(at, 2));
  add_segment(out, colour::red, slice_mid(line, 42, 9, segment(at, 3)), segment(at, 3));
  add_segment(out, colour::magenta, slice_mid(line, 51, 13, segment(at, 4)), segment(at, 4));
  add_segment(out, colour::blue, slice_right(line, 8, segment(at, 5)), segment(at, 5));
}

// The closing line:  indent [1-24][25-31 blinking] ... [last 30]
void ClosingBlinkLayout(TextView line, int indent, CallSite at, TextBuffer& out) {
  constexpr TextView spaces = "       ";
  add_segment(out, "", spaces.substr(0, static_cast<std::size_t>(indent)), segment(at, 1));
  add_segment(out, colour::magenta, slice_left(line, 24, segment(at, 2)), segment(at, 2));
  add_segment(out, colour::blinking_white, slice_mid(line, 25, 7, segment(at, 3)), segment(at, 3));
  add_segment(out, colour::closing_tail, slice_right(line, 30, segment(at, 4)), segment(at, 4));
}

}  // namespace vortalix
