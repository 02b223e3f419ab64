#include "convert/line_cut.h"

#include <algorithm>

#include "textio/text_slice.h"

namespace vortalix::cutting {

namespace {

void append(Cut& cut, TextView colour, TextView text, CallSite site) {
  if (cut.failure) return;
  // The line only grows as the prefix and the piece are joined, so the segment passes the bound
  // exactly when its last join would; checking first leaves the line as it was on failure.
  if (colour.size() + text.size() > max_text_length - cut.out->size()) {
    cut.failure = Failure{error::illegal_function_call, site};
    return;
  }
  cut.out->append_within_bound(colour);
  cut.out->append_within_bound(text);
}

void append(Cut& cut, TextView colour, const Result<TextView>& piece, CallSite site) {
  TextView text;
  if (const Failure failed = piece.into(text)) {
    cut.failure = failed;
    return;
  }
  append(cut, colour, text, site);
}

// The value as a slice takes it; false, keeping the failure, when it is out of range.
bool checked(Cut& cut, std::int32_t value, CallSite site, Position& position) {
  if (const Failure failed = checked_position(value, site).into(position)) {
    cut.failure = failed;
    return false;
  }
  return true;
}

}  // namespace

void mid(Cut& cut, int step, TextView colour, std::int32_t start, std::int32_t length) {
  const CallSite site = site::step(cut.layout, step);
  Position first = 0;
  Position count = 0;
  if (cut.failure || !checked(cut, start, site, first) || !checked(cut, length, site, count)) {
    return;
  }
  append(cut, colour, slice_mid(cut.line, first, count, site), site);
}

void left(Cut& cut, int step, TextView colour, std::int32_t count) {
  const CallSite site = site::step(cut.layout, step);
  Position checked_count = 0;
  if (cut.failure || !checked(cut, count, site, checked_count)) return;
  append(cut, colour, slice_left(cut.line, checked_count, site), site);
}

void right(Cut& cut, int step, TextView colour, std::int32_t count) {
  const CallSite site = site::step(cut.layout, step);
  Position checked_count = 0;
  if (cut.failure || !checked(cut, count, site, checked_count)) return;
  append(cut, colour, slice_right(cut.line, checked_count, site), site);
}

void literal(Cut& cut, int step, TextView colour, TextView text) {
  append(cut, colour, text, site::step(cut.layout, step));
}

void pieces(Cut& cut, std::span<const Piece> pieces) {
  // The columns are constants that the layouts' tables keep in range, so they need neither the
  // position checks nor the slices' argument checks of computed cuts.
  for (const Piece& piece : pieces) {
    const std::size_t size = cut.line.size();
    TextView text;
    if (piece.first == 0) {
      const auto count = std::min(size, static_cast<std::size_t>(piece.last));
      text = cut.line.substr(size - count);
    } else if (static_cast<std::size_t>(piece.first) <= size) {
      text = cut.line.substr(
          static_cast<std::size_t>(piece.first) - 1,
          static_cast<std::size_t>(piece.last) - static_cast<std::size_t>(piece.first) + 1);
    }
    append(cut, piece.colour, text, site::step(cut.layout, piece.step));
  }
}

}  // namespace vortalix::cutting
