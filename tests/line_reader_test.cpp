// How the reader splits bytes into lines, over in-memory files.
#include "textio/line_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "convert/call_sites.h"
#include "support/bytes.h"
#include "support/fake_host.h"
#include "support/fake_host_test.h"
#include "support/raised.h"
#include "textio/open_files.h"

namespace vortalix {
namespace {

using vortalix::testing::PrintTo;

// Any site will do: the failures must name the one the caller gives.
constexpr CallSite here = site::read_line_2;

struct ReadCase {
  const char* name;
  // A std::string rather than a C string, because some cases contain NUL bytes.
  std::string bytes;
  std::vector<std::string> lines;  // every read after these fails with 62
};

// Reads lines until the reader fails; the lines read and the failure's number.
std::pair<std::vector<std::string>, int> read_all(const std::string& bytes) {
  // The fake host is shared with the calling test, which can inspect its call log after this
  // function returns.
  fake::host().files["score.txt"].bytes = bytes;
  OpenFiles open_files;
  LineReader reader(open_files);
  EXPECT_FALSE(reader.open_input("score.txt", here));
  std::vector<std::string> lines;
  // The end of the file is itself a failure, input_past_end, so the loop needs no other exit. A
  // reader that kept succeeding would hang the test.
  for (;;) {
    TextView line;
    if (const Failure failure = reader.read_line(line, here))
      return {lines, failure.error().number};
    // Copies the bytes into an owned string, so the collected lines do not depend on what later
    // reads do to the storage behind the view.
    lines.emplace_back(line);
  }
}

// The reader's own cases, each on an empty fake host.
using LineReaderOverFakeHost = testing::FakeHostTest;

class LineReaderTest : public testing::FakeHostTestWithParam<ReadCase> {};

TEST_P(LineReaderTest, SplitsTheBytesIntoLines) {
  const ReadCase& c = GetParam();
  const auto [lines, failure] = read_all(c.bytes);
  EXPECT_EQ(failure, error::input_past_end);
  // Ends the test on a count mismatch, because the loop below would otherwise index past the end
  // of the shorter list.
  ASSERT_EQ(lines.size(), c.lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i)
    EXPECT_BYTES(c.lines[i], lines[i]) << "line " << i + 1;
}

// Built from a count and a character, since the literal "\0" would convert to an empty
// std::string.
const std::string nul(1, '\0');

// A CR ends a line and takes one LF behind it. A CR straight after an LF inside a line is text, so
// "A\n\r\rB" ends at the second CR; a NUL between LF and CR is dropped but still breaks that
// pairing. The block cases put the CR on byte 512: 511 + 1, or 3 + 508 + 1 behind an earlier line.
// NULs do not count towards the 32767 bytes, yet a file of NULs alone yields one empty line.
// Literals are split after \x1a because a following A or B would join the hex escape.
INSTANTIATE_TEST_SUITE_P(
    ByteSequences, LineReaderTest,
    ::testing::Values(
        ReadCase{"EmptyFile", "", {}},
        ReadCase{"CrLfBetweenLinesNoEndAtTheEnd", "A\r\nB", {"A", "B"}},
        ReadCase{"CrLfAtTheEndMakesNoEmptyLine", "A\r\nB\r\n", {"A", "B"}},
        ReadCase{"LoneCrEndsLines", "A\rB\r", {"A", "B"}},
        ReadCase{"TwoCrsMakeAnEmptyLine", "A\r\rB\r\n", {"A", "", "B"}},
        ReadCase{"LfAfterCrLfBelongsToTheNextLine", "A\r\n\nB\r\n", {"A", "\nB"}},
        ReadCase{"LfOnlyFileIsOneLine", "A\nB\nC\n", {"A\nB\nC\n"}},
        ReadCase{"CrAfterLfIsText", "A\n\rB\r\n", {"A\n\rB"}},
        ReadCase{"CrAfterLfCrEndsTheLine", "A\n\r\rB", {"A\n\r", "B"}},
        ReadCase{
            "NulBetweenLfAndCrLetsTheCrEndTheLine", std::string("A\n") + nul + "\rB", {"A\n", "B"}},
        ReadCase{"CtrlZAfterALineEndsTheFile",
                 "A\r\n\x1a"
                 "B\r\n",
                 {"A"}},
        ReadCase{"CtrlZInsideALineEndsTheFile",
                 "A\x1a"
                 "B\r\n",
                 {"A"}},
        ReadCase{"CtrlZAfterCrEndsTheFile", "A\r\x1a\r\n", {"A"}},
        ReadCase{"CtrlZFirstIsAnEmptyFile",
                 "\x1a"
                 "A\r\n",
                 {}},
        ReadCase{"NulIsDropped", std::string("A") + nul + "B\r\n", {"AB"}},
        ReadCase{"NulOnlyFileIsOneEmptyLine", std::string(3, '\0'), {""}},
        ReadCase{"NulOnlyLineBeforeCtrlZ", nul + "\x1a", {""}},
        ReadCase{"BlanksTabsEscapesAndHighBytesAreKept",
                 "  \tA\x1b[31m\x80\xff \"q\", \r\n",
                 {"  \tA\x1b[31m\x80\xff \"q\", "}},
        ReadCase{"CrLfSplitOverTwoBlocks",
                 std::string(511, 'x') + "\r\nB",
                 {std::string(511, 'x'), "B"}},
        ReadCase{"CrAtTheEndOfABlockBeforeANewLine",
                 std::string(511, 'x') + "\rB",
                 {std::string(511, 'x'), "B"}},
        // The same edges for a line that starts inside the block, where the block is scanned
        // without copying: the CR is the block's last byte and its LF opens the next one.
        ReadCase{"CrLfSplitOverTwoBlocksAfterAnEarlierLine",
                 "A\r\n" + std::string(508, 'x') + "\r\nB",
                 {"A", std::string(508, 'x'), "B"}},
        ReadCase{"CrAtTheEndOfABlockAfterAnEarlierLine",
                 "A\r\n" + std::string(508, 'x') + "\rB",
                 {"A", std::string(508, 'x'), "B"}},
        ReadCase{"Line255", std::string(255, 'a') + "\r\n", {std::string(255, 'a')}},
        ReadCase{"Line256", std::string(256, 'b') + "\r\n", {std::string(256, 'b')}},
        ReadCase{"Line1000", std::string(1000, 'c') + "\r\nD", {std::string(1000, 'c'), "D"}},
        ReadCase{"LongestLine", std::string(32767, 'd') + "\r\n", {std::string(32767, 'd')}},
        ReadCase{"LongestLineWithNulsDropped",
                 std::string(32767, 'e') + std::string(600, '\0'),
                 {std::string(32767, 'e')}}),
    testing::CaseName{});

TEST_F(LineReaderOverFakeHost, FailsWithOutOfStringSpaceAtTheFirstByteTooMany) {
  const auto [lines, failure] = read_all(std::string(32768, 'x') + "\r\n");
  EXPECT_EQ(failure, error::out_of_string_space);
  // No partial line comes back: the 32767 bytes that fit are not handed out.
  EXPECT_TRUE(lines.empty());
}

TEST_F(LineReaderOverFakeHost, StopsReadingAnEndlessLineAtOnce) {
  // 1 MB without a line end: the reader must fail as soon as the line passes the bound, having
  // read only the blocks up to that byte.
  read_all(std::string(1 << 20, 'x'));
  // Reading on to the end of the file would take 2048 blocks, since 1048576 / 512 = 2048.
  EXPECT_EQ(fake::host().count(fake::Call::read_block), 32768 / 512)
      << "the byte too many is the last one of block 64";
}

TEST_F(LineReaderOverFakeHost, ReadsInBlocksOf512AndNotPastTheEnd) {
  read_all(std::string(1100, 'x') + "\r\n");
  // The 1102 bytes fill two blocks and 78 bytes of a third, and the fourth read finds nothing
  // left. The failing read_line that ends read_all adds no fifth. No close_file is expected,
  // because read_all does not close the reader.
  const std::vector<fake::LoggedCall> expected = {
      {fake::Call::open_for_reading, "score.txt", 0}, {fake::Call::read_block, "score.txt", 512},
      {fake::Call::read_block, "score.txt", 512},     {fake::Call::read_block, "score.txt", 512},
      {fake::Call::read_block, "score.txt", 512},
  };
  EXPECT_EQ(fake::host().calls, expected);
}

TEST_F(LineReaderOverFakeHost, DoesNotTouchTheFileOnceAtTheEnd) {
  // read_all calls read_line twice here: the first call returns "A" and the second fails, both
  // served by one block. The bytes behind the Ctrl-Z never become a line.
  read_all(
      "A\x1a"
      "more");
  const int reads = fake::host().count(fake::Call::read_block);
  EXPECT_EQ(reads, 1) << "the Ctrl-Z is the end; no further block is read for later lines";
}

struct OpenCase {
  const char* name;
  host::HostFault fault;
  int expected;
};

class OpenInputTest : public testing::FakeHostTestWithParam<OpenCase> {};

TEST_P(OpenInputTest, ReportsWhyTheScoreSheetCannotBeOpened) {
  fake::host().files["score.txt"].bytes = "A\r\n";
  // The fault strikes the first opening. The file exists and has a line in it, so the error can
  // only come from the planned fault.
  fake::host().faults = {{fake::Call::open_for_reading, 1, GetParam().fault}};
  OpenFiles open_files;
  LineReader reader(open_files);
  EXPECT_EQ(testing::raised([&] { return reader.open_input("score.txt", here); }),
            (testing::Raised{GetParam().expected, here.offset}));
  // A failed opening must not leave the reader registered as the open one.
  EXPECT_EQ(open_files.open_reader(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Faults, OpenInputTest,
                         ::testing::Values(OpenCase{"Missing", host::HostFault::no_such_file, 53},
                                           OpenCase{"MissingDirectory",
                                                    host::HostFault::no_such_path, 76},
                                           OpenCase{"Locked", host::HostFault::locked, 70},
                                           OpenCase{"Refused", host::HostFault::refused, 75},
                                           OpenCase{"NoMemory", host::HostFault::no_memory, 7},
                                           OpenCase{"NoHandles", host::HostFault::no_handles, 67},
                                           OpenCase{"DeviceGone", host::HostFault::device_gone, 68},
                                           OpenCase{"IoError", host::HostFault::io_error, 57},
                                           OpenCase{"Interrupted", host::HostFault::interrupted,
                                                    error::stopped_by_signal}),
                         testing::CaseName{});

TEST_F(LineReaderOverFakeHost, ADirectoryIsRefusedAtOpening) {
  // The flag alone must make the opening fail; the error may not wait until the first read_line.
  fake::host().files["score.txt"].directory = true;
  OpenFiles open_files;
  LineReader reader(open_files);
  EXPECT_EQ(testing::raised_number([&] { return reader.open_input("score.txt", here); }),
            error::path_file_access_error);
}

TEST_F(LineReaderOverFakeHost, AFailingReadReportsAndTheCloseStillReleases) {
  fake::host().files["score.txt"].bytes = std::string(600, 'x') + "\r\n";
  // The first 512 of the 602 bytes hold no line end, so read_line has to ask for a second block,
  // where the first fault waits. The other fault strikes the first close.
  fake::host().faults = {{fake::Call::read_block, 2, host::HostFault::media_error},
                         {fake::Call::close_file, 1, host::HostFault::io_error}};
  OpenFiles open_files;
  LineReader reader(open_files);
  EXPECT_FALSE(reader.open_input("score.txt", here));
  EXPECT_EQ(testing::raised_number([&] {
              TextView line;
              return reader.read_line(line, here);
            }),
            error::disk_media_error);
  EXPECT_EQ(open_files.open_reader(), &reader) << "a failed read leaves the file to the exit";
  // The close reports its own error, yet the reader is unregistered and the handle is gone
  // afterwards, so a failed close leaves nothing to retry.
  EXPECT_EQ(testing::raised_number([&] { return reader.close_input(here); }),
            error::device_io_error);
  EXPECT_EQ(open_files.open_reader(), nullptr);
  EXPECT_EQ(fake::host().open_handles(), 0);
}

// A termination request stops the reader between lines without reading further, and while it
// waits for a block, without handing out the part of the line it has.
TEST_F(LineReaderOverFakeHost, ATerminationRequestStopsItBetweenLinesAndWhileItWaits) {
  // Of these 608 bytes the first block holds both short lines and 506 of the x's, so only the long
  // line needs a second block.
  fake::host().files["score.txt"].bytes = "A\r\nB\r\n" + std::string(600, 'x') + "\r\n";
  OpenFiles open_files;
  LineReader reader(open_files);
  EXPECT_FALSE(reader.open_input("score.txt", here));
  EXPECT_EQ(testing::next_line(reader, here), "A");
  // Planned after the first line, but the 2 counts the block already read, so the next read_block
  // is the one interrupted.
  fake::host().faults = {{fake::Call::read_block, 2, host::HostFault::interrupted}};
  // "B" already lies in the first block, so this read succeeds without meeting the planned fault.
  EXPECT_EQ(testing::next_line(reader, here), "B");
  EXPECT_EQ(testing::raised_number([&] {
              TextView line;
              return reader.read_line(line, here);
            }),
            error::stopped_by_signal);
  EXPECT_EQ(fake::host().count(fake::Call::read_block), 2);
  // The stop lasts: the fault was planned for one read_block, yet the next read_line fails the
  // same way without asking the host again.
  EXPECT_EQ(testing::raised_number([&] {
              TextView line;
              return reader.read_line(line, here);
            }),
            error::stopped_by_signal);
  EXPECT_EQ(fake::host().count(fake::Call::read_block), 2) << "no read once stopping";
  // Closing still works after a stop and reports no failure of its own.
  EXPECT_FALSE(reader.close_input(here));
}

}  // namespace
}  // namespace vortalix
