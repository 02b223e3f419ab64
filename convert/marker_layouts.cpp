#include "convert/marker_layouts.h"

#include "convert/call_sites.h"
#include "convert/segments.h"
#include "textio/text_slice.h"

namespace vortalix {

using site::step;

namespace {

Position position_of(std::size_t index) {
  return index == TextView::npos ? Position{0} : static_cast<Position>(index + 1);
}

}  // namespace

Position first_of(TextView line, char marker) {
  return position_of(line.find(marker));
}

Position last_of(TextView line, char marker) {
  // Back a stretch at a time, each first searched forward at full speed: a long line without
  // the marker near its end is not walked byte by byte.
  constexpr std::size_t stretch = 256;
  for (std::size_t end = line.size(); end > 0;) {
    const std::size_t start = end > stretch ? end - stretch : 0;
    const TextView part = line.substr(start, end - start);
    if (part.find(marker) != TextView::npos) return position_of(start + part.rfind(marker));
    end = start;
  }
  return 0;
}

Position space_before_last_space(TextView line) {
  const Position last = last_of(line, ' ');
  if (last == 0) return 0;
  return last_of(line.substr(0, static_cast<std::size_t>(last) - 1), ' ');
}

// "Most kills: Grimnar  with 12 kills"
//  [1..colon][colon+1 .. prev-6][" with "][prev+1 .. last] ... [last 7]
void RecordWithLayout(TextView line, Position& with_mark, TextBuffer& out) {
  constexpr site::LayoutSite at = site::record_with;
  if (line.find_first_not_of(' ') == TextView::npos) {
    throw RunError{error::illegal_function_call, step(at, 0)};
  }
  const Position last = last_of(line, ' ');
  const Position prev = space_before_last_space(line);
  const Position colon = first_of(line, ':');
  with_mark = prev;

  add_segment(out, colour::yellow, slice_left(line, colon, step(at, 1)), step(at, 1));
  add_segment(out, colour::blue,
              slice_mid(line, checked_position(colon + 1, step(at, 2)),
                        checked_position(prev - colon - 6, step(at, 2)), step(at, 2)),
              step(at, 2));
  add_segment(out, colour::yellow, " with ", step(at, 3));
  add_segment(out, colour::blue,
              slice_mid(line, checked_position(prev + 1, step(at, 4)),
                        checked_position(last - prev, step(at, 4)), step(at, 4)),
              step(at, 4));
  add_segment(out, colour::yellow, slice_right(line, 7, step(at, 5)), step(at, 5));
}

//  [1..colon][colon+1 .. w-1]["with"][w+4 .. p-1] ... [last 7]
void RecordWithPLayout(TextView line, Position with_mark, TextBuffer& out) {
  constexpr site::LayoutSite at = site::record_with_p;
  Position w = first_of(line, 'w');
  if (w == 0) w = with_mark;
  const Position p = first_of(line, 'p');
  const Position colon = first_of(line, ':');

  add_segment(out, colour::green, slice_left(line, colon, step(at, 1)), step(at, 1));
  add_segment(out, colour::cyan,
              slice_mid(line, checked_position(colon + 1, step(at, 2)),
                        checked_position(w - colon - 1, step(at, 2)), step(at, 2)),
              step(at, 2));
  add_segment(out, colour::green, "with", step(at, 3));
  add_segment(out, colour::cyan,
              slice_mid(line, checked_position(w + 4, step(at, 4)),
                        checked_position(p - w - 4, step(at, 4)), step(at, 4)),
              step(at, 4));
  add_segment(out, colour::green, slice_right(line, 7, step(at, 5)), step(at, 5));
}

void ColonSplitLayout(TextView line, Position split, TextView first_colour, TextView second_colour,
                      site::LayoutSite at, TextBuffer& out) {
  add_segment(out, first_colour, slice_left(line, split, step(at, 1)), step(at, 1));
  add_segment(
      out, second_colour,
      slice_right(line, checked_position(text_length(line) - split, step(at, 2)), step(at, 2)),
      step(at, 2));
}

}  // namespace vortalix
