// Runs that write the bulletin whole, swept over the fake host: every file call of a clean run
// made to fail with every fault, once and from then on, and a termination signal sent during
// every host call. Whatever happens before the rename leaves the old bulletin as it was, or none
// where there was none, and no new file; only a bulletin written in place can hold anything else.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/frame.h"
#include "app/messages.h"
#include "convert/call_sites.h"
#include "support/bytes.h"
#include "support/error_chain.h"
#include "support/fake_host.h"
#include "support/fake_host_test.h"
#include "support/fault_names.h"
#include "support/line_sites.h"
#include "support/reports.h"
#include "support/samples.h"
#include "textio/line_writer.h"

namespace vortalix {
namespace {

using vortalix::testing::PrintTo;

using fake::Call;
using fake::call_name;
using fake::Lasting;
using host::HostFault;

constexpr const char* sheet_name = "score.txt";
constexpr const char* bulletin_name = "score.ans";
const std::string new_file_name(new_file_name_for(bulletin_name).view());
const char* const arguments[] = {"--keep-old"};

std::string old_bulletin_bytes() {
  std::string bytes;
  for (int line = 1; line <= 40; ++line) {
    bytes += "Yesterday's bulletin, line " + std::to_string(line) + ", kept whole\r\n";
  }
  return bytes;
}

// What stands where the bulletin goes, and how the run is to put the new one there.
enum class Way {
  renamed,     // a new file renamed over the old bulletin, or to a name where there was none
  copied,      // a new file, whose rename the folder refuses, copied into the bulletin in place
  held_lines,  // the lines held and written in place at the close
};

struct SweepCase {
  const char* name;
  bool with_old;
  Way way;
  bool other_name = false;       // the old bulletin has another hard link
  bool renames_refused = false;  // an append-only folder
  bool no_locks = false;         // network storage without a lock service
};

const std::vector<SweepCase> sweep_cases = {
    {"Created", false, Way::renamed},
    {"Renamed", true, Way::renamed},
    {"WrittenInPlace", true, Way::held_lines, true},
    {"CopiedWhereTheRenameIsRefused", true, Way::copied, false, true},
    {"MadeAndCopiedWhereTheRenameIsRefused", false, Way::copied, false, true},
    {"WithoutLocks", true, Way::held_lines, false, false, true},
    {"MadeWithoutLocks", false, Way::held_lines, false, false, true},
};

std::optional<std::string> bulletin_before(const SweepCase& c) {
  if (!c.with_old) return std::nullopt;
  return old_bulletin_bytes();
}

std::optional<std::string> bulletin_now() {
  const auto found = fake::host().files.find(bulletin_name);
  if (found == fake::host().files.end()) return std::nullopt;
  return found->second.bytes;
}

void prepare(const SweepCase& c) {
  fake::reset();
  fake::host().files[sheet_name].bytes = testing::example("score.txt");
  if (const std::optional<std::string> old = bulletin_before(c)) {
    fake::host().files[bulletin_name].bytes = *old;
    if (c.other_name) fake::host().files[bulletin_name].links = 2;
  }
  fake::host().renames_refused = c.renames_refused;
  fake::host().no_locks = c.no_locks;
}

int run_keeping_old() {
  return run_program(arguments);
}

// What every run leaves: no handle open, the sheet as it was, and, unless its removal failed, no
// new file.
void expect_tidy_end(bool new_file_may_stay = false) {
  const fake::FakeHost& host = fake::host();
  EXPECT_EQ(host.open_handles(), 0) << "a file handle is left open";
  EXPECT_EQ(host.break_restores, 1);
  EXPECT_EQ(host.files.at(sheet_name).bytes, testing::example("score.txt"));
  if (!new_file_may_stay) {
    EXPECT_EQ(host.files.count(new_file_name), 0U) << "the new file is left behind";
  }
}

std::string report(int number, CallSite site) {
  return testing::report_line(message_for(static_cast<std::uint8_t>(number)), site);
}

// The faults a call can meet: every cause, device failures and other runs at work included.
const std::vector<HostFault> every_fault = {
    HostFault::no_such_file, HostFault::no_such_path, HostFault::unusable_name,
    HostFault::locked,       HostFault::refused,      HostFault::read_only_medium,
    HostFault::no_handles,   HostFault::no_memory,    HostFault::no_space,
    HostFault::device_gone,  HostFault::not_ready,    HostFault::media_error,
    HostFault::write_fault,  HostFault::io_error,     HostFault::no_locks,
    HostFault::exists,       HostFault::replaced,     HostFault::other};

// The faults that leave the bulletin to be written in place rather than renamed.
bool calls_for_writing_in_place(HostFault fault) {
  return fault == HostFault::refused || fault == HostFault::read_only_medium ||
         fault == HostFault::unusable_name || fault == HostFault::no_locks;
}

bool another_at_work(HostFault fault) {
  return fault == HostFault::locked || fault == HostFault::replaced || fault == HostFault::exists;
}

// What a run with that fault must end with.
struct Expected {
  int status;
  std::string console;
  std::optional<std::string> bulletin;  // the old one, none, the new one, or part of it
  bool new_file_may_stay = false;
};

class KeepOldFaultSweep : public testing::FakeHostTestWithParam<SweepCase> {};

TEST_P(KeepOldFaultSweep, EveryCallFailsWithEveryFaultOnceAndFromThenOn) {
  const SweepCase& c = GetParam();
  const std::optional<std::string> old = bulletin_before(c);
  const std::string golden = testing::example("score.ans");
  const std::vector<std::string> sheet_lines = testing::lines_of(testing::example("score.txt"));
  const std::vector<std::string> bulletin_lines = testing::lines_of(golden);

  prepare(c);
  ASSERT_EQ(run_keeping_old(), 0);
  EXPECT_BYTES(golden, bulletin_now().value_or("(none)"));
  expect_tidy_end();
  const std::vector<fake::LoggedCall> calls = fake::host().calls;

  int runs = 0;
  std::map<Call, int> seen;
  // The blocks written into the bulletin itself before the call.
  std::size_t blocks_into_bulletin = 0;
  for (const fake::LoggedCall& call : calls) {
    const int nth = ++seen[call.call];
    const bool on_new_file = call.name == new_file_name;
    for (const Lasting lasting : {Lasting::once, Lasting::from_then_on}) {
      for (const HostFault fault : every_fault) {
        // A bulletin not found on its first opening is the way to a missing one, not a failure.
        if (call.call == Call::open_for_writing && fault == HostFault::no_such_file) continue;
        const int number = testing::number_for(FileOperation::transfer, fault);
        Expected expected{1, "", old};
        const auto fails = [&](FileOperation operation, CallSite site) {
          expected.console = report(testing::number_for(operation, fault), site);
        };
        // The bulletin written in place from the start, as the plain run writes it.
        const Expected completed{0, "", golden};
        switch (call.call) {
          case Call::open_for_reading:
            fails(FileOperation::open_input, site::open_score_sheet);
            break;
          case Call::find_case_variants:
            // A folder that may not be listed is not looked through: none there either way.
            if (fault == HostFault::refused) {
              expected = completed;
            } else {
              fails(FileOperation::open_output, site::open_bulletin);
            }
            break;
          case Call::open_for_writing:
          case Call::standing_of:
            fails(FileOperation::open_output, site::open_bulletin);
            break;
          case Call::hold_place:
            // A folder the run may not open: an old bulletin is written in place.
            if (fault == HostFault::refused && old) {
              expected = completed;
            } else {
              fails(FileOperation::open_output, site::open_bulletin);
            }
            break;
          case Call::read_block: {
            const std::size_t line = testing::line_holding(
                sheet_lines, static_cast<std::size_t>(nth - 1) * testing::block_size);
            fails(FileOperation::transfer, testing::line_sites.at(line - 1).read);
            break;
          }
          case Call::remove_leftover:
            if (fault == HostFault::refused || fault == HostFault::no_locks) {
              expected = completed;
            } else {
              fails(FileOperation::create,
                    another_at_work(fault) ? site::open_bulletin : site::create_new_file);
            }
            break;
          case Call::create_new_file:
            if (!on_new_file) {
              // The missing bulletin, made at the close only where there still is none.
              expected.console =
                  report(testing::number_for(FileOperation::create, fault), site::open_bulletin);
            } else if (calls_for_writing_in_place(fault)) {
              expected = completed;
              // Made at the close in place of the new file, the missing bulletin meets the
              // same fault again.
              if (!old && lasting == Lasting::from_then_on) {
                expected = {
                    1,
                    report(testing::number_for(FileOperation::create, fault), site::open_bulletin),
                    std::nullopt};
              }
            } else {
              fails(FileOperation::create,
                    another_at_work(fault) ? site::open_bulletin : site::create_new_file);
            }
            break;
          case Call::give_standing:
            if (fault == HostFault::refused) {
              expected = completed;  // an owner it cannot give: in place
            } else {
              fails(FileOperation::create, site::create_new_file);
            }
            break;
          case Call::write_block:
          case Call::truncate_file: {
            // Into the new file the blocks go out as the lines come; written in place, all at
            // the close, the first cut just before the first block goes.
            const CallSite site = on_new_file ? testing::step_sending_block(bulletin_lines, nth)
                                              : site::close_bulletin;
            const bool full = call.call == Call::write_block && fault == HostFault::no_space;
            expected.console = report(full ? error::disk_full : number, site);
            if (call.call == Call::write_block && !on_new_file) {
              expected.bulletin = golden.substr(0, blocks_into_bulletin * testing::block_size);
            }
            break;
          }
          case Call::read_block_at: {
            // Each block of the new file is read just before it goes into the bulletin.
            fails(FileOperation::transfer, site::close_bulletin);
            const auto blocks = static_cast<std::size_t>(nth - 1);
            if (blocks > 0 || !old)
              expected.bulletin = golden.substr(0, blocks * testing::block_size);
            break;
          }
          case Call::close_file:
            if (call.name == sheet_name) {
              fails(FileOperation::transfer, site::close_score_sheet);
              // From then on, the exit's close of what the writer holds fails too.
              if (lasting == Lasting::from_then_on) {
                expected.console += report(number, site::close_at_exit);
              }
            } else {
              // The bulletin written in place, or the folder once the bulletin is in it.
              fails(FileOperation::transfer,
                    c.way == Way::renamed ? site::rename_new_file : site::close_bulletin);
              expected.bulletin = golden;
            }
            break;
          case Call::flush_file:
            fails(FileOperation::transfer, site::flush_new_file);
            // The folder's, once the new bulletin is in it.
            if (!on_new_file) expected.bulletin = golden;
            break;
          case Call::put_in_place:
            if (fault == HostFault::refused) {
              expected = completed;
            } else {
              // A holder of the bulletin keeps the rename itself from being made.
              const bool at_opening = another_at_work(fault) && fault != HostFault::locked;
              fails(FileOperation::transfer,
                    at_opening ? site::open_bulletin : site::rename_new_file);
            }
            break;
          case Call::discard_new_file:
            // Its bytes are in the bulletin: one that may not be removed stays for the next run.
            expected = completed;
            expected.new_file_may_stay = true;
            break;
          // Every kind of call has its row, so that a new one cannot slip past the sweep.
          case Call::create_file:
          case Call::write_without_waiting:
          case Call::secure_standard_streams:
          case Call::switch_break_off:
          case Call::defer_termination:
          case Call::prepare_file_services:
          case Call::is_console:
          case Call::write_to_output:
          case Call::write_to_errors:
          case Call::await_key_press:
          case Call::restore_break:
            ADD_FAILURE() << call_name(call.call) << " in the clean run's file calls";
            continue;
        }
        ++runs;
        std::ostringstream what;
        what << c.name << ": " << call_name(call.call) << " #" << nth << " (" << call.name
             << ") fails with " << testing::fault_name(fault)
             << (lasting == Lasting::once ? ", once" : ", and every later call of its kind");
        SCOPED_TRACE(what.str());
        prepare(c);
        fake::host().faults = {{call.call, nth, fault, std::nullopt, lasting}};
        EXPECT_EQ(run_keeping_old(), expected.status);
        EXPECT_BYTES(expected.console, fake::host().console_output);
        EXPECT_EQ(bulletin_now().has_value(), expected.bulletin.has_value());
        if (bulletin_now() && expected.bulletin) {
          EXPECT_BYTES(*expected.bulletin, *bulletin_now());
        }
        expect_tidy_end(expected.new_file_may_stay);
      }
    }
    if (call.call == Call::write_block && !on_new_file) ++blocks_into_bulletin;
  }
  std::printf("[  SWEEP   ] %s: %zu file calls, %d fault runs\n", c.name, calls.size(), runs);
}

INSTANTIATE_TEST_SUITE_P(KeepOld, KeepOldFaultSweep, ::testing::ValuesIn(sweep_cases),
                         testing::CaseName{});

// A termination during any host call, interrupting it where the call waits: the old bulletin
// until the rename, the new one from then on, whole lines of it in place, and the program ended
// by the signal.
class KeepOldTerminationSweep : public testing::FakeHostTestWithParam<SweepCase> {};

TEST_P(KeepOldTerminationSweep, LeavesTheOldBulletinUntilTheRename) {
  const SweepCase& c = GetParam();
  const std::optional<std::string> old = bulletin_before(c);
  const std::string golden = testing::example("score.ans");
  prepare(c);
  ASSERT_EQ(run_keeping_old(), 0);
  const std::vector<Call> sequence = fake::host().sequence;
  std::size_t renamed_at = 0;
  for (std::size_t i = 0; i < sequence.size(); ++i) {
    if (sequence[i] == Call::put_in_place) renamed_at = i + 1;
  }
  ASSERT_EQ(renamed_at != 0, c.way != Way::held_lines);

  for (std::size_t number = 1; number <= sequence.size(); ++number) {
    for (const bool interrupts : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + ": SIGTERM during " + call_name(sequence[number - 1]) +
                   ", call " + std::to_string(number) +
                   (interrupts ? ", interrupting it" : ", noted once it completed"));
      prepare(c);
      fake::host().termination = fake::PlannedTermination{number, interrupts, SIGTERM};
      (void)run_keeping_old();
      EXPECT_EQ(fake::host().ended_by_signal, SIGTERM);
      EXPECT_BYTES("", fake::host().console_output);
      const std::optional<std::string> now = bulletin_now();
      if (c.way == Way::renamed) {
        EXPECT_EQ(now, number < renamed_at ? old : std::optional(golden));
      } else if (now != old) {
        // Written in place: whole lines of the new bulletin.
        const std::string bytes = now.value_or("");
        EXPECT_EQ(golden.compare(0, bytes.size(), bytes), 0);
        EXPECT_TRUE(bytes.empty() || bytes.ends_with("\r\n")) << testing::escaped(bytes);
      }
      expect_tidy_end();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(KeepOld, KeepOldTerminationSweep, ::testing::ValuesIn(sweep_cases),
                         testing::CaseName{});

}  // namespace
}  // namespace vortalix
