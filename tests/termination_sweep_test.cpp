// A termination signal sent during every host call of a clean run, interrupting the call or not:
// the whole program over the fake host, checked against a small model of where a termination
// stops the run and what it leaves behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/frame.h"
#include "convert/call_sites.h"
#include "support/bytes.h"
#include "support/fake_host.h"
#include "support/fake_host_test.h"
#include "support/line_sites.h"
#include "support/reports.h"
#include "support/samples.h"

namespace vortalix {
namespace {

using vortalix::testing::PrintTo;

using fake::Call;

using testing::example;
using testing::first_lines;
using testing::lines_of;

constexpr const char* sheet_name = "score.txt";
constexpr const char* bulletin_name = "score.ans";
using fake::call_name;
using testing::block_size;
using testing::line_holding;
constexpr std::string_view line_end = "\r\n";

const char* signal_name(int signal) {
  return signal == SIGTERM ? "SIGTERM" : signal == SIGHUP ? "SIGHUP" : "another signal";
}

// A failure the clean run reports, before it prompts on an interactive console.
struct Report {
  std::string_view message;
  CallSite site;
};

// What stands where the bulletin is written.
enum class Bulletin {
  none,               // it is created
  old,                // an old bulletin, taken over
  fifo,               // a FIFO, there before the run, empty: its writes wait
  fifo_without_room,  // likewise, but with no room for a write that does not wait
};

struct SweepCase {
  const char* name;
  std::size_t sheet_lines;  // the first lines of the sample
  bool special_sheet;       // a FIFO: its reads wait
  Bulletin bulletin;
  bool interactive;  // standard output and standard input are the console
  std::optional<Report> clean_failure;
};

std::string old_bulletin_bytes() {
  // Longer than the new bulletin, so that bytes left over from it would show.
  std::string bytes;
  for (int line = 1; line <= 40; ++line) {
    bytes += "Yesterday's bulletin, line " + std::to_string(line) + ", to be replaced whole\r\n";
  }
  return bytes;
}

// The bulletin before the run; none when it is to be created.
std::optional<std::string> bulletin_before(const SweepCase& c) {
  switch (c.bulletin) {
    case Bulletin::none:
      return std::nullopt;
    case Bulletin::old:
      return old_bulletin_bytes();
    case Bulletin::fifo:
    case Bulletin::fifo_without_room:
      return std::string();
  }
  return std::nullopt;
}

bool special(Bulletin bulletin) {
  return bulletin == Bulletin::fifo || bulletin == Bulletin::fifo_without_room;
}

std::optional<std::string> bulletin_now() {
  const auto found = fake::host().files.find(bulletin_name);
  if (found == fake::host().files.end()) return std::nullopt;
  return found->second.bytes;
}

// Sets the host up for one run of the case, on an empty host of its own.
void prepare(const SweepCase& c, const std::string& sheet) {
  fake::reset();
  fake::FakeHost& host = fake::host();
  host.files[sheet_name].bytes = sheet;
  host.files[sheet_name].special = c.special_sheet;
  if (const std::optional<std::string> old = bulletin_before(c)) {
    host.files[bulletin_name].bytes = *old;
    host.files[bulletin_name].special = special(c.bulletin);
    host.files[bulletin_name].full = c.bulletin == Bulletin::fifo_without_room;
  }
  host.output_is_console = host.input_is_console = c.interactive;
}

// A call of the clean run as the model sees it.
struct Moment {
  Call call;
  std::string file;  // the file a file service was about
  bool waits;        // whether a termination can interrupt it
  // The sheet line the run has reached when it makes the call: 0 before the first line; on a
  // sheet cut short, the missing line whose read fails.
  std::size_t line;
};

std::vector<Moment> model_moments(const SweepCase& c, const std::vector<Call>& sequence,
                                  const std::vector<fake::LoggedCall>& calls,
                                  const std::vector<std::string>& sheet_lines,
                                  const std::vector<std::string>& bulletin_lines) {
  std::vector<Moment> moments;
  std::size_t file_call = 0;
  std::size_t reads = 0;
  std::size_t writes = 0;
  std::size_t reached = 0;
  for (const Call call : sequence) {
    Moment moment{call, "", false, 0};
    if (fake::is_file_service(call)) moment.file = calls.at(file_call++).name;
    const bool waits_for_file = (c.special_sheet && moment.file == sheet_name) ||
                                (special(c.bulletin) && moment.file == bulletin_name);
    // Every kind of call has its row: a new one must be placed before the sweep runs.
    switch (call) {
      case Call::open_for_reading:
      case Call::open_for_writing:
      case Call::create_file:
      case Call::write_to_output:
      case Call::write_to_errors:
      case Call::await_key_press:
        moment.waits = true;
        break;
      case Call::read_block:
        // A block is read when the line holding its first byte needs it.
        moment.waits = waits_for_file;
        reached = line_holding(sheet_lines, reads++ * block_size);
        break;
      case Call::write_block:
        // Block k goes out when byte k * 512 arrives, so with the line holding that byte; the
        // last block goes out once every line is handed over.
        moment.waits = waits_for_file;
        reached = std::max(reached, line_holding(bulletin_lines, ++writes * block_size));
        break;
      case Call::close_file: {
        // Closing the bulletin just created comes before the first line; the other closes
        // come once every line is read.
        const bool new_bulletin = !moments.empty() && moments.back().call == Call::create_file;
        if (!new_bulletin) reached = std::max(reached, bulletin_lines.size());
        break;
      }
      case Call::truncate_file:
      case Call::find_case_variants:
      case Call::secure_standard_streams:
      case Call::switch_break_off:
      case Call::defer_termination:
      case Call::prepare_file_services:
      case Call::is_console:
      case Call::restore_break:
        break;
      case Call::write_without_waiting:
        // Made only once a termination is noted, never in a clean run.
        ADD_FAILURE() << "the clean run wrote without waiting";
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
        ADD_FAILURE() << call_name(call) << " made by a run that writes as it goes";
        break;
    }
    moment.line = reached;
    moments.push_back(moment);
  }
  // The bulletin is emptied just before its first block goes out, at the line of that block.
  for (std::size_t i = moments.size(); i-- > 1;) {
    if (moments[i - 1].call == Call::truncate_file) moments[i - 1].line = moments[i].line;
  }
  return moments;
}

// Where the first call of that kind stands in the clean run, from 1; 0 when there is none.
std::size_t first_number(const std::vector<Moment>& moments, Call call, std::size_t after = 0) {
  for (std::size_t i = after; i < moments.size(); ++i) {
    if (moments[i].call == call) return i + 1;
  }
  return 0;
}

// What a termination may leave of the bulletin.
enum class Fate {
  untouched,                   // as it was before the run, or absent
  untouched_or_created_empty,  // either, or made empty where there was none
  first_lines,                 // exactly the first lines of the golden bulletin
  // A FIFO without room for the lines held when the signal is noted: its reader has whole
  // blocks of the golden bulletin, what went out before; no write waits for it any more.
  first_blocks,
};

struct Expected {
  Fate fate;
  std::size_t lines;   // for first_lines
  std::size_t blocks;  // for first_blocks
  bool prompt_shown;
  bool report_written;
  bool line_end_after_key;
  int ending_signal;  // 0: the program ends by its status
};

Expected expected_outcome(const std::vector<Moment>& moments, std::size_t number, bool interrupts,
                          int signal, std::size_t handed, bool reports, Bulletin bulletin) {
  // Whether a call that waits completed before the termination was noted: only a call made
  // before it, or the one it came during without interrupting it.
  const auto completed = [&](std::size_t call) {
    return call != 0 && (call < number || (call == number && !interrupts));
  };
  const Moment& at = moments[number - 1];
  Expected expected{};

  // The run goes on to its next look, before the line after the one it has reached, unless a
  // wait for that line's bytes gives up first: the wait the termination interrupts, or any
  // later one, since a wait noted to be given up does not start. A wait to write a block gives
  // up the line being stored, whose start that block holds.
  const auto waits_for_line = [](const Moment& moment) {
    return moment.waits && (moment.call == Call::read_block || moment.call == Call::write_block);
  };
  bool line_lost = at.line > 0 && waits_for_line(at) && interrupts;
  for (std::size_t i = number; i < moments.size() && moments[i].line == at.line; ++i) {
    if (waits_for_line(moments[i])) line_lost = true;
  }
  const std::size_t kept = std::min(line_lost ? at.line - 1 : at.line, handed);
  if (bulletin == Bulletin::fifo_without_room) {
    expected.fate = Fate::first_blocks;
    for (std::size_t i = 0; i < moments.size(); ++i) {
      if (moments[i].call == Call::write_block && completed(i + 1)) ++expected.blocks;
    }
  } else if (kept > 0) {
    // A FIFO's reader gets them too: what was held goes out without waiting.
    expected.fate = Fate::first_lines;
    expected.lines = kept;
  } else {
    // With no line handed over, an old bulletin is left as it was; one the run created stays,
    // empty.
    expected.fate = bulletin == Bulletin::none ? Fate::untouched_or_created_empty : Fate::untouched;
  }

  const std::size_t report_write = reports ? first_number(moments, Call::write_to_output) : 0;
  const std::size_t key_wait = first_number(moments, Call::await_key_press);
  const std::size_t key_line_end =
      key_wait != 0 ? first_number(moments, Call::write_to_output, key_wait) : 0;
  expected.report_written = completed(report_write);
  // The prompt is shown unless the termination was noted before the wait began.
  expected.prompt_shown = key_wait != 0 && number >= key_wait;
  // A hang-up during the wait is spent on ending it, as a key is: the line is ended after it.
  const bool hang_up_at_key = number == key_wait && signal == SIGHUP;
  expected.line_end_after_key =
      key_line_end != 0 && (hang_up_at_key || (number != key_wait && completed(key_line_end)));
  // A hang-up during the key wait ends it as a key would, and the run as a failed one; any
  // other termination, whenever it comes, ends the program by its signal.
  expected.ending_signal = hang_up_at_key ? 0 : signal;
  return expected;
}

// What every run leaves, signal or not: no open handle, the break key restored once, the score
// sheet as it was and no file but the two.
void expect_tidy_end(const std::string& sheet) {
  const fake::FakeHost& host = fake::host();
  EXPECT_EQ(host.open_handles(), 0) << "a file handle is left open";
  EXPECT_EQ(host.break_restores, 1);
  EXPECT_FALSE(host.break_is_off);
  EXPECT_EQ(host.files.at(sheet_name).bytes, sheet);
  EXPECT_EQ(host.files.size(), bulletin_now() ? 2U : 1U) << "a file other than the two is left";
  EXPECT_EQ(host.error_output, "");
}

// How many whole lines of the golden bulletin the bytes are, if they are a run of them.
std::optional<std::size_t> whole_lines_in(const std::vector<std::string>& golden,
                                          std::string_view bytes) {
  std::size_t count = 0;
  for (const std::string& line : golden) {
    if (bytes.empty()) break;
    if (!bytes.starts_with(line)) return std::nullopt;
    bytes.remove_prefix(line.size());
    ++count;
  }
  if (!bytes.empty()) return std::nullopt;
  return count;
}

void expect_bulletin(const Expected& expected, const std::optional<std::string>& before,
                     const std::vector<std::string>& golden) {
  const std::optional<std::string> now = bulletin_now();
  const bool untouched = now == before;
  if (expected.fate == Fate::untouched) {
    EXPECT_TRUE(untouched) << "the bulletin was touched before the run reached it";
    return;
  }
  if (expected.fate == Fate::untouched_or_created_empty) {
    EXPECT_TRUE(untouched || now == "") << "the bulletin is neither absent nor empty";
    return;
  }
  if (expected.fate == Fate::first_blocks) {
    const std::string all = first_lines(golden, golden.size());
    EXPECT_BYTES(all.substr(0, std::min(all.size(), expected.blocks * block_size)),
                 now.value_or("(none)"));
    return;
  }
  if (!now) {
    ADD_FAILURE() << "no bulletin, where " << expected.lines << " lines were to be kept";
    return;
  }
  const std::optional<std::size_t> lines = whole_lines_in(golden, *now);
  if (!lines) {
    const std::size_t tail = std::min<std::size_t>(now->size(), 40);
    ADD_FAILURE() << "the bulletin is not whole lines of the golden one: it holds " << now->size()
                  << " bytes, ending "
                  << testing::escaped(std::string_view(*now).substr(now->size() - tail));
    return;
  }
  EXPECT_EQ(*lines, expected.lines) << "whole lines kept";
}

class TerminationSweep : public testing::FakeHostTestWithParam<SweepCase> {
 public:
  static void TearDownTestSuite() {
    std::printf("[  SWEEP   ] %d termination runs in all\n", total_runs);
  }

 protected:
  static inline int total_runs = 0;
};

TEST_P(TerminationSweep, ATerminationDuringEveryCallEndsTheRunByItsRules) {
  const SweepCase& c = GetParam();
  const std::string sheet = first_lines(example("score.txt"), c.sheet_lines);
  const std::vector<std::string> golden = lines_of(example("score.ans"));
  const std::optional<std::string> before = bulletin_before(c);
  const std::string report =
      c.clean_failure ? testing::report_line(c.clean_failure->message, c.clean_failure->site) : "";
  const std::string prompt(testing::key_prompt);

  // The clean run: the calls the sweep goes over and the bulletin the lines are counted in.
  prepare(c, sheet);
  const int clean_status = run_program();
  const std::vector<Call> sequence = fake::host().sequence;
  const std::vector<fake::LoggedCall> calls = fake::host().calls;
  // One bulletin line for each sheet line read.
  const std::vector<std::string> handed_lines = lines_of(first_lines(golden, c.sheet_lines));
  {
    SCOPED_TRACE(std::string(c.name) + ": the clean run");
    EXPECT_EQ(clean_status, c.clean_failure ? 1 : 0);
    EXPECT_EQ(fake::host().ended_by_signal, 0);
    EXPECT_BYTES(
        c.clean_failure && c.interactive ? report + prompt + std::string(line_end) : report,
        fake::host().console_output);
    ASSERT_TRUE(bulletin_now().has_value());
    EXPECT_BYTES(first_lines(handed_lines, handed_lines.size()), *bulletin_now());
    expect_tidy_end(sheet);
  }
  const std::vector<Moment> moments =
      model_moments(c, sequence, calls, lines_of(sheet), handed_lines);

  int runs = 0;
  for (std::size_t number = 1; number <= moments.size(); ++number) {
    const Moment& at = moments[number - 1];
    for (const bool interrupts : {false, true}) {
      // Only a call that waits can be interrupted.
      if (interrupts && !at.waits) continue;
      for (const int signal : {SIGTERM, SIGHUP}) {
        ++runs;
        std::ostringstream what;
        what << c.name << ": " << signal_name(signal) << " during " << call_name(at.call);
        if (!at.file.empty()) what << " (" << at.file << ")";
        what << ", call " << number << " of " << moments.size() << " of the clean run, "
             << (interrupts ? "interrupting it" : "noted once it completed");
        SCOPED_TRACE(what.str());

        prepare(c, sheet);
        fake::host().termination = fake::PlannedTermination{number, interrupts, signal};
        const int status = run_program();
        const fake::FakeHost& host = fake::host();
        const Expected expected =
            expected_outcome(moments, number, interrupts, signal, handed_lines.size(),
                             c.clean_failure.has_value(), c.bulletin);

        // Up to the one the signal came during, the run made the clean run's calls.
        ASSERT_GE(host.sequence.size(), number) << "the run stopped before the planned call";
        EXPECT_TRUE(std::equal(sequence.begin(),
                               sequence.begin() + static_cast<std::ptrdiff_t>(number),
                               host.sequence.begin()))
            << "the calls up to the signal differ from the clean run's";

        EXPECT_EQ(host.ended_by_signal, expected.ending_signal)
            << "the signal the program ended by (0: by its status)";
        if (expected.ending_signal == 0) {
          EXPECT_EQ(status, 1);
        }
        EXPECT_EQ(host.key_waits, expected.prompt_shown ? 1 : 0);
        EXPECT_BYTES((expected.report_written ? report : "") +
                         (expected.prompt_shown ? prompt : "") +
                         (expected.line_end_after_key ? std::string(line_end) : ""),
                     host.console_output);
        expect_bulletin(expected, before, golden);
        expect_tidy_end(sheet);
      }
    }
  }
  total_runs += runs;
  std::printf("[  SWEEP   ] %s: %zu host calls, %d termination runs\n", c.name, moments.size(),
              runs);
  RecordProperty("termination_runs", runs);
}

// The four-line sheet fails reading line 5, reports, and prompts on the console.
const Report past_end{"Input past end of file", site::read_rank_row};

// Without a prefix, so that every case's name starts with the suite's.
INSTANTIATE_TEST_SUITE_P(
    , TerminationSweep,
    ::testing::Values(
        SweepCase{"Created", 20, false, Bulletin::none, false, std::nullopt},
        SweepCase{"TakenOver", 20, false, Bulletin::old, false, std::nullopt},
        SweepCase{"SpecialSheetCreated", 20, true, Bulletin::none, false, std::nullopt},
        SweepCase{"SpecialSheetTakenOver", 20, true, Bulletin::old, false, std::nullopt},
        SweepCase{"SpecialBulletin", 20, false, Bulletin::fifo, false, std::nullopt},
        SweepCase{"SpecialBulletinWithoutRoom", 20, false, Bulletin::fifo_without_room, false,
                  std::nullopt},
        SweepCase{"SpecialSheetAndBulletin", 20, true, Bulletin::fifo, false, std::nullopt},
        SweepCase{"FailsAtLine5OnTheConsole", 4, false, Bulletin::old, true, past_end}),
    testing::CaseName{});

}  // namespace
}  // namespace vortalix
