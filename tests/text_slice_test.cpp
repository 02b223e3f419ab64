// The text operations at their edges, and the failures of bad arguments.
#include "textio/text_slice.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "convert/call_sites.h"
#include "support/bytes.h"
#include "support/raised.h"

namespace vortalix {
namespace {

using vortalix::testing::PrintTo;

// Any site will do: the failures must name the one the caller gives.
constexpr CallSite here = site::step(site::header, 1);

// The error number an operation raised at the caller's site, or nothing when it gave a result.
template <typename Operation>
std::optional<int> failure_of(Operation operation) {
  // The operation's own value is dropped here; only a raised failure is kept, so a successful call
  // comes back as nullopt.
  const auto failure = testing::raised(operation);
  if (!failure) return std::nullopt;
  // A wrong site is recorded without stopping the function, so the caller can still check the
  // number. Only the offset is compared.
  EXPECT_EQ(failure->offset, here.offset) << "a failure names the caller's site";
  return failure->number;
}

// The value of an operation that must not fail.
template <typename Value>
Value value_of(const Result<Value>& result) {
  // Value-initialised so that a failed operation still returns something defined: the expectation
  // below records the failure but does not stop the test. `into` returns true on failure, hence
  // EXPECT_FALSE.
  Value value{};
  EXPECT_FALSE(result.into(value)) << "the operation failed";
  return value;
}

// One row shape serves all three slices. `start_or_count` is a start counted from 1 for 'm' and a
// byte count for 'l' and 'r'; `length` is read only for 'm', so the other rows pass 0.
struct SliceCase {
  const char* name;
  std::string text;
  char kind;  // 'm'id, 'l'eft or 'r'ight
  int start_or_count;
  int length;
  std::optional<std::string> result;  // nothing when the slice fails with 5
};

Result<TextView> slice(const SliceCase& c) {
  // The cast checks nothing, so the numbers in a row must already fit Position; one outside it
  // would change before the slice saw it.
  const auto first = static_cast<Position>(c.start_or_count);
  switch (c.kind) {
    case 'm':
      return slice_mid(c.text, first, static_cast<Position>(c.length), here);
    case 'l':
      return slice_left(c.text, first, here);
    // Every kind other than 'm' and 'l' lands here, so a mistyped letter in a row would test
    // slice_right.
    default:
      return slice_right(c.text, first, here);
  }
}

class SliceTest : public ::testing::TestWithParam<SliceCase> {};

TEST_P(SliceTest, GivesTheBytesOrFailsWithIllegalFunctionCall) {
  const SliceCase& c = GetParam();
  // This asks whether a result is given, not whether it has text: a row with "" expects success
  // with no bytes, and only nullopt expects a failure.
  if (c.result) {
    EXPECT_BYTES(*c.result, value_of(slice(c)));
  } else {
    EXPECT_EQ(failure_of([&] { return slice(c); }), error::illegal_function_call);
  }
}

// For the five bytes of "ABCDE", start 6 is the first past the end and gives empty text, while
// start 0 fails even with length 0 or empty text. A length of -1 fails at start 9 too, so being
// past the end does not excuse a bad length.
INSTANTIATE_TEST_SUITE_P(Slices, SliceTest,
                         ::testing::Values(
                             // slice_mid
                             SliceCase{"MidInside", "ABCDE", 'm', 2, 3, "BCD"},
                             SliceCase{"MidCutShortAtTheEnd", "ABCDE", 'm', 4, 10, "DE"},
                             SliceCase{"MidJustPastTheEnd", "ABCDE", 'm', 6, 3, ""},
                             SliceCase{"MidFarPastTheEnd", "ABCDE", 'm', 50, 0, ""},
                             SliceCase{"MidLengthZero", "ABCDE", 'm', 2, 0, ""},
                             SliceCase{"MidOfEmptyText", "", 'm', 1, 7, ""},
                             SliceCase{"MidLargestStart", "ABCDE", 'm', 32767, 32767, ""},
                             SliceCase{"MidStartZero", "ABCDE", 'm', 0, 1, std::nullopt},
                             SliceCase{"MidStartZeroOfEmptyText", "", 'm', 0, 1, std::nullopt},
                             SliceCase{"MidStartZeroLengthZero", "ABCDE", 'm', 0, 0, std::nullopt},
                             SliceCase{"MidNegativeLengthPastTheEnd", "ABCDE", 'm', 9, -1,
                                       std::nullopt},
                             SliceCase{"MidNegativeStart", "ABCDE", 'm', -32768, 1, std::nullopt},
                             // slice_left
                             SliceCase{"LeftInside", "ABCDE", 'l', 2, 0, "AB"},
                             SliceCase{"LeftZero", "ABCDE", 'l', 0, 0, ""},
                             SliceCase{"LeftWhole", "ABCDE", 'l', 5, 0, "ABCDE"},
                             SliceCase{"LeftLonger", "ABCDE", 'l', 8, 0, "ABCDE"},
                             SliceCase{"LeftNegative", "ABCDE", 'l', -1, 0, std::nullopt},
                             // slice_right
                             SliceCase{"RightInside", "ABCDE", 'r', 2, 0, "DE"},
                             SliceCase{"RightZero", "ABCDE", 'r', 0, 0, ""},
                             SliceCase{"RightLongerIsNotPadded", "ABCDE", 'r', 8, 0, "ABCDE"},
                             SliceCase{"RightOfEmptyText", "", 'r', 3, 0, ""},
                             SliceCase{"RightNegative", "ABCDE", 'r', -1, 0, std::nullopt}),
                         testing::CaseName{});

TEST(SliceResult, HandsOverItsTextOnlyWithoutAFailure) {
  TextView text = "kept";
  // Start 0 fails, so `into` returns true and must leave the earlier text in place.
  EXPECT_TRUE(slice_mid("ABCDE", 0, 1, here).into(text));
  EXPECT_EQ(text, "kept") << "a failed slice gives no text";
  EXPECT_FALSE(slice_mid("ABCDE", 2, 2, here).into(text));
  EXPECT_EQ(text, "BC");
}

TEST(SliceMid, FromOneIsTheSameAsLeftForEveryCount) {
  const std::string text = "score\x1b\xff line";
  // The text has 12 bytes, so counts 13 to 20 also compare how both functions cut an overlong
  // count.
  for (Position count = 0; count <= 20; ++count) {
    EXPECT_EQ(value_of(slice_mid(text, 1, count, here)), value_of(slice_left(text, count, here)))
        << count;
  }
}

TEST(SliceMid, KeepsEveryByteValue) {
  // The explicit length 7 is needed because the leading zero byte would otherwise end the literal
  // at once.
  const std::string text("\x00\x1b\r\n\x1a\x80\xff", 7);
  // `substr` counts from 0 and slice_mid from 1, so both pick the five bytes from \x1b to \x80.
  EXPECT_BYTES(text.substr(1, 5), value_of(slice_mid(text, 2, 5, here)));
}

// Case, the kind of whitespace and trailing spaces all make a difference; nothing is folded or
// padded.
TEST(TextEquals, ComparesExactBytesAndLengths) {
  EXPECT_TRUE(text_equals("w", "w"));
  EXPECT_FALSE(text_equals("w", "W"));
  EXPECT_FALSE(text_equals(" ", "\t"));
  EXPECT_FALSE(text_equals("score", "score "));
  EXPECT_TRUE(text_equals("", ""));
}

TEST(TextLength, CountsBytes) {
  EXPECT_EQ(text_length(""), 0);
  // Zero bytes count like others, up to 32767, the largest value checked_position accepts.
  EXPECT_EQ(text_length(std::string(32767, '\0')), 32767);
}

// Both limits pass and the next number beyond each raises overflow; 32768 must not wrap round to
// -32768.
TEST(CheckedPosition, AcceptsTheSigned16BitRangeAndOverflowsOutside) {
  EXPECT_EQ(value_of(checked_position(-32768, here)), -32768);
  EXPECT_EQ(value_of(checked_position(32767, here)), 32767);
  EXPECT_EQ(failure_of([] { return checked_position(32768, here); }), error::overflow);
  EXPECT_EQ(failure_of([] { return checked_position(-32769, here); }), error::overflow);
}

}  // namespace
}  // namespace vortalix
