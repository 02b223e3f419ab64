// The colours of the bulletin, and LineCut, which builds an output line from coloured pieces of
// the current line.
#pragma once

#include <cstdint>
#include <span>

#include "convert/call_sites.h"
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

// One piece of a fixed layout: its colour, then the columns first to last of the line, or its
// last characters. A piece that reaches past the end of the line is cut short there.
struct Piece {
  TextView colour;
  Position first;  // 0 for the last characters
  Position last;   // or how many of the last characters
};

constexpr Piece columns(TextView colour, Position first, Position last) {
  return {colour, first, last};
}

constexpr Piece last_characters(TextView colour, Position count) {
  return {colour, 0, count};
}

// Builds one output line in out, which it empties first: each piece of the line after its colour
// prefix. The pieces are the layout's steps, numbered in the order they are added from its
// first step on, so a failure names the piece. Positions are computed in 32 bits and checked
// before they reach a slice (6 outside the 16-bit range, then the slice's own 5), and a piece
// that would take the line past 32767 bytes fails with 5. The first failure ends the cut:
// later pieces add nothing, and failure() gives it.
class LineCut {
 public:
  LineCut(TextView line, site::LayoutSite layout, TextBuffer& out);

  // slice_mid(line, start, length)
  void mid(TextView colour, std::int32_t start, std::int32_t length);
  // slice_left(line, count)
  void left(TextView colour, std::int32_t count);
  // slice_right(line, count)
  void right(TextView colour, std::int32_t count);
  // A text of the layout's own in place of a piece of the line.
  void literal(TextView colour, TextView text);
  // Each piece in turn.
  void add(std::span<const Piece> pieces);

  Failure failure() const { return failure_; }

 private:
  CallSite next_step();
  // The value as a slice takes it; false, keeping the failure, when it is out of range.
  bool checked(std::int32_t value, CallSite site, Position& position);
  void append(TextView colour, const Result<TextView>& piece, CallSite site);
  void append(TextView colour, TextView text, CallSite site);

  TextView line_;
  site::LayoutSite layout_;
  TextBuffer& out_;
  int next_step_ = 1;
  Failure failure_;
};

}  // namespace vortalix
