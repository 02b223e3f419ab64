// Every host call of a clean run, made to fail with every fault it can meet, once and from then
// on: the whole program over the fake host, checked against a small model of what it reports and
// leaves behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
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

constexpr const char* bulletin_name = "score.ans";
constexpr CallSite exit_site = site::close_at_exit;

using testing::block_size;
using testing::example;
using testing::first_lines;
using testing::line_holding;
using testing::line_sites;
using testing::lines_of;

std::string report(int number, CallSite site) {
  return testing::report_line(message_for(static_cast<std::uint8_t>(number)), site);
}

using vortalix::testing::fault_name;

// What the failing call was doing, as far as its error number goes.
enum class Service {
  open_score_sheet,
  open_bulletin,
  create_bulletin,
  transfer,
  look_for_score_sheet,  // the folder looked through for the sheet's name in another case
  look_for_bulletin,     // likewise for the bulletin's
};

FileOperation operation_of(Service service) {
  switch (service) {
    case Service::open_score_sheet:
    case Service::look_for_score_sheet:
      return FileOperation::open_input;
    case Service::open_bulletin:
    case Service::look_for_bulletin:
      return FileOperation::open_output;
    case Service::create_bulletin:
      return FileOperation::create;
    case Service::transfer:
      break;
  }
  return FileOperation::transfer;
}

// The faults each service can meet. Device failures read the same whatever the call, so every
// service ends with them. The number each fault is reported as comes from the one table.
std::vector<HostFault> faults_for(Service service) {
  std::vector<HostFault> faults;
  switch (service) {
    case Service::open_score_sheet:
    case Service::look_for_score_sheet:
    case Service::look_for_bulletin:
      faults = {HostFault::no_such_file, HostFault::other,         HostFault::no_handles,
                HostFault::no_space,     HostFault::no_such_path,  HostFault::locked,
                HostFault::refused,      HostFault::unusable_name, HostFault::no_memory};
      break;
    case Service::open_bulletin:
      // A missing file on the first opening is the way to creating it, not a failure. Another
      // run may have put a new bulletin in place of the one held.
      faults = {HostFault::no_such_path,     HostFault::refused,       HostFault::locked,
                HostFault::read_only_medium, HostFault::no_handles,    HostFault::other,
                HostFault::no_space,         HostFault::unusable_name, HostFault::no_memory,
                HostFault::replaced};
      break;
    case Service::create_bulletin:
      faults = {HostFault::no_such_file,  HostFault::no_such_path, HostFault::no_space,
                HostFault::no_handles,    HostFault::refused,      HostFault::other,
                HostFault::unusable_name, HostFault::no_memory,    HostFault::read_only_medium,
                HostFault::locked};
      break;
    case Service::transfer:
      faults = {HostFault::no_space,   HostFault::refused,      HostFault::other,
                HostFault::no_memory,  HostFault::no_such_file, HostFault::no_such_path,
                HostFault::no_handles, HostFault::locked,       HostFault::read_only_medium};
      break;
  }
  faults.insert(faults.end(), {HostFault::device_gone, HostFault::not_ready, HostFault::media_error,
                               HostFault::write_fault, HostFault::io_error});
  return faults;
}

int number_of(Service service, HostFault fault) {
  return testing::number_for(operation_of(service), fault);
}

constexpr CallSite open_score_sheet_site = site::open_score_sheet;
constexpr CallSite open_bulletin_site = site::open_bulletin;
constexpr CallSite close_score_sheet_site = site::close_score_sheet;
constexpr CallSite close_bulletin_site = site::close_bulletin;

// What a call of the clean run did.
enum class Role {
  open_score_sheet,
  look_for_score_sheet,
  open_bulletin,  // the first opening: the old bulletin, or the probe that finds none
  look_for_bulletin,
  create_bulletin,
  close_new_bulletin,  // closing the file just created, before opening it again
  reopen_bulletin,
  read,
  truncate,
  write,
  close_score_sheet,
  close_bulletin,
};

Service service_of(Role role) {
  switch (role) {
    case Role::open_score_sheet:
      return Service::open_score_sheet;
    case Role::look_for_score_sheet:
      return Service::look_for_score_sheet;
    case Role::open_bulletin:
    case Role::reopen_bulletin:
      return Service::open_bulletin;
    case Role::look_for_bulletin:
      return Service::look_for_bulletin;
    case Role::create_bulletin:
      return Service::create_bulletin;
    default:
      return Service::transfer;
  }
}

struct Failure {
  int number;
  CallSite site;
};

// A call of the clean run as the model sees it.
struct Step {
  std::size_t index;  // in the clean run's call log
  Call call;
  int nth;  // among the calls of its kind, from 1
  Role role;
  CallSite site;               // the conversion step making the call; exit_site at the exit
  bool at_exit = false;        // made by the exit's closing, after the clean run's own failure
  std::size_t line = 0;        // read: the line being read
  std::size_t offered = 0;     // write: the bytes of the block
  bool finds_nothing = false;  // an open that finds no file even in the clean run
  bool swept = true;
};

// The facts the model works from.
struct CleanRun {
  std::string sheet_name;  // the sheet's own spelling
  std::vector<fake::LoggedCall> calls;
  std::vector<std::string> sheet_lines;
  std::vector<std::string> bulletin_lines;  // every line handed to the writer
  std::string bulletin;
  std::optional<Failure> failure;  // none when the run completes
};

std::vector<Step> model_steps(const CleanRun& clean) {
  const bool completed = !clean.failure;
  std::vector<Step> steps;
  std::map<Call, int> seen;
  for (std::size_t i = 0; i < clean.calls.size(); ++i) {
    const fake::LoggedCall& logged = clean.calls[i];
    Step step{i, logged.call, ++seen[logged.call], Role::read, {}};
    const auto nth = static_cast<std::size_t>(step.nth);
    switch (logged.call) {
      case Call::open_for_reading:
        step.role = Role::open_score_sheet;
        step.site = open_score_sheet_site;
        // The exact name, when the sheet is spelt otherwise: the way to looking for it.
        step.finds_nothing = logged.name != clean.sheet_name;
        break;
      case Call::find_case_variants:
        step.role = step.index > 0 && clean.calls[i - 1].call == Call::open_for_reading
                        ? Role::look_for_score_sheet
                        : Role::look_for_bulletin;
        step.site =
            step.role == Role::look_for_score_sheet ? open_score_sheet_site : open_bulletin_site;
        break;
      case Call::open_for_writing:
        step.role = step.nth == 1 ? Role::open_bulletin : Role::reopen_bulletin;
        step.site = open_bulletin_site;
        break;
      case Call::create_file:
        step.role = Role::create_bulletin;
        step.site = open_bulletin_site;
        break;
      case Call::read_block:
        // A block is read when the line holding its first byte needs it.
        step.role = Role::read;
        step.line = line_holding(clean.sheet_lines, (nth - 1) * block_size);
        step.site = line_sites.at(step.line - 1).read;
        break;
      case Call::write_block:
        step.role = Role::write;
        step.site = testing::step_sending_block(clean.bulletin_lines, nth);
        // The last block of a run that failed goes out with the exit's close.
        if (!completed && step.site.offset == close_bulletin_site.offset) {
          step.site = exit_site;
          step.at_exit = true;
        }
        step.offered = std::min(block_size, clean.bulletin.size() - (nth - 1) * block_size);
        break;
      case Call::truncate_file:
        // Cut just before the first block goes out, or at the close when none does: the step of
        // the call behind it, filled in below.
        step.role = Role::truncate;
        break;
      case Call::close_file:
        if (logged.name == clean.sheet_name) {
          step.role = Role::close_score_sheet;
          step.site = completed ? close_score_sheet_site : exit_site;
        } else if (i > 0 && clean.calls[i - 1].call == Call::create_file) {
          step.role = Role::close_new_bulletin;
          step.site = open_bulletin_site;
        } else {
          step.role = Role::close_bulletin;
          step.site = completed ? close_bulletin_site : exit_site;
        }
        step.at_exit = !completed && step.site.offset == exit_site.offset;
        break;
      // Every kind of call has its row, so that a new one cannot slip past the sweep.
      case Call::write_without_waiting:
        // Made only once a termination is noted, never in a clean run.
        ADD_FAILURE() << "the clean run wrote without waiting";
        step.swept = false;
        break;
      case Call::hold_place:
      case Call::standing_of:
      case Call::remove_leftover:
      case Call::create_new_file:
      case Call::give_standing:
      case Call::flush_file:
      case Call::read_block_at:
      case Call::put_in_place:
      case Call::discard_new_file:
        // Made only by a run that keeps the old bulletin (keep_old_sweep_test.cpp).
        ADD_FAILURE() << call_name(logged.call) << " made by a run that writes as it goes";
        step.swept = false;
        break;
      case Call::secure_standard_streams:
      case Call::switch_break_off:
      case Call::defer_termination:
      case Call::prepare_file_services:
      case Call::is_console:
      case Call::write_to_output:
      case Call::write_to_errors:
      case Call::await_key_press:
      case Call::restore_break:
        ADD_FAILURE() << call_name(logged.call) << " logged as a file service";
        step.swept = false;
        break;
    }
    steps.push_back(step);
  }
  for (std::size_t i = 0; i + 1 < steps.size(); ++i) {
    if (steps[i].role != Role::truncate) continue;
    steps[i].site = steps[i + 1].site;
    steps[i].at_exit = steps[i + 1].at_exit;
  }
  return steps;
}

// One planned fault of a call: the fault it reports, for a write the bytes it takes, and
// whether the calls of its kind after it fail too.
struct Variant {
  HostFault fault;
  std::optional<std::size_t> taken;
  Lasting lasting;
};

std::vector<Variant> variants_for(const Step& step) {
  std::vector<Variant> variants;
  for (const Lasting lasting : {Lasting::once, Lasting::from_then_on}) {
    for (const HostFault fault : faults_for(service_of(step.role))) {
      // Finding nothing is what that open does anyway.
      if (step.finds_nothing && fault == HostFault::no_such_file) continue;
      variants.push_back({fault, std::nullopt, lasting});
    }
    if (step.call == Call::write_block) {
      // Short writes: none or half of the block taken, with no fault or with one.
      const std::size_t half = step.offered / 2;
      variants.insert(variants.end(), {{HostFault::none, 0, lasting},
                                       {HostFault::none, half, lasting},
                                       {HostFault::no_space, half, lasting},
                                       {HostFault::write_fault, half, lasting}});
    }
  }
  return variants;
}

struct Outcome {
  int status = 1;
  std::string console;
  std::optional<std::string> bulletin;  // none: no bulletin at all
};

// How many more closes the failing run makes at its exit once this close has failed: each fails
// too when the fault lasts. No other kind of call comes again after its own failure: the run
// stops there, and the exit only closes.
std::size_t closes_after(const Step& step) {
  if (step.call != Call::close_file) return 0;
  switch (step.role) {
    case Role::close_new_bulletin:  // the score sheet is still open
    case Role::close_score_sheet:   // the bulletin is still open
      return 1;
    default:
      return 0;
  }
}

Outcome expected_outcome(const CleanRun& clean, const std::optional<std::string>& old,
                         const Step& step, const Variant& variant) {
  Outcome outcome;
  // A folder that may not be listed is not looked through: the exact name's own outcome stands.
  if (variant.fault == HostFault::refused && step.role == Role::look_for_score_sheet) {
    outcome.console = report(53, open_score_sheet_site);
    outcome.bulletin = old;
    return outcome;
  }
  if (variant.fault == HostFault::refused && step.role == Role::look_for_bulletin) {
    // None there under another spelling either way: it is created, and the run goes on.
    outcome.status = clean.failure ? 1 : 0;
    outcome.console = clean.failure ? report(clean.failure->number, clean.failure->site) : "";
    outcome.bulletin = clean.bulletin;
    return outcome;
  }

  // A planned fault without a count takes nothing.
  const std::size_t taken = variant.taken.value_or(0);
  const bool short_write =
      step.call == Call::write_block && taken < step.offered &&
      (variant.fault == HostFault::none || variant.fault == HostFault::no_space);
  const int number = short_write ? 61 : number_of(service_of(step.role), variant.fault);

  // A close at the exit fails after the clean run's own failure is reported.
  outcome.console =
      step.at_exit ? report(clean.failure->number, clean.failure->site) + report(number, exit_site)
                   : report(number, step.site);
  if (variant.lasting == Lasting::from_then_on) {
    for (std::size_t close = closes_after(step); close > 0; --close) {
      outcome.console += report(number_of(Service::transfer, variant.fault), exit_site);
    }
  }

  switch (step.role) {
    case Role::open_score_sheet:
    case Role::look_for_score_sheet:
    case Role::open_bulletin:
    case Role::look_for_bulletin:
    case Role::create_bulletin:
      // Nothing was written or cut yet: the old bulletin, or none, stays as it was.
      outcome.bulletin = old;
      break;
    case Role::close_new_bulletin:
    case Role::reopen_bulletin:
      // The new file was created empty and never written.
      outcome.bulletin = "";
      break;
    case Role::read:
      // Every line handed to the writer before the failing read reaches the file at the exit.
      outcome.bulletin = first_lines(clean.bulletin_lines, step.line - 1);
      break;
    case Role::truncate:
      // The old bulletin is never written over unless it was emptied first.
      outcome.bulletin = old.value_or("");
      break;
    case Role::write:
      // The earlier blocks, and exactly what the host took of this one.
      outcome.bulletin =
          clean.bulletin.substr(0, (static_cast<std::size_t>(step.nth) - 1) * block_size + taken);
      break;
    case Role::close_score_sheet:
    case Role::close_bulletin:
      // Every block was written before the failing close.
      outcome.bulletin = clean.bulletin;
      break;
  }
  return outcome;
}

// A sheet to sweep over: the first lines of the sample, line 19 perhaps replaced by one
// without a colon, which then closes the bulletin.
struct Sheet {
  std::size_t lines;
  bool plain_line_19;
  std::optional<Failure> clean_failure;
};

struct SweepCase {
  const char* name;
  Sheet sheet;
  bool old_bulletin;  // whether a bulletin is there to take over, or must be created
  const char* sheet_name = "score.txt";  // in capitals, the folder is looked through for it
};

std::string old_bulletin_bytes() {
  // Longer than any new bulletin, so that bytes left over from it would show.
  std::string bytes;
  for (int line = 1; line <= 40; ++line) {
    bytes += "Yesterday's bulletin, line " + std::to_string(line) + ", not to be left behind\r\n";
  }
  return bytes;
}

std::string sheet_bytes(const Sheet& sheet) {
  std::vector<std::string> lines = lines_of(example("score.txt"));
  lines.resize(sheet.lines);
  if (sheet.plain_line_19) lines.at(18) = "Next season starts on Day 4,200 - be ready!\r\n";
  return first_lines(lines, lines.size());
}

std::optional<std::string> bulletin_now() {
  const auto found = fake::host().files.find(bulletin_name);
  if (found == fake::host().files.end()) return std::nullopt;
  return found->second.bytes;
}

struct RunResult {
  int status;
  std::vector<fake::LoggedCall> calls;
};

RunResult run_once(const SweepCase& c, const std::string& sheet,
                   const std::optional<std::string>& old, std::vector<fake::PlannedFault> faults) {
  // Each of a test's many runs starts on an empty host of its own.
  fake::reset();
  fake::host().files[c.sheet_name].bytes = sheet;
  if (old) fake::host().files[bulletin_name].bytes = *old;
  fake::host().faults = std::move(faults);
  const int status = run_program();
  return {status, fake::host().calls};
}

// What every run leaves, fault or not: no open handle, the break key restored once, the score
// sheet as it was and no file but the two.
void expect_tidy_end(const SweepCase& c, const std::string& sheet) {
  EXPECT_EQ(fake::host().open_handles(), 0) << "a file handle is left open";
  EXPECT_EQ(fake::host().break_restores, 1);
  EXPECT_FALSE(fake::host().break_is_off);
  EXPECT_EQ(fake::host().key_waits, 0);
  EXPECT_EQ(fake::host().files.at(c.sheet_name).bytes, sheet);
  EXPECT_EQ(fake::host().files.size(), bulletin_now() ? 2U : 1U);
}

class FaultSweep : public testing::FakeHostTestWithParam<SweepCase> {
 public:
  static void TearDownTestSuite() {
    std::printf("[  SWEEP   ] %d fault runs in all\n", total_runs);
  }

 protected:
  static inline int total_runs = 0;
};

TEST_P(FaultSweep, EveryCallFailsWithEveryFaultItCanMeetOnceAndFromThenOn) {
  const SweepCase& c = GetParam();
  const std::string sheet = sheet_bytes(c.sheet);
  const std::optional<std::string> old =
      c.old_bulletin ? std::optional<std::string>(old_bulletin_bytes()) : std::nullopt;
  const std::vector<std::string> golden = lines_of(example("score.ans"));

  // The clean run: the call log and the bulletin the model works from.
  CleanRun clean;
  clean.sheet_name = c.sheet_name;
  const RunResult clean_run = run_once(c, sheet, old, {});
  clean.calls = clean_run.calls;
  clean.sheet_lines = lines_of(sheet);
  clean.failure = c.sheet.clean_failure;
  ASSERT_TRUE(bulletin_now().has_value());
  clean.bulletin = *bulletin_now();
  clean.bulletin_lines = lines_of(clean.bulletin);
  {
    SCOPED_TRACE("the clean run");
    EXPECT_EQ(clean_run.status, clean.failure ? 1 : 0);
    EXPECT_BYTES(clean.failure ? report(clean.failure->number, clean.failure->site) : "",
                 fake::host().console_output);
    expect_tidy_end(c, sheet);
    const std::size_t handed = c.sheet.lines;
    ASSERT_EQ(clean.bulletin_lines.size(), handed);
    EXPECT_EQ(first_lines(clean.bulletin_lines, handed).size(), clean.bulletin.size());
    // A plain line 19 has its own layout; every other line is the sample's.
    const std::size_t like_sample = c.sheet.plain_line_19 ? 18 : handed;
    EXPECT_BYTES(first_lines(golden, like_sample), first_lines(clean.bulletin_lines, like_sample));
  }

  const std::vector<Step> steps = model_steps(clean);
  for (const Step& step : steps) {
    if (step.call == Call::write_block) {
      // The block sizes of the model against those the writer offered.
      EXPECT_EQ(step.offered, clean.calls[step.index].size) << "write_block #" << step.nth;
    }
  }

  int runs = 0;
  for (const Step& step : steps) {
    if (!step.swept) continue;
    for (const Variant& variant : variants_for(step)) {
      ++runs;
      std::ostringstream what;
      what << c.name << ": " << call_name(step.call) << " #" << step.nth << " ("
           << clean.calls[step.index].name << ", call " << step.index + 1 << " of the clean run)"
           << " fails with " << fault_name(variant.fault);
      if (variant.taken) what << ", taking " << *variant.taken << " of " << step.offered;
      what << (variant.lasting == Lasting::once ? ", once" : ", and every later call of its kind");
      SCOPED_TRACE(what.str());

      const RunResult run = run_once(
          c, sheet, old, {{step.call, step.nth, variant.fault, variant.taken, variant.lasting}});
      const Outcome expected = expected_outcome(clean, old, step, variant);

      EXPECT_EQ(run.status, expected.status);
      EXPECT_BYTES(expected.console, fake::host().console_output);
      const std::optional<std::string> bulletin = bulletin_now();
      EXPECT_EQ(bulletin.has_value(), expected.bulletin.has_value())
          << "a bulletin is there when none should be, or the other way round";
      if (bulletin && expected.bulletin) {
        EXPECT_BYTES(*expected.bulletin, *bulletin);
      }
      expect_tidy_end(c, sheet);
      // Up to the planned fault, the run made the clean run's calls.
      if (run.calls.size() <= step.index) {
        ADD_FAILURE() << "the run stopped before the call planned to fail";
        continue;
      }
      EXPECT_TRUE(std::equal(clean.calls.begin(),
                             clean.calls.begin() + static_cast<std::ptrdiff_t>(step.index + 1),
                             run.calls.begin()))
          << "the calls before the fault differ from the clean run's";
    }
  }
  total_runs += runs;
  const auto swept =
      std::count_if(steps.begin(), steps.end(), [](const Step& s) { return s.swept; });
  std::printf("[  SWEEP   ] %s: %zu host calls, %td swept, %d fault runs\n", c.name, steps.size(),
              swept, runs);
  RecordProperty("fault_runs", runs);
}

// The four-line sheet fails reading line 5 while its bulletin is still all in the buffer, so the
// exit's close is the one to cut the old bulletin and write the first block.
const Sheet complete_19{19, true, std::nullopt};
const Sheet complete_20{20, false, std::nullopt};
const Sheet ends_after_4{4, false, Failure{62, site::read_rank_row}};

INSTANTIATE_TEST_SUITE_P(
    Sheets, FaultSweep,
    ::testing::Values(SweepCase{"Complete19Created", complete_19, false},
                      SweepCase{"Complete19TakenOver", complete_19, true},
                      SweepCase{"Complete20Created", complete_20, false},
                      SweepCase{"Complete20TakenOver", complete_20, true},
                      SweepCase{"EndsAfter4Created", ends_after_4, false},
                      SweepCase{"EndsAfter4TakenOver", ends_after_4, true},
                      // The sheet found in another case, the folder looked through for both.
                      SweepCase{"UpperCaseSheetCreated", complete_20, false, "SCORE.TXT"},
                      SweepCase{"UpperCaseSheetEndsAfter4", ends_after_4, false, "SCORE.TXT"}),
    testing::CaseName{});

}  // namespace
}  // namespace vortalix
