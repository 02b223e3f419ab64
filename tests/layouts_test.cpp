// Every layout, byte for byte: a score-sheet line and the exact bulletin line it becomes.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "convert/call_sites.h"
#include "convert/fixed_layouts.h"
#include "convert/line_cut.h"
#include "convert/marker_layouts.h"
#include "support/bytes.h"
#include "support/raised.h"

namespace vortalix {
namespace {

using vortalix::testing::PrintTo;

using Layout = std::function<Failure(TextView, TextBuffer&)>;

// The layout is a callable, so fixed tables and marker-driven functions run through one test body.
// Input and expected bytes are owned strings, which lets long generated lines stand beside
// literals.
struct LayoutCase {
  const char* name;
  Layout layout;
  std::string line;
  std::string expected;
};

// The output line, or a note of the failure.
std::string convert_line(const Layout& layout, TextView line) {
  TextBuffer out;
  // A Failure tests true when a step failed. Its number goes into the returned text, so a case
  // that fails unexpectedly shows up as a byte mismatch naming the error.
  if (const Failure failure = layout(line, out)) {
    return "(failed with " + std::to_string(failure.error().number) + ")";
  }
  // Copies the bytes out, because the view refers to the local buffer, which ends with this call.
  return std::string(out.view());
}

Failure layout_failure(const Layout& layout, TextView line) {
  TextBuffer out;
  return layout(line, out);
}

using testing::Raised;

// An illegal function call at the layout step's site.
constexpr Raised illegal_at(CallSite site) {
  // Pairs the number with a site, so an expectation also fails when the right error comes from the
  // wrong step.
  return testing::raised_at(error::illegal_function_call, site);
}

// The returned function keeps a reference to the layout, not a copy, so the argument must outlive
// it. A temporary FixedLayout would leave it dangling.
Layout fixed(const FixedLayout& layout) {
  return [&layout](TextView line, TextBuffer& out) { return apply_layout(layout, line, out); };
}
const Layout header = fixed(HeaderLayout);
const Layout heading = fixed(HeadingLayout);
const Layout banner = fixed(BannerLayout);
const Layout rank_row = fixed(RankRowLayout);
// The 4 is the indent: the output begins with four spaces before the first colour code. closing_7
// differs only in its indent and its site.
const Layout closing_4 = [](TextView line, TextBuffer& out) {
  return ClosingBlinkLayout(line, 4, site::closing_blink_19, out);
};
const Layout closing_7 = [](TextView line, TextBuffer& out) {
  return ClosingBlinkLayout(line, 7, site::closing_blink_20, out);
};
// The mark starts at 0 for every call and is discarded here, so these cases see only the output
// line.
const Layout record_with = [](TextView line, TextBuffer& out) {
  Position with_mark = 0;
  return RecordWithLayout(line, with_mark, out);
};
// with_mark stands in for the position of the first lower-case w when the line has none. It is
// captured by value, so every case keeps its own. With 0 such a line fails; with 19 the cut falls
// at column 19.
Layout record_with_p(Position with_mark) {
  return [with_mark](TextView line, TextBuffer& out) {
    return RecordWithPLayout(line, with_mark, out);
  };
}
// split counts the characters that take the first colour: 11 puts "Next reset:" in red and the
// rest in white. A split of 0 empties the red piece, and one equal to the line's length empties
// the white piece, but both colour codes are still written.
Layout colon_split(Position split) {
  return [split](TextView line, TextBuffer& out) {
    return ColonSplitLayout(line, split, colour::red, colour::white, site::colon_split_19, out);
  };
}

// Column n, counted from 1, holds the digit n mod 10, so the expected text shows where a cut fell:
// digits(12) is 123456789012. Columns ten apart look alike, so the length of a piece matters as
// well.
std::string digits(int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) text += static_cast<char>('0' + i % 10);
  return text;
}

class LayoutTest : public ::testing::TestWithParam<LayoutCase> {};

// Compares the entire output, so an empty piece must still have written its colour code.
TEST_P(LayoutTest, WritesTheExactBytes) {
  const LayoutCase& c = GetParam();
  EXPECT_BYTES(c.expected, convert_line(c.layout, c.line));
}

// Header, heading, rank row and closing line take their last piece from the line's end. With
// digits(75) the header's earlier pieces end at column 61 and its tail is the last 8 characters,
// columns 68 to 75, so 62 to 67 vanish; with digits(12) the tail is columns 5 to 12 and repeats
// text. The second piece of record_with runs from behind the colon to 6 before the second-last
// space: columns 13 to 24 for colon 12 and space 30. Its tail is the last 7 characters, hence "2
// kills".
INSTANTIATE_TEST_SUITE_P(
    Layouts, LayoutTest,
    ::testing::Values(
        // The title skips its first 8 columns and colours the rest in six pieces.
        LayoutCase{"HeaderOfTheSampleTitle", header,
                   "        Dragonhold Arena Top Ten Heroes   as of Day 4,112  - Season 3",
                   "\x1b[40m\x1b[2J\x1b[8C\x1b[0;1;33mDragonhold Arena\x1b[37m Top Ten Heroes "
                   "\x1b[33m  as of\x1b[35m Day 4,112 \x1b[33m - \x1b[35mSeason 3"},
        LayoutCase{"HeaderOfAnEmptyLine", header, "",
                   "\x1b[40m\x1b[2J\x1b[8C\x1b[0;1;33m\x1b[37m\x1b[33m\x1b[35m\x1b[33m\x1b[35m"},
        LayoutCase{"HeaderDropsTheMiddleOfALongLine", header, digits(75),
                   "\x1b[40m\x1b[2J\x1b[8C\x1b[0;1;33m9012345678901234\x1b[37m5678901234567890"
                   "\x1b[33m1234567\x1b[35m89012345678\x1b[33m901\x1b[35m89012345"},
        LayoutCase{"HeaderOfAShortLineRepeatsInItsTail", header, digits(12),
                   "\x1b[40m\x1b[2J\x1b[8C\x1b[0;1;33m9012\x1b[37m\x1b[33m\x1b[35m\x1b[33m"
                   "\x1b[35m56789012"},
        // A line ending on a piece's first column still gives that piece its one character.
        LayoutCase{"HeaderEndingOnItsFirstColumn", header, digits(9),
                   "\x1b[40m\x1b[2J\x1b[8C\x1b[0;1;33m9\x1b[37m\x1b[33m\x1b[35m\x1b[33m"
                   "\x1b[35m23456789"},
        // The heading and the rows share the cuts before columns 42, 51 and 64.
        LayoutCase{"HeadingOfTheSample", heading,
                   "  #  Hero             Class                Level   Experience      Gold "
                   "Pieces",
                   "\x1b[36m  #  Hero     \x1b[32m        Class              \x1b[31m  Level  "
                   "\x1b[35m Experience  \x1b[34m    Gold Pieces"},
        LayoutCase{"HeadingOfAnEmptyLine", heading, "", "\x1b[36m\x1b[32m\x1b[31m\x1b[35m\x1b[34m"},
        LayoutCase{"HeadingDropsTheMiddleOfALongLine", heading, digits(80),
                   "\x1b[36m12345678901234\x1b[32m567890123456789012345678901\x1b[31m234567890"
                   "\x1b[35m1234567890123\x1b[34m678901234567890"},
        LayoutCase{"BannerIsTheWholeLineInYellow", banner, "----  ----", "\x1b[33m----  ----"},
        LayoutCase{"BannerKeepsEscapesAlreadyInTheLine", banner, "\x1b[1mBold\x1b[0m",
                   "\x1b[33m\x1b[1mBold\x1b[0m"},
        LayoutCase{"BannerOfAnEmptyLine", banner, "", "\x1b[33m"},
        LayoutCase{"RankRowOfTheSample", rank_row,
                   "  1. Grimnar Ironhand Barbarian Warlord       42    1,284,550    98,765",
                   "\x1b[36m  1. Grimnar Ironhand \x1b[32mBarbarian Warlord  \x1b[31m     42  "
                   "\x1b[35m  1,284,550  \x1b[34m  98,765"},
        LayoutCase{"RankRowOf70CharactersWritesColumn63Twice", rank_row, digits(70),
                   "\x1b[36m1234567890123456789012\x1b[32m3456789012345678901\x1b[31m234567890"
                   "\x1b[35m1234567890123\x1b[34m34567890"},
        LayoutCase{"RankRowEndingOnTheFirstColumnOfItsThirdPiece", rank_row, digits(42),
                   "\x1b[36m1234567890123456789012\x1b[32m3456789012345678901\x1b[31m2\x1b[35m"
                   "\x1b[34m56789012"},
        LayoutCase{"RankRowOfAnEmptyLine", rank_row, "",
                   "\x1b[36m\x1b[32m\x1b[31m\x1b[35m\x1b[34m"},
        // The closing line: indent, magenta, blinking white, then both prefixes of the tail.
        LayoutCase{"ClosingLineOf10Characters", closing_4, "Good luck!",
                   "    \x1b[35mGood luck!\x1b[5;37m\x1b[0;1;35m\x1b[35mGood luck!"},
        LayoutCase{"ClosingLineOf61CharactersIndentedBy7", closing_7, digits(61),
                   "       \x1b[35m123456789012345678901234\x1b[5;37m5678901\x1b[0;1;35m\x1b[35m"
                   "234567890123456789012345678901"},
        LayoutCase{"ClosingLineDropsTheMiddleOfALongLine", closing_4, digits(65),
                   "    \x1b[35m123456789012345678901234\x1b[5;37m5678901\x1b[0;1;35m\x1b[35m"
                   "678901234567890123456789012345"},
        LayoutCase{"ClosingLineOfAnEmptyLine", closing_7, "",
                   "       \x1b[35m\x1b[5;37m\x1b[0;1;35m\x1b[35m"},
        // Line 16: colon 12, second-last space 30, last space 33, 40 characters.
        LayoutCase{"RecordWithCutsAroundItsMarkers", record_with,
                   "Top killers: Grimnar Axe with 99 dragons",
                   "\x1b[33mTop killers:\x1b[34m Grimnar Axe\x1b[33m with \x1b[34m99 "
                   "\x1b[33mdragons"},
        LayoutCase{"RecordWithWithoutAColonStartsAtColumn1", record_with,
                   "Grimnar Axe with 99 dragons",
                   "\x1b[33m\x1b[34mGrimnar Axe\x1b[33m with \x1b[34m99 \x1b[33mdragons"},
        LayoutCase{"RecordWithReplacesWhateverStandsBeforeTheSpace", record_with,
                   "Best: Grimnar ~~~~~ 12 kills",
                   "\x1b[33mBest:\x1b[34m Grimnar \x1b[33m with \x1b[34m12 \x1b[33m2 kills"},
        LayoutCase{"RecordWithOfSecondLastSpaceExactly6BehindTheColon", record_with,
                   "A:12345 7 tail", "\x1b[33mA:\x1b[34m\x1b[33m with \x1b[34m7 \x1b[33m 7 tail"},
        // Line 17: colon 10, first "w" 20, first "p" 27, 33 characters.
        LayoutCase{"RecordWithPCutsAroundItsMarkers", record_with_p(0),
                   "Best haul: Vexa No with 9 plunder",
                   "\x1b[32mBest haul:\x1b[36m Vexa No \x1b[32mwith\x1b[36m 9 \x1b[32mplunder"},
        LayoutCase{"RecordWithPWithoutWUsesTheMarkOfLine16", record_with_p(19),
                   "Best haul: Vexa No WITH 9 plunder",
                   "\x1b[32mBest haul:\x1b[36m Vexa No\x1b[32mwith\x1b[36mH 9 \x1b[32mplunder"},
        LayoutCase{"RecordWithPCutsAtAnEarlierLowerCaseW", record_with_p(0),
                   "Hero: Dawn with 4 pelts",
                   "\x1b[32mHero:\x1b[36m Da\x1b[32mwith\x1b[36mith 4 \x1b[32m4 pelts"},
        // The colon split writes the whole line once, split after the position given.
        LayoutCase{"ColonSplitAtTheColon", colon_split(11), "Next reset: 2027-01-01",
                   "\x1b[31mNext reset:\x1b[37m 2027-01-01"},
        LayoutCase{"ColonSplitAtTheEnd", colon_split(6), "Ready:", "\x1b[31mReady:\x1b[37m"},
        LayoutCase{"ColonSplitAtZero", colon_split(0), "No colon here",
                   "\x1b[31m\x1b[37mNo colon here"}),
    testing::CaseName{});

// Gives the failing step as well as the error, since one layout can raise the same error at
// several steps.
struct FailureCase {
  const char* name;
  Layout layout;
  std::string line;
  Raised expected;
};

class LayoutFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(LayoutFailureTest, RaisesAtTheFailingStep) {
  const FailureCase& c = GetParam();
  EXPECT_EQ(testing::raised([&] { return layout_failure(c.layout, c.line); }), c.expected);
}

// A negative piece length is an illegal call. The second piece of record_with has second-last
// space - 6 - colon characters: "A:1234 7 tail" gives 7 - 6 - 2 = -1 and fails at step 2, while
// one character more gives 0 and passes. A space not found counts as 0, so such lines fail there
// too. In record_with_p step 4 takes p - w - 4 characters, which a missing p makes negative. In
// the fourth-segment case three segments fill 32763 bytes, and 7 more would make 32770.
INSTANTIATE_TEST_SUITE_P(
    Layouts, LayoutFailureTest,
    ::testing::Values(
        FailureCase{"RecordWithOfAnEmptyLine", record_with, "",
                    illegal_at(site::step(site::record_with, 0))},
        FailureCase{"RecordWithOfSpacesOnly", record_with, "          ",
                    illegal_at(site::step(site::record_with, 0))},
        FailureCase{"RecordWithOfOneSpace", record_with, "Top: Grimnar",
                    illegal_at(site::step(site::record_with, 2))},
        FailureCase{"RecordWithOfNoSpace", record_with, "Grimnar",
                    illegal_at(site::step(site::record_with, 2))},
        FailureCase{"RecordWithOfSpaceTooCloseToTheColon", record_with, "A:1234 7 tail",
                    illegal_at(site::step(site::record_with, 2))},
        FailureCase{"RecordWithOfSpaceBeforeTheColon", record_with, "A B C:D",
                    illegal_at(site::step(site::record_with, 2))},
        FailureCase{"RecordWithPWithoutP", record_with_p(0), "Best haul: Vexa No with 9 loot",
                    illegal_at(site::step(site::record_with_p, 4))},
        FailureCase{"RecordWithPOfPTooCloseToW", record_with_p(0), "Haul: with",
                    illegal_at(site::step(site::record_with_p, 4))},
        FailureCase{"RecordWithPOfWBeforeTheColon", record_with_p(0), "with: 9 plunder",
                    illegal_at(site::step(site::record_with_p, 2))},
        FailureCase{"RecordWithPWithoutWAndNoMark", record_with_p(0), "Haul: 9 plunder",
                    illegal_at(site::step(site::record_with_p, 2))},
        // A coloured line that would pass 32767 bytes fails at the segment that passes it.
        FailureCase{"BannerPastTheTextBound", banner, std::string(32763, 'x'),
                    illegal_at(site::step(site::banner, 1))},
        FailureCase{"RecordWithPastTheTextBoundAtItsFourthSegment", record_with,
                    std::string(32740, 'y').insert(0, "A:").append(" with 9 dragons"),
                    illegal_at(site::step(site::record_with, 4))},
        FailureCase{"RecordWithPastTheTextBoundAtItsFirstSegment", record_with,
                    std::string(32764, 'x').append(": a"),
                    illegal_at(site::step(site::record_with, 1))},
        FailureCase{"ColonSplitPastTheTextBound", colon_split(1),
                    std::string(32762, 'x').insert(0, ":"),
                    illegal_at(site::step(site::colon_split_19, 2))}),
    testing::CaseName{});

// The banner adds the 5 bytes of its colour code, so 32762 + 5 = 32767 just fits. One more x is
// the case BannerPastTheTextBound.
TEST(Layouts, BannerJustWithinTheTextBound) {
  EXPECT_EQ(convert_line(banner, std::string(32762, 'x')).size(), 32767u);
}

TEST(RecordWithLayout, LeavesTheSecondLastSpaceForLine17) {
  // Starts at a value the layout must overwrite, so the 30 below can only have come from the call.
  Position with_mark = 0;
  TextBuffer out;
  EXPECT_FALSE(RecordWithLayout("Top killers: Grimnar Axe with 99 dragons", with_mark, out));
  // Column 30 is the space between "with" and "99". RecordWithPLayout takes a position of this
  // kind as its fallback mark.
  EXPECT_EQ(with_mark, 30);
}

// Positions count from 1 and 0 means not found, so space_before_last is 0 for a line with a single
// space.
struct ScanCase {
  const char* line;
  Position first_colon, last_colon, last_space, space_before_last;
};

TEST(Scans, FindExactBytes) {
  // In "a:b:c d e" the colons stand at 2 and 4 and the spaces at 6 and 8. Neighbouring spaces
  // count separately, so "two  spaces" gives 5 and 4, and a tab is not a space.
  const ScanCase cases[] = {
      {"", 0, 0, 0, 0},      {"no markers", 0, 0, 3, 0},  {"a:b:c d e", 2, 4, 8, 6},
      {" lead", 0, 0, 1, 0}, {"two  spaces", 0, 0, 5, 4}, {"tab\there", 0, 0, 0, 0},
  };
  for (const ScanCase& c : cases) {
    EXPECT_EQ(first_of(c.line, ':'), c.first_colon) << c.line;
    EXPECT_EQ(last_of(c.line, ':'), c.last_colon) << c.line;
    EXPECT_EQ(last_of(c.line, ' '), c.last_space) << c.line;
    EXPECT_EQ(space_before_last_space(c.line), c.space_before_last) << c.line;
  }
  EXPECT_EQ(first_of("Wipe the pot", 'w'), 0) << "an upper-case W is no marker";

  // Long lines are searched from the end a stretch at a time: markers on either side of every
  // stretch's edge, and one marker before the last.
  for (const int where : {1, 2, 255, 256, 257, 743, 744, 745, 999, 1000}) {
    // The line is rebuilt for each position, so no marker from an earlier round is left among the
    // x's.
    std::string line(1000, 'x');
    line[static_cast<std::size_t>(where - 1)] = ':';
    EXPECT_EQ(last_of(line, ':'), where) << where;
    // With where at 1 this write and the next hit the same column, so one space is left and the
    // result is 0. Otherwise the colon gives way to the last space, and column 1 holds the one
    // before it.
    line[0] = ' ';
    line[static_cast<std::size_t>(where - 1)] = ' ';
    EXPECT_EQ(space_before_last_space(line), where == 1 ? 0 : 1) << where;
  }
  // The match is the p inside "Wipe", at column 3: a marker need not begin a word, and the capital
  // P is passed over.
  EXPECT_EQ(first_of("Wipe the Pot", 'p'), 3);
}

}  // namespace
}  // namespace vortalix
