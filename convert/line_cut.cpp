#include "convert/line_cut.h"

#include <algorithm>

#include "textio/text_slice.h"

namespace vortalix {

LineCut::LineCut(TextView line, site::LayoutSite layout, TextBuffer& out)
    : line_(line), layout_(layout), out_(out) {
  out_.clear();
}

CallSite LineCut::next_step() {
  return site::step(layout_, next_step_++);
}

void LineCut::append(TextView colour, const Result<TextView>& piece, CallSite site) {
  TextView text;
  if (const Failure failed = piece.into(text)) {
    failure_ = failed;
    return;
  }
  append(colour, text, site);
}

void LineCut::append(TextView colour, TextView text, CallSite site) {
  if (failure_) return;
  // The line only grows as the prefix and the piece are joined, so the segment passes the bound
  // exactly when its last join would; checking first leaves the line as it was on failure.
  if (colour.size() + text.size() > max_text_length - out_.size()) {
    failure_ = Failure{error::illegal_function_call, site};
    return;
  }
  out_.append_within_bound(colour);
  out_.append_within_bound(text);
}

bool LineCut::checked(std::int32_t value, CallSite site, Position& position) {
  if (const Failure failed = checked_position(value, site).into(position)) {
    failure_ = failed;
    return false;
  }
  return true;
}

void LineCut::mid(TextView colour, std::int32_t start, std::int32_t length) {
  const CallSite site = next_step();
  Position first = 0;
  Position count = 0;
  if (failure_ || !checked(start, site, first) || !checked(length, site, count)) return;
  append(colour, slice_mid(line_, first, count, site), site);
}

void LineCut::left(TextView colour, std::int32_t count) {
  const CallSite site = next_step();
  Position checked_count = 0;
  if (failure_ || !checked(count, site, checked_count)) return;
  append(colour, slice_left(line_, checked_count, site), site);
}

void LineCut::right(TextView colour, std::int32_t count) {
  const CallSite site = next_step();
  Position checked_count = 0;
  if (failure_ || !checked(count, site, checked_count)) return;
  append(colour, slice_right(line_, checked_count, site), site);
}

void LineCut::literal(TextView colour, TextView text) {
  const CallSite site = next_step();
  append(colour, text, site);
}

void LineCut::add(std::span<const Piece> pieces) {
  // The columns are constants that the layouts' tables keep in range, so they need neither the
  // position checks nor the slices' argument checks of computed cuts.
  for (const Piece& piece : pieces) {
    const CallSite site = next_step();
    const std::size_t size = line_.size();
    TextView text;
    if (piece.first == 0) {
      const auto count = std::min(size, static_cast<std::size_t>(piece.last));
      text = line_.substr(size - count);
    } else if (static_cast<std::size_t>(piece.first) <= size) {
      text = line_.substr(
          static_cast<std::size_t>(piece.first) - 1,
          static_cast<std::size_t>(piece.last) - static_cast<std::size_t>(piece.first) + 1);
    }
    append(piece.colour, text, site);
  }
}

}  // namespace vortalix
