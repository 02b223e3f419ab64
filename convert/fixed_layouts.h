// The layouts that cut a line at fixed columns, as tables of pieces: one row per piece, its
// colour and its columns, first to last, or the last characters. A column change is one row.
// None can fail but by passing the text bound.
#pragma once

#include <algorithm>
#include <array>
#include <span>

#include "convert/call_sites.h"
#include "convert/line_cut.h"
#include "textio/run_error.h"
#include "textio/text.h"

namespace vortalix {

// The fixed layouts go by the names of the line roles they serve, as the marker layouts do.
// NOLINTBEGIN(readability-identifier-naming)
struct FixedLayout {
  site::LayoutSite site;
  std::span<const Piece> pieces;
};

// Its pieces are its site's steps, every one of them and in order.
constexpr bool numbered_as_its_site(const FixedLayout& layout) {
  return numbered_from(layout.pieces, layout.site.first_step) &&
         layout.pieces.size() == layout.site.last_step + 1U - layout.site.first_step;
}

// Line 1, the title:  [8 columns skipped][9-24][25-40][41-47][48-58][59-61] ... [last 8]
// It clears the screen and moves the cursor over the 8 columns it skips.
inline constexpr std::array title_pieces{
    columns(step<1>, colour::title_start, 9, 24), columns(step<2>, colour::white, 25, 40),
    columns(step<3>, colour::yellow, 41, 47),     columns(step<4>, colour::magenta, 48, 58),
    columns(step<5>, colour::yellow, 59, 61),     last_characters(step<6>, colour::magenta, 8),
};
inline constexpr FixedLayout HeaderLayout{site::header, title_pieces};
static_assert(numbered_as_its_site(HeaderLayout), "title_pieces: a piece out of its step's place");

// Line 3, the heading of the ranking table:  [1-14][15-41][42-50][51-63] ... [last 15]
inline constexpr std::array heading_pieces{
    columns(step<1>, colour::cyan, 1, 14),      columns(step<2>, colour::green, 15, 41),
    columns(step<3>, colour::red, 42, 50),      columns(step<4>, colour::magenta, 51, 63),
    last_characters(step<5>, colour::blue, 15),
};
inline constexpr FixedLayout HeadingLayout{site::heading, heading_pieces};
static_assert(numbered_as_its_site(HeadingLayout),
              "heading_pieces: a piece out of its step's place");

// Line 4:  [the whole line]
inline constexpr std::array banner_pieces{columns(step<1>, colour::yellow, 1, max_text_length)};
inline constexpr FixedLayout BannerLayout{site::banner, banner_pieces};
static_assert(numbered_as_its_site(BannerLayout), "banner_pieces: a piece out of its step's place");

// Lines 5 to 14, the ranking rows:  [1-22][23-41][42-50][51-63] ... [last 8]
inline constexpr int rank_row_count = 10;
inline constexpr std::array rank_row_pieces{
    columns(step<1>, colour::cyan, 1, 22),     columns(step<2>, colour::green, 23, 41),
    columns(step<3>, colour::red, 42, 50),     columns(step<4>, colour::magenta, 51, 63),
    last_characters(step<5>, colour::blue, 8),
};
inline constexpr FixedLayout RankRowLayout{site::rank_row, rank_row_pieces};
static_assert(numbered_as_its_site(RankRowLayout),
              "rank_row_pieces: a piece out of its step's place");

// NOLINTEND(readability-identifier-naming)

// Line 19 or 20, the closing line:  indent [1-24][25-31 blinking] ... [last 30]
// The indent, 4 or 7 spaces without a colour, is its step 1 (ClosingBlinkLayout).
inline constexpr std::array closing_blink_pieces{
    columns(step<2>, colour::magenta, 1, 24),
    columns(step<3>, colour::blinking_white, 25, 31),
    last_characters(step<4>, colour::closing_tail, 30),
};
// Line 19 without a colon takes it after 4 spaces; line 20 after 7, when its column 27 holds
// a "0".
inline constexpr int closing_indent_19 = 4;
inline constexpr int closing_indent_20 = 7;
inline constexpr Position closing_mark_column = 27;
inline constexpr TextView closing_mark = "0";

// Columns that start at 1 or later and do not end before they start, and tails of no negative
// length: the cut takes them as they are.
constexpr bool well_formed(std::span<const Piece> pieces) {
  return std::ranges::all_of(pieces, [](const Piece& piece) {
    return piece.first >= 0 && piece.last >= (piece.first == 0 ? 0 : piece.first - 1);
  });
}
static_assert(well_formed(title_pieces) && well_formed(heading_pieces) &&
              well_formed(banner_pieces) && well_formed(rank_row_pieces) &&
              well_formed(closing_blink_pieces));

// Builds the layout's output line of the line in out.
Failure apply_layout(const FixedLayout& layout, TextView line, TextBuffer& out);

// Builds the closing line in the blinking layout, after an indent of that many spaces (at most
// 7), with the steps of the site of the line it serves.
Failure ClosingBlinkLayout(TextView line, int indent, site::LayoutSite at, TextBuffer& out);

}  // namespace vortalix
