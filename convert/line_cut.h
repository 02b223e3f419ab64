// The colours of the bulletin, and LineCut, which builds an output line from coloured pieces of
// the current line, each piece naming the step of its layout that it is.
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

// The number of a layout's step, written at the piece that is that step: the piece's address
// is its layout's base plus the number (site::step), and sysops' notes name it, so a piece keeps
// its number for good.
template <int number>
struct Step {};
template <int number>
inline constexpr Step<number> step{};

// One piece of a fixed layout: its step, its colour, then the columns first to last of the line,
// or its last characters. A piece that reaches past the end of the line is cut short there.
struct Piece {
  int step;
  TextView colour;
  Position first;  // 0 for the last characters
  Position last;   // or how many of the last characters
};

template <int number>
constexpr Piece columns(Step<number>, TextView colour, Position first, Position last) {
  return {number, colour, first, last};
}

template <int number>
constexpr Piece last_characters(Step<number>, TextView colour, Position count) {
  return {number, colour, 0, count};
}

// The pieces are the steps first, first + 1, ... in the order they stand: a piece moved or
// inserted without its number changed breaks the run of numbers.
constexpr bool numbered_from(std::span<const Piece> pieces, int first) {
  for (const Piece& piece : pieces) {
    if (piece.step != first++) return false;
  }
  return true;
}

namespace cutting {

// A cut under way: the line, the layout whose steps its pieces are, the output line and the
// first failure. LineCut below keeps its pieces in the order of their numbers; these functions
// do the cutting, each piece at the step it is given.
struct Cut {
  // Empties out, which the cut builds from nothing.
  Cut(TextView cut_line, site::LayoutSite cut_layout, TextBuffer& cut_out)
      : line(cut_line), layout(cut_layout), out(&cut_out) {
    out->clear();
  }

  TextView line;
  site::LayoutSite layout;
  TextBuffer* out;
  Failure failure;
};

void mid(Cut& cut, int step, TextView colour, std::int32_t start, std::int32_t length);
void left(Cut& cut, int step, TextView colour, std::int32_t count);
void right(Cut& cut, int step, TextView colour, std::int32_t count);
void literal(Cut& cut, int step, TextView colour, TextView text);
void pieces(Cut& cut, std::span<const Piece> pieces);

}  // namespace cutting

// Builds one output line in out, which it empties first: each piece of the line after its colour
// prefix. Each piece names its step, and LineCut<done>, the cut after step done, takes only step
// done + 1 next: a piece moved or inserted without renumbering does not compile. Positions are
// computed in 32 bits and checked before they reach a slice (Overflow outside the 16-bit range,
// then the slice's own Illegal function call), and a piece that would take the line past 32767
// bytes fails with Illegal function call. The first failure ends the cut: later pieces add
// nothing, and failure_as_last_step_of() gives it.
template <int done = 0>
class [[nodiscard]] LineCut {
 public:
  LineCut(TextView line, site::LayoutSite layout, TextBuffer& out) : cut_(line, layout, out) {
    static_assert(done == 0, "a cut starts before its first piece");
  }

  // slice_mid(line, start, length)
  template <int number>
  LineCut<number> mid(Step<number>, TextView colour, std::int32_t start, std::int32_t length) {
    cutting::mid(cut_, number, colour, start, length);
    return after<number>();
  }

  // slice_left(line, count)
  template <int number>
  LineCut<number> left(Step<number>, TextView colour, std::int32_t count) {
    cutting::left(cut_, number, colour, count);
    return after<number>();
  }

  // slice_right(line, count)
  template <int number>
  LineCut<number> right(Step<number>, TextView colour, std::int32_t count) {
    cutting::right(cut_, number, colour, count);
    return after<number>();
  }

  // A text of the layout's own in place of a piece of the line.
  template <int number>
  LineCut<number> literal(Step<number>, TextView colour, TextView text) {
    cutting::literal(cut_, number, colour, text);
    return after<number>();
  }

  // The pieces of a table, whose numbers go on from this step.
  template <const auto& table>
  auto add() {
    static_assert(numbered_from(table, done + 1), "a table out of its steps' place");
    cutting::pieces(cut_, table);
    return LineCut<done + static_cast<int>(table.size())>(cut_);
  }

  // The first failure, once the last piece is the last step of each layout site given (those
  // that share the cut): a piece dropped or added at the end without its site does not compile.
  template <site::LayoutSite... layouts>
  Failure failure_as_last_step_of() const {
    static_assert(sizeof...(layouts) > 0 && ((layouts.last_step == done) && ...),
                  "the last piece is not its site's last step");
    return cut_.failure;
  }

 private:
  template <int>
  friend class LineCut;
  explicit LineCut(const cutting::Cut& cut) : cut_(cut) {}

  // The cut after the piece of that number, which must be the next step.
  template <int number>
  LineCut<number> after() const {
    static_assert(number == done + 1, "a piece out of its step's place");
    return LineCut<number>(cut_);
  }

  cutting::Cut cut_;
};

}  // namespace vortalix
