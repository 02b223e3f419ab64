#include "convert/fixed_layouts.h"

#include "convert/call_sites.h"
#include "convert/segments.h"
#include "textio/text_slice.h"

namespace vortalix {

using site::step;

// The title:  [8 columns skipped][9-24][25-40][41-47][48-58][59-61] ... [last 8]
void HeaderLayout(TextView line, TextBuffer& out) {
  constexpr site::LayoutSite at = site::header;
  add_segment(out, colour::title_start, slice_mid(line, 9, 16, step(at, 1)), step(at, 1));
  add_segment(out, colour::white, slice_mid(line, 25, 16, step(at, 2)), step(at, 2));
  add_segment(out, colour::yellow, slice_mid(line, 41, 7, step(at, 3)), step(at, 3));
  add_segment(out, colour::magenta, slice_mid(line, 48, 11, step(at, 4)), step(at, 4));
  add_segment(out, colour::yellow, slice_mid(line, 59, 3, step(at, 5)), step(at, 5));
  add_segment(out, colour::magenta, slice_right(line, 8, step(at, 6)), step(at, 6));
}

// The heading:  [1-14][15-41][42-50][51-63] ... [last 15]
void HeadingLayout(TextView line, TextBuffer& out) {
  constexpr site::LayoutSite at = site::heading;
  add_segment(out, colour::cyan, slice_left(line, 14, step(at, 1)), step(at, 1));
  add_segment(out, colour::green, slice_mid(line, 15, 27, step(at, 2)), step(at, 2));
  add_segment(out, colour::red, slice_mid(line, 42, 9, step(at, 3)), step(at, 3));
  add_segment(out, colour::magenta, slice_mid(line, 51, 13, step(at, 4)), step(at, 4));
  add_segment(out, colour::blue, slice_right(line, 15, step(at, 5)), step(at, 5));
}

void BannerLayout(TextView line, TextBuffer& out) {
  add_segment(out, colour::yellow, line, step(site::banner, 1));
}

// A row:  [1-22][23-41][42-50][51-63] ... [last 8]
void RankRowLayout(TextView line, TextBuffer& out) {
  constexpr site::LayoutSite at = site::rank_row;
  add_segment(out, colour::cyan, slice_left(line, 22, step(at, 1)), step(at, 1));
  add_segment(out, colour::green, slice_mid(line, 23, 19, step(at, 2)), step(at, 2));
  add_segment(out, colour::red, slice_mid(line, 42, 9, step(at, 3)), step(at, 3));
  add_segment(out, colour::magenta, slice_mid(line, 51, 13, step(at, 4)), step(at, 4));
  add_segment(out, colour::blue, slice_right(line, 8, step(at, 5)), step(at, 5));
}

// The closing line:  indent [1-24][25-31 blinking] ... [last 30]
void ClosingBlinkLayout(TextView line, int indent, site::LayoutSite at, TextBuffer& out) {
  constexpr TextView spaces = "       ";
  add_segment(out, "", spaces.substr(0, static_cast<std::size_t>(indent)), step(at, 1));
  add_segment(out, colour::magenta, slice_left(line, 24, step(at, 2)), step(at, 2));
  add_segment(out, colour::blinking_white, slice_mid(line, 25, 7, step(at, 3)), step(at, 3));
  add_segment(out, colour::closing_tail, slice_right(line, 30, step(at, 4)), step(at, 4));
}

}  // namespace vortalix
