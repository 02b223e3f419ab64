/*
 * Scans a line for its markers, turns their positions into starts and lengths, and hands these to
 * one LineCut chain that builds the output. Apart from the blank-line test, a length that comes
 * out negative is left for the cut's own checks to refuse. The record layouts depend on each
 * other: the first must run before the second, which may need its with_mark.
 */
#include "convert/marker_layouts.h"

#include "convert/call_sites.h"
#include "convert/line_cut.h"
#include "textio/text_slice.h"

namespace vortalix {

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
    // The stretch nearest the start may be shorter. With a marker only at index 100 of 600 bytes,
    // the stretches start at 344 and then 88, and 88 + 12 gives position 101.
    const std::size_t start = end > stretch ? end - stretch : 0;
    const TextView part = line.substr(start, end - start);
    if (part.find(marker) != TextView::npos) return position_of(start + part.rfind(marker));
    end = start;
  }
  return 0;
}

Position space_before_last_space(TextView line) {
  const Position last = last_of(line, ' ');
  // Without this return, last - 1 would be negative and the cast would turn it into a huge length.
  if (last == 0) return 0;
  return last_of(line.substr(0, static_cast<std::size_t>(last) - 1), ' ');
}

// "Most kills: Grimnar  with 12 kills"
//  [1..colon][colon+1 .. prev-6][" with "][prev+1 .. last] ... [last 7]
Failure RecordWithLayout(TextView line, Position& with_mark, TextBuffer& out) {
  constexpr site::LayoutSite at = site::record_with;
  // Ten spaces would otherwise pass: last 10, prev 9 and colon 0 give step 2 a length of 3.
  if (line.find_first_not_of(' ') == TextView::npos) {
    return {error::illegal_function_call, site::step(at, 0)};
  }
  const std::int32_t last = last_of(line, ' ');
  const std::int32_t prev = space_before_last_space(line);
  const std::int32_t colon = first_of(line, ':');
  with_mark = static_cast<Position>(prev);

  constexpr auto with_length = static_cast<std::int32_t>(record_with_text.size());
  // In the example above, colon is 11 and prev 26, so step 2 takes 9 columns, 12 to 20.
  return LineCut(line, at, out)
      .left(step<1>, colour::yellow, colon)
      .mid(step<2>, colour::blue, colon + 1, prev - colon - with_length)
      .literal(step<3>, colour::yellow, record_with_text)
      .mid(step<4>, colour::blue, prev + 1, last - prev)
      .right(step<5>, colour::yellow, record_tail_length)
      .failure_as_last_step_of<at>();
}

//  [1..colon][colon+1 .. w-1]["with"][w+4 .. p-1] ... [last 7]
Failure RecordWithPLayout(TextView line, Position with_mark, TextBuffer& out) {
  std::int32_t w = first_of(line, 'w');
  if (w == 0) w = with_mark;
  // The scans start at column 1, so a "p" ahead of the "w" makes step 4's length negative.
  const std::int32_t p = first_of(line, 'p');
  const std::int32_t colon = first_of(line, ':');

  constexpr auto with_length = static_cast<std::int32_t>(record_with_p_text.size());
  return LineCut(line, site::record_with_p, out)
      .left(step<1>, colour::green, colon)
      .mid(step<2>, colour::cyan, colon + 1, w - colon - 1)
      .literal(step<3>, colour::green, record_with_p_text)
      .mid(step<4>, colour::cyan, w + with_length, p - w - with_length)
      .right(step<5>, colour::green, record_tail_length)
      .failure_as_last_step_of<site::record_with_p>();
}

//  [1..split][split+1 .. end]
Failure ColonSplitLayout(TextView line, Position split, TextView first_colour,
                         TextView second_colour, site::LayoutSite at, TextBuffer& out) {
  return LineCut(line, at, out)
      .left(step<1>, first_colour, split)
      .right(step<2>, second_colour, text_length(line) - split)
      .failure_as_last_step_of<site::colon_split_19, site::colon_split_20>();
}

}  // namespace vortalix
