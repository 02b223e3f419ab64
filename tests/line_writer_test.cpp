// The writer's blocks, its emptying of an old bulletin, and what survives each failure.
#include "textio/line_writer.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "convert/call_sites.h"
#include "support/bytes.h"
#include "support/fake_host.h"
#include "support/fake_host_test.h"
#include "support/raised.h"
#include "textio/line_reader.h"
#include "textio/open_files.h"

namespace vortalix {
namespace {

using vortalix::testing::PrintTo;

using fake::Call;
using fake::LoggedCall;
using host::HostFault;

// Any site will do: the failures must name the one the caller gives.
constexpr CallSite here = site::write_line_2;

std::string& bulletin() {
  return fake::host().files["score.ans"].bytes;
}

class LineWriterTest : public testing::FakeHostTest {
 protected:
  OpenFiles open_files;
  LineWriter writer{open_files};
};

TEST_F(LineWriterTest, ABulletinOf512BytesReachesTheFileOnlyAtClose) {
  bulletin() = "old";
  EXPECT_FALSE(writer.open_output("score.ans", here));
  EXPECT_FALSE(writer.write_line(std::string(254, 'a'), here));
  EXPECT_FALSE(writer.write_line(std::string(254, 'b'), here));
  EXPECT_EQ(fake::host().count(Call::write_block), 0);
  EXPECT_EQ(fake::host().count(Call::truncate_file), 0);
  EXPECT_BYTES("old", bulletin()) << "the old bulletin stays until the first block is written";
  EXPECT_FALSE(writer.close(here));
  const std::vector<LoggedCall> expected = {{Call::open_for_writing, "score.ans", 0},
                                            {Call::truncate_file, "score.ans", 0},
                                            {Call::write_block, "score.ans", 512},
                                            {Call::close_file, "score.ans", 0}};
  EXPECT_EQ(fake::host().calls, expected);
}

TEST_F(LineWriterTest, The513thByteWritesTheFirstBlock) {
  EXPECT_FALSE(writer.open_output("score.ans", here));
  EXPECT_FALSE(writer.write_line(std::string(509, 'a'), here));  // 511 bytes stored
  EXPECT_FALSE(writer.write_line("", here));                     // the LF is byte 513
  EXPECT_EQ(fake::host().count(Call::truncate_file), 1);
  ASSERT_EQ(fake::host().count(Call::write_block), 1);
  EXPECT_EQ(fake::host().calls.back(), (LoggedCall{Call::write_block, "score.ans", 512}));
  EXPECT_FALSE(writer.close(here));
  EXPECT_EQ(fake::host().calls[fake::host().calls.size() - 2],
            (LoggedCall{Call::write_block, "score.ans", 1}));
  EXPECT_BYTES(std::string(509, 'a') + "\r\n\r\n", bulletin());
}

TEST_F(LineWriterTest, AMissingBulletinIsCreatedClosedAndOpenedAgain) {
  EXPECT_FALSE(writer.open_output("score.ans", here));
  const std::vector<LoggedCall> expected = {{Call::open_for_writing, "score.ans", 0},
                                            {Call::find_case_variants, "score.ans", 0},
                                            {Call::create_file, "score.ans", 0},
                                            {Call::close_file, "score.ans", 0},
                                            {Call::open_for_writing, "score.ans", 0}};
  EXPECT_EQ(fake::host().calls, expected);
  EXPECT_FALSE(writer.close(here));
  EXPECT_BYTES("", bulletin());
}

// Another run created the bulletin between this one's finding it missing and creating it.
TEST_F(LineWriterTest, ABulletinCreatedMeanwhileIsTakenOver) {
  fake::host().files["score.ans"].bytes = "the other run's";
  fake::host().faults = {{Call::open_for_writing, 1, HostFault::no_such_file}};
  EXPECT_FALSE(writer.open_output("score.ans", here));
  const std::vector<LoggedCall> expected = {{Call::open_for_writing, "score.ans", 0},
                                            {Call::find_case_variants, "score.ans", 0},
                                            {Call::create_file, "score.ans", 0},
                                            {Call::close_file, "score.ans", 0},
                                            {Call::open_for_writing, "score.ans", 0}};
  EXPECT_EQ(fake::host().calls, expected);
  EXPECT_FALSE(writer.write_line("new", here));
  EXPECT_FALSE(writer.close(here));
  EXPECT_BYTES("new\r\n", bulletin());
  EXPECT_EQ(fake::host().open_handles(), 0);
}

TEST_F(LineWriterTest, ATerminationRequestedBeforeOpeningTouchesNothing) {
  fake::host().files["score.ans"].bytes = "old";
  fake::host().termination_signal = 15;
  EXPECT_EQ(testing::raised_number([&] { return writer.open_output("score.ans", here); }),
            error::stopped_by_signal);
  const std::vector<LoggedCall> expected = {{Call::open_for_writing, "score.ans", 0}};
  EXPECT_EQ(fake::host().calls, expected) << "only the open that gave up";
  EXPECT_FALSE(writer.is_open());
  EXPECT_BYTES("old", bulletin());
}

// A device or a FIFO is written as the shell's > would: it has nothing to empty.
TEST_F(LineWriterTest, ASpecialFileIsWrittenWithoutBeingEmptied) {
  fake::host().files["score.ans"].special = true;
  EXPECT_FALSE(writer.open_output("score.ans", here));
  EXPECT_FALSE(writer.write_line(std::string(600, 'x'), here));
  EXPECT_FALSE(writer.close(here));
  EXPECT_EQ(fake::host().count(Call::truncate_file), 0);
  EXPECT_EQ(fake::host().count(Call::write_block), 2);
  EXPECT_BYTES(std::string(600, 'x') + "\r\n", bulletin());
}

TEST_F(LineWriterTest, CloseOnAClosedWriterDoesNothing) {
  EXPECT_FALSE(writer.close(here));
  EXPECT_FALSE(writer.open_output("score.ans", here));
  EXPECT_FALSE(writer.close(here));
  const auto calls = fake::host().calls.size();
  EXPECT_FALSE(writer.close(here));
  EXPECT_EQ(fake::host().calls.size(), calls);
}

TEST_F(LineWriterTest, WritingToAWriterThatIsNotOpenIsBadFileNameOrNumber) {
  EXPECT_EQ(testing::raised_number([&] { return writer.write_line("x", here); }),
            error::bad_file_name_or_number);
  EXPECT_FALSE(writer.open_output("score.ans", here));
  EXPECT_FALSE(writer.close(here));
  EXPECT_EQ(testing::raised_number([&] { return writer.write_line("x", here); }),
            error::bad_file_name_or_number);
}

TEST_F(LineWriterTest, AFileAlreadyOpenIsRefused) {
  fake::host().files["score.ans"].bytes = "A\r\n";
  LineReader reader(open_files);
  EXPECT_FALSE(reader.open_input("score.ans", here));
  EXPECT_EQ(testing::raised_number([&] { return writer.open_output("score.ans", here); }),
            error::file_already_open);
  EXPECT_EQ(fake::host().count(Call::truncate_file), 0);
  EXPECT_EQ(fake::host().open_handles(), 1) << "the refused opening keeps nothing open";
  EXPECT_BYTES("A\r\n", bulletin());
  EXPECT_FALSE(reader.close_input(here));
  EXPECT_FALSE(writer.open_output("score.ans", here));
  LineWriter second(open_files);
  EXPECT_EQ(testing::raised_number([&] { return second.open_output("score.ans", here); }),
            error::file_already_open);
}

TEST_F(LineWriterTest, AReadOnlyBulletinIsRefusedAndLeftAsItWas) {
  fake::host().files["score.ans"].bytes = "old";
  fake::host().files["score.ans"].read_only = true;
  EXPECT_EQ(testing::raised_number([&] { return writer.open_output("score.ans", here); }),
            error::path_file_access_error);
  EXPECT_BYTES("old", bulletin());
  EXPECT_FALSE(writer.is_open());
}

// Lines written over an old bulletin, or none: the file holds exactly the new lines, in as many
// blocks as they fill.
struct WrittenCase {
  const char* name;
  std::optional<std::string> old;  // the bulletin before, if there is one
  std::vector<std::string> lines;
  std::string expected;
  int blocks;  // the blocks written
};

class WrittenLinesTest : public testing::FakeHostTestWithParam<WrittenCase> {};

TEST_P(WrittenLinesTest, LeaveExactlyTheNewLines) {
  const WrittenCase& c = GetParam();
  if (c.old) bulletin() = *c.old;
  OpenFiles open_files;
  LineWriter writer(open_files);
  EXPECT_FALSE(writer.open_output("score.ans", here));
  for (const std::string& line : c.lines) EXPECT_FALSE(writer.write_line(line, here));
  EXPECT_FALSE(writer.close(here));
  EXPECT_BYTES(c.expected, bulletin());
  EXPECT_EQ(fake::host().count(Call::write_block), c.blocks);
  EXPECT_EQ(fake::host().open_handles(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, WrittenLinesTest,
    ::testing::Values(
        WrittenCase{"WritesEachLineWithCrLfAndNothingElse",
                    std::nullopt,
                    {"", "\x1b[31mred\x1a\x80\xff\r\nmid"},
                    "\r\n\x1b[31mred\x1a\x80\xff\r\nmid\r\n",
                    1},
        WrittenCase{"ALongLineIsWrittenWholeWithOneLineEnd",
                    std::nullopt,
                    {std::string(600, 'x')},
                    std::string(600, 'x') + "\r\n",
                    2},
        WrittenCase{"AnOldLongerBulletinKeepsNoByteBehindTheNewLines",
                    std::string(5000, 'o'),
                    {"new"},
                    "new\r\n",
                    1},
        WrittenCase{"OpeningAndClosingWithoutALineLeavesAnEmptyFile", "old bulletin", {}, "", 0}),
    testing::CaseName{});

struct OpenFault {
  const char* name;
  Call call;
  HostFault fault;
  int expected;
};

class OpenOutputFaultTest : public testing::FakeHostTestWithParam<OpenFault> {};

TEST_P(OpenOutputFaultTest, ReportsAndLeavesNothingOpen) {
  fake::host().faults = {{GetParam().call, 1, GetParam().fault}};
  OpenFiles open_files;
  LineWriter writer(open_files);
  EXPECT_EQ(testing::raised_number([&] { return writer.open_output("score.ans", here); }),
            GetParam().expected);
  EXPECT_EQ(open_files.open_writer(), nullptr);
  EXPECT_EQ(fake::host().open_handles(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, OpenOutputFaultTest,
    ::testing::Values(
        OpenFault{"OpenRefused", Call::open_for_writing, HostFault::refused, 75},
        OpenFault{"OpenLocked", Call::open_for_writing, HostFault::locked, 70},
        OpenFault{"OpenWriteProtected", Call::open_for_writing, HostFault::read_only_medium, 70},
        OpenFault{"OpenMissingDirectory", Call::open_for_writing, HostFault::no_such_path, 76},
        OpenFault{"OpenNoHandles", Call::open_for_writing, HostFault::no_handles, 67},
        OpenFault{"OpenOther", Call::open_for_writing, HostFault::other, 57},
        OpenFault{"OpenNoMemory", Call::open_for_writing, HostFault::no_memory, 7},
        OpenFault{"OpenNotReady", Call::open_for_writing, HostFault::not_ready, 71},
        OpenFault{"OpenInterrupted", Call::open_for_writing, HostFault::interrupted,
                  error::stopped_by_signal},
        OpenFault{"CreateDirectoryFull", Call::create_file, HostFault::no_space, 67},
        OpenFault{"CreateRefused", Call::create_file, HostFault::refused, 75},
        OpenFault{"CreateMissingDirectory", Call::create_file, HostFault::no_such_file, 76},
        OpenFault{"CreateOther", Call::create_file, HostFault::other, 75},
        OpenFault{"CreateWriteProtected", Call::create_file, HostFault::read_only_medium, 70},
        OpenFault{"CloseAfterCreateFails", Call::close_file, HostFault::io_error, 57}),
    testing::CaseName{});

TEST_F(LineWriterTest, AShortWriteIsDiskFullAndClosesTheFileAtOnce) {
  fake::host().faults = {{Call::write_block, 2, HostFault::none, 100}};
  EXPECT_FALSE(writer.open_output("score.ans", here));
  std::string stored;
  std::optional<int> failure;
  for (int line = 0; line < 20 && !failure; ++line) {
    const std::string text(98, static_cast<char>('a' + line));
    failure = testing::raised_number([&] { return writer.write_line(text, here); });
    if (!failure) stored += text + "\r\n";
  }
  EXPECT_EQ(failure, error::disk_full);
  EXPECT_FALSE(writer.is_open());
  EXPECT_EQ(open_files.open_writer(), nullptr);
  EXPECT_EQ(fake::host().open_handles(), 0);
  EXPECT_BYTES(stored.substr(0, 512 + 100), bulletin())
      << "the first block and the part of the second the host took";
  EXPECT_FALSE(writer.close(here));
  EXPECT_EQ(fake::host().count(Call::write_block), 2);
}

TEST_F(LineWriterTest, AFailedWriteLosesItsBlockAndTheWriterStaysOpen) {
  fake::host().faults = {{Call::write_block, 1, HostFault::io_error, 0}};
  EXPECT_FALSE(writer.open_output("score.ans", here));
  EXPECT_FALSE(writer.write_line(std::string(510, 'a'), here));
  EXPECT_EQ(testing::raised_number([&] { return writer.write_line("b", here); }),
            error::device_io_error);
  EXPECT_TRUE(writer.is_open());
  EXPECT_FALSE(writer.close(here));
  EXPECT_EQ(fake::host().count(Call::write_block), 1) << "the lost block is not written again";
  EXPECT_EQ(fake::host().open_handles(), 0);
}

TEST_F(LineWriterTest, AFailedTruncationLeavesTheOldBulletinWhole) {
  bulletin() = std::string(2000, 'o');
  fake::host().faults = {{Call::truncate_file, 1, HostFault::refused}};
  EXPECT_FALSE(writer.open_output("score.ans", here));
  EXPECT_EQ(testing::raised_number([&] { return writer.write_line(std::string(600, 'n'), here); }),
            error::path_file_access_error);
  EXPECT_FALSE(writer.close(here));
  EXPECT_BYTES(std::string(2000, 'o'), bulletin())
      << "no new block may land on top of an old bulletin that was never emptied";
}

// One fault that only the close meets, after a line short of a block: the close reports it,
// and the writer and its file are closed all the same.
struct CloseFaultCase {
  const char* name;
  fake::PlannedFault fault;
  std::optional<std::string> old;  // the bulletin before, if there is one
  std::string line;
  int expected;
  std::string bulletin;  // what the file holds afterwards
};

class CloseFaultTest : public testing::FakeHostTestWithParam<CloseFaultCase> {};

TEST_P(CloseFaultTest, IsReportedAndTheWriterIsClosed) {
  const CloseFaultCase& c = GetParam();
  if (c.old) bulletin() = *c.old;
  fake::host().faults = {c.fault};
  OpenFiles open_files;
  LineWriter writer(open_files);
  EXPECT_FALSE(writer.open_output("score.ans", here));
  EXPECT_FALSE(writer.write_line(c.line, here));
  EXPECT_EQ(testing::raised_number([&] { return writer.close(here); }), c.expected);
  EXPECT_FALSE(writer.is_open());
  EXPECT_EQ(open_files.open_writer(), nullptr);
  EXPECT_EQ(fake::host().open_handles(), 0);
  EXPECT_BYTES(c.bulletin, bulletin());
}

INSTANTIATE_TEST_SUITE_P(
    Faults, CloseFaultTest,
    ::testing::Values(CloseFaultCase{"NoSpaceAtCloseIsDiskFull",
                                     {Call::write_block, 1, HostFault::no_space, 0},
                                     std::nullopt,
                                     "line",
                                     error::disk_full,
                                     ""},
                      CloseFaultCase{"AFailedTruncationIsReported",
                                     {Call::truncate_file, 1, HostFault::read_only_medium},
                                     std::nullopt,
                                     "x",
                                     error::permission_denied,
                                     ""},
                      CloseFaultCase{"AFailedCloseIsReportedAndTheWriterIsClosed",
                                     {Call::close_file, 1, HostFault::write_fault},
                                     "",
                                     "x",
                                     error::device_fault,
                                     "x\r\n"}),
    testing::CaseName{});

// A termination noted while the writer holds lines, or none: nothing that was there is lost
// for a bulletin that will never come, and a FIFO's reader gets whole lines when it can.
struct TerminationCase {
  const char* name;
  bool special;                    // a FIFO: its writes wait, and it is not emptied
  bool full;                       // a FIFO with no room for a write that does not wait
  std::vector<std::size_t> lines;  // the sizes of the lines stored, line ends not counted
  std::size_t stored_before;       // how many of them are stored before the termination
  std::size_t kept;                // the whole lines the file holds afterwards
  std::size_t cut = 0;             // the bytes of the next line it holds behind them
};

class TerminationTest : public testing::FakeHostTestWithParam<TerminationCase> {};

TEST_P(TerminationTest, KeepsWhatWasThereOrHandsOverWholeLines) {
  const TerminationCase& c = GetParam();
  const std::string old = c.special ? "" : "yesterday's bulletin\r\n";
  bulletin() = old;
  fake::host().files["score.ans"].special = c.special;
  fake::host().files["score.ans"].full = c.full;
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < c.lines.size(); ++i) {
    lines.push_back(std::string(c.lines[i], static_cast<char>('a' + i)) + "\r\n");
  }
  OpenFiles open_files;
  LineWriter writer(open_files);
  ASSERT_FALSE(writer.open_output("score.ans", here));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i == c.stored_before) fake::host().termination_signal = SIGTERM;
    const std::string_view text = std::string_view(lines[i]).substr(0, c.lines[i]);
    if (writer.write_line(text, here)) break;
  }
  if (c.stored_before == lines.size()) fake::host().termination_signal = SIGTERM;
  const Failure closed = writer.close(here);
  if (closed) {
    EXPECT_EQ(closed.error().number, error::stopped_by_signal);
  }
  EXPECT_FALSE(writer.is_open());
  EXPECT_EQ(fake::host().open_handles(), 0);

  std::string expected;
  for (std::size_t i = 0; i < c.kept; ++i) expected += lines[i];
  if (c.cut > 0) expected += lines.at(c.kept).substr(0, c.cut);
  EXPECT_BYTES(c.kept == 0 && c.cut == 0 ? old : expected, bulletin());
  if (c.kept == 0) {
    EXPECT_EQ(fake::host().count(Call::truncate_file), 0) << "the old bulletin was emptied";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Signals, TerminationTest,
    ::testing::Values(
        TerminationCase{"NoLineLeavesTheOldBulletin", false, false, {}, 0, 0},
        TerminationCase{"HeldLinesAreWrittenAtTheClose", false, false, {100, 200}, 2, 2},
        TerminationCase{"AFifoGetsTheHeldLinesWithoutWaiting", true, false, {100, 200}, 2, 2},
        // The block that would go out holds the start of the second line: only the first
        // line, whole, follows.
        TerminationCase{
            "AFifoGetsTheLinesBeforeTheOneWhoseBlockGaveUp", true, false, {300, 400}, 1, 1},
        // The line held completes the one whose start went out in the last block.
        TerminationCase{
            "AFifoGetsTheRestOfALineBegunInABlockGoneOut", true, false, {300, 400, 100}, 3, 3},
        TerminationCase{"AFullFifoGetsNothingMore", true, true, {100, 200}, 2, 0},
        TerminationCase{
            "AFullFifoKeepsTheBlockGoneOut", true, true, {300, 400, 100}, 3, 1, 512 - 302}),
    testing::CaseName{});

// A termination that interrupts the second block of a line longer than a block, the first having
// gone out: a regular file is cut back to the line before, a FIFO with room gets the rest of the
// line, and a full FIFO nothing more.
struct LongLineCase {
  const char* name;
  bool special;
  bool full;
  std::size_t whole_lines;  // of the three, the file holds these whole
  std::size_t cut;          // and this many bytes of the next
};

class LongLineTerminationTest : public testing::FakeHostTestWithParam<LongLineCase> {};

TEST_P(LongLineTerminationTest, EndsWithAWholeLineWhereItCan) {
  const LongLineCase& c = GetParam();
  const std::vector<std::string> lines = {std::string(100, 'a'), std::string(1500, 'b'),
                                          std::string(50, 'c')};
  // Writes the three lines on an empty host set up by plan; the first failure, or the close's.
  const auto run = [&](const std::function<void()>& plan) {
    fake::reset();
    bulletin() = c.special ? "" : "yesterday's bulletin\r\n";
    fake::host().files["score.ans"].special = c.special;
    fake::host().files["score.ans"].full = c.full;
    plan();
    OpenFiles open_files;
    LineWriter writer(open_files);
    EXPECT_FALSE(writer.open_output("score.ans", here));
    Failure failed;
    for (const std::string& line : lines) {
      if ((failed = writer.write_line(line, here))) break;
    }
    const Failure closed = writer.close(here);
    EXPECT_EQ(fake::host().open_handles(), 0);
    return failed ? failed : closed;
  };
  ASSERT_FALSE(run([] {}));
  // Where the second block's write stands among all the calls of a clean run.
  std::size_t at = 0;
  for (std::size_t i = 0, blocks = 0; i < fake::host().sequence.size(); ++i) {
    if (fake::host().sequence[i] == Call::write_block && ++blocks == 2) at = i + 1;
  }
  ASSERT_NE(at, 0U);
  // A FIFO's write waits, and the termination ends the wait; a regular file's write is given
  // up only where the storage lets a signal interrupt it, as planned here.
  const Failure stopped = run([&] {
    if (c.special) {
      fake::host().termination = {{at, true, SIGTERM}};
    } else {
      fake::host().faults = {{Call::write_block, 2, HostFault::interrupted, 0}};
    }
  });
  ASSERT_TRUE(stopped);
  EXPECT_EQ(stopped.error().number, error::stopped_by_signal);
  std::string expected;
  for (std::size_t i = 0; i < c.whole_lines; ++i) expected += lines[i] + "\r\n";
  if (c.cut > 0) expected += (lines.at(c.whole_lines) + "\r\n").substr(0, c.cut);
  EXPECT_BYTES(expected, bulletin());
}

INSTANTIATE_TEST_SUITE_P(
    Signals, LongLineTerminationTest,
    ::testing::Values(LongLineCase{"ARegularFileIsCutBackToTheLineBefore", false, false, 1, 0},
                      LongLineCase{"AFifoGetsTheRestOfTheLine", true, false, 2, 0},
                      LongLineCase{"AFullFifoGetsNothingMore", true, true, 1, 512 - 102}),
    testing::CaseName{});

}  // namespace
}  // namespace vortalix
