// Runs that keep the old bulletin, swept over the fake host: every file call of a clean run made
// to fail with every fault, once and from then on, and a termination signal sent during every
// host call. Whatever happens before the rename leaves the old bulletin as it was, or none where
// there was none, and no replacement; only a bulletin written in place can hold anything else.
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

namespace vortalix {
namespace {

using vortalix::testing::PrintTo;

using fake::Call;
using fake::call_name;
using fake::Lasting;
using host::HostFault;

constexpr const char* sheet_name = "score.txt";
constexpr const char* bulletin_name = "score.ans";
constexpr const char* replacement_name = "vortalix.new";
const char* const arguments[] = {"--keep-old"};

std::string old_bulletin_bytes() {
  std::string bytes;
  for (int line = 1; line <= 40; ++line) {
    bytes += "Yesterday's bulletin, line " + std::to_string(line) + ", kept whole\r\n";
  }
  return bytes;
}

// What stands where the bulletin goes.
enum class Bulletin {
  none,           // none: the replacement is made as the bulletin is opened
  old,            // a regular file with one name: replaced by a rename
  old_with_link,  // a regular file with another name: written in place
};

struct SweepCase {
  const char* name;
  Bulletin bulletin;
};

std::optional<std::string> bulletin_before(const SweepCase& c) {
  if (c.bulletin == Bulletin::none) return std::nullopt;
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
    if (c.bulletin == Bulletin::old_with_link) fake::host().files[bulletin_name].links = 2;
  }
}

int run_keeping_old() {
  return run_program(arguments);
}

// What every run leaves: no handle open, the sheet as it was, and no replacement.
void expect_tidy_end() {
  const fake::FakeHost& host = fake::host();
  EXPECT_EQ(host.open_handles(), 0) << "a file handle is left open";
  EXPECT_EQ(host.break_restores, 1);
  EXPECT_EQ(host.files.at(sheet_name).bytes, testing::example("score.txt"));
  EXPECT_EQ(host.files.count(replacement_name), 0U) << "the replacement is left behind";
}

std::string report(int number, CallSite site) {
  return testing::report_line(message_for(static_cast<std::uint8_t>(number)), site);
}

// The faults a call can meet: every cause, device failures included.
const std::vector<HostFault> every_fault = {
    HostFault::no_such_file, HostFault::no_such_path, HostFault::unusable_name,
    HostFault::locked,       HostFault::refused,      HostFault::read_only_medium,
    HostFault::no_handles,   HostFault::no_memory,    HostFault::no_space,
    HostFault::device_gone,  HostFault::not_ready,    HostFault::media_error,
    HostFault::write_fault,  HostFault::io_error,     HostFault::other};

// What a run with that fault must end with.
struct Expected {
  int status;
  std::string console;
  std::optional<std::string> bulletin;  // the old one, none, the new one, or part of it
};

class KeepOldFaultSweep : public testing::FakeHostTestWithParam<SweepCase> {};

TEST_P(KeepOldFaultSweep, EveryCallFailsWithEveryFaultOnceAndFromThenOn) {
  const SweepCase& c = GetParam();
  const std::optional<std::string> old = bulletin_before(c);
  const std::string golden = testing::example("score.ans");
  const std::vector<std::string> sheet_lines = testing::lines_of(testing::example("score.txt"));

  prepare(c);
  ASSERT_EQ(run_keeping_old(), 0);
  EXPECT_BYTES(golden, bulletin_now().value_or("(none)"));
  expect_tidy_end();
  const std::vector<fake::LoggedCall> calls = fake::host().calls;
  const bool in_place = c.bulletin == Bulletin::old_with_link;

  int runs = 0;
  std::map<Call, int> seen;
  for (std::size_t index = 0; index < calls.size(); ++index) {
    const fake::LoggedCall& call = calls[index];
    const int nth = ++seen[call.call];
    for (const Lasting lasting : {Lasting::once, Lasting::from_then_on}) {
      for (const HostFault fault : every_fault) {
        // A bulletin not found on its first opening is the way to a missing one, not a failure.
        if (call.call == Call::open_for_writing && fault == HostFault::no_such_file) continue;
        Expected expected{1, "", old};
        const auto fails = [&](FileOperation operation, CallSite site) {
          expected.console = report(testing::number_for(operation, fault), site);
        };
        switch (call.call) {
          case Call::open_for_reading:
            fails(FileOperation::open_input, site::open_score_sheet);
            break;
          case Call::find_case_variants:
            // A folder that may not be listed is not looked through: none there either way.
            if (fault == HostFault::refused)
              expected = {0, "", golden};
            else
              fails(FileOperation::open_output, site::open_bulletin);
            break;
          case Call::open_for_writing:
          case Call::place_of:
            fails(FileOperation::open_output, site::open_bulletin);
            break;
          case Call::read_block: {
            const std::size_t line = testing::line_holding(
                sheet_lines, static_cast<std::size_t>(nth - 1) * testing::block_size);
            fails(FileOperation::transfer, testing::line_sites.at(line - 1).read);
            break;
          }
          case Call::close_file:
            // Written in place, the bulletin's own close comes last, every block written.
            if (call.name == bulletin_name) {
              fails(FileOperation::transfer, site::close_bulletin);
              expected.bulletin = golden;
              break;
            }
            // The sheet's; from then on, the old bulletin's close at the exit fails too.
            fails(FileOperation::transfer, site::close_score_sheet);
            if (lasting == Lasting::from_then_on && old) {
              expected.console +=
                  report(testing::number_for(FileOperation::transfer, fault), site::close_at_exit);
            }
            break;
          case Call::standing_of:
          case Call::truncate_file:
            fails(FileOperation::transfer, site::close_bulletin);
            break;
          case Call::open_replacement:
            if (fault == HostFault::refused && old) {
              expected = {0, "", golden};  // a folder the run may not write: in place
            } else {
              fails(FileOperation::create,
                    fault == HostFault::locked ? site::open_bulletin : site::open_replacement);
            }
            break;
          case Call::give_standing:
            if (fault == HostFault::refused && old) {
              expected = {0, "", golden};  // an owner it cannot give: in place
            } else {
              fails(FileOperation::create, site::open_replacement);
            }
            break;
          case Call::write_block:
            expected.console = report(fault == HostFault::no_space
                                          ? error::disk_full
                                          : testing::number_for(FileOperation::transfer, fault),
                                      site::close_bulletin);
            // Written in place, the bulletin holds the blocks that went out, as without the
            // option; a replacement is removed.
            if (in_place) expected.bulletin = golden.substr(0, (nth - 1) * testing::block_size);
            break;
          case Call::flush_file:
            fails(FileOperation::transfer, site::flush_replacement);
            break;
          case Call::put_in_place:
            fails(FileOperation::transfer, site::put_replacement_in_place);
            break;
          // Every kind of call has its row, so that a new one cannot slip past the sweep.
          case Call::create_file:
          case Call::write_without_waiting:
          case Call::discard_replacement:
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
        expect_tidy_end();
      }
    }
  }
  std::printf("[  SWEEP   ] %s: %zu file calls, %d fault runs\n", c.name, calls.size(), runs);
}

INSTANTIATE_TEST_SUITE_P(KeepOld, KeepOldFaultSweep,
                         ::testing::Values(SweepCase{"Created", Bulletin::none},
                                           SweepCase{"Renamed", Bulletin::old},
                                           SweepCase{"WrittenInPlace", Bulletin::old_with_link}),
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
  std::size_t put_in_place = 0;
  for (std::size_t i = 0; i < sequence.size(); ++i) {
    if (sequence[i] == Call::put_in_place) put_in_place = i + 1;
  }
  ASSERT_EQ(put_in_place != 0, c.bulletin != Bulletin::old_with_link);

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
      if (put_in_place != 0) {
        EXPECT_EQ(now, number < put_in_place ? old : std::optional(golden));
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

INSTANTIATE_TEST_SUITE_P(KeepOld, KeepOldTerminationSweep,
                         ::testing::Values(SweepCase{"Created", Bulletin::none},
                                           SweepCase{"Renamed", Bulletin::old},
                                           SweepCase{"WrittenInPlace", Bulletin::old_with_link}),
                         testing::CaseName{});

}  // namespace
}  // namespace vortalix
