// Termination signals at the moments a run could lose them, on a real pseudo-terminal: sent by
// strace as the program enters one system call, sent while the terminal's output is
// stopped with Ctrl-S, and a failed run started in the background.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/bytes.h"
#include "support/console_expectations.h"
#include "support/fifo_reader.h"
#include "support/proc.h"
#include "support/program.h"
#include "support/pty_session.h"

namespace vortalix::testing {
namespace {

using vortalix::testing::PrintTo;

// The lines of strace's log up to the first signal it saw, that signal's line last; all of them
// when it saw none.
std::vector<std::string> lines_to_first_signal(const std::string& log) {
  std::vector<std::string> lines;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
    if (line.starts_with("--- ")) break;
  }
  return lines;
}

// What the folder holds when a held run starts.
enum class Layout {
  nothing,                   // no sheet: the run fails and comes to the key prompt
  fifo_sheet_old_bulletin,   // a sheet that comes through a FIFO, and an old bulletin
  sheet_old_bulletin,        // the sample sheet and an old bulletin
  sheet_bulletin_to_a_fifo,  // the sample sheet, the bulletin a FIFO the test reads
};

// A run stopped by strace on entering the nth call of a kind, and sent the signal there before
// the call is made.
struct HoldCase {
  const char* name;
  const char* call;  // as strace names it
  // The file the calls counted are made on; nullptr: any call of the kind, counted from the
  // program's start.
  const char* file;
  int nth;
  Layout layout;
  int signal;
};

class HeldCallTest : public ::testing::TestWithParam<HoldCase> {};

TEST_P(HeldCallTest, TheSignalSentDuringItEndsTheProgram) {
  const HoldCase& c = GetParam();
  if (const std::optional<std::string> why = strace_unusable()) GTEST_SKIP() << *why;
  if (c.file == nullptr && program_is_dynamically_linked()) {
    GTEST_SKIP() << "the loader and the libraries make calls of their own before the program's";
  }
  Folder folder;
  int feed = -1;
  std::optional<FifoReader> reader;
  switch (c.layout) {
    case Layout::nothing:
      break;
    case Layout::fifo_sheet_old_bulletin:
      ASSERT_EQ(::mkfifo(folder.path_of("score.txt").c_str(), 0644), 0) << std::strerror(errno);
      // Held open for writing, so that the program's open goes through and its read waits.
      feed = ::open(folder.path_of("score.txt").c_str(), O_RDWR | O_CLOEXEC);
      ASSERT_GE(feed, 0);
      folder.write("score.ans", "old");
      break;
    case Layout::sheet_old_bulletin:
      folder.write("score.txt", example("score.txt"));
      folder.write("score.ans", "old");
      break;
    case Layout::sheet_bulletin_to_a_fifo:
      folder.write("score.txt", example("score.txt"));
      ASSERT_EQ(::mkfifo(folder.path_of("score.ans").c_str(), 0600), 0) << std::strerror(errno);
      reader.emplace(folder.path_of("score.ans"));
      ASSERT_TRUE(reader->opened()) << std::strerror(errno);
      break;
  }
  // The signal is the kernel's, sent while the tracer has the program stopped at the call's
  // entry: it is pending when the call begins, as one sent by kill() at that moment would be.
  std::vector<std::string> choice = {"-e", std::string("trace=") + c.call, "-e",
                                     std::string("inject=") + c.call +
                                         ":signal=" + std::to_string(c.signal) +
                                         ":when=" + std::to_string(c.nth)};
  // As strace resolves it, or it says so on standard error.
  if (c.file != nullptr) {
    choice.insert(choice.end(), {"-P", std::filesystem::canonical(folder.path_of(c.file))});
  }
  const Folder trace;
  PtyOptions options;
  options.run_under = under_strace(choice, trace.path_of("calls"));
  if (c.layout != Layout::nothing) {
    options.input = Input::null_device;
    options.output = Output::pipe;
  }
  PtySession session(folder, options);

  // The tracer ends as the program does.
  const Ending ending = session.wait_for_exit();
  if (feed >= 0) ::close(feed);
  if (session.error_output().starts_with("strace: ")) {
    GTEST_SKIP() << "strace could not run the program: " << escaped(session.error_output());
  }
  // The log shows the calls counted up to the one entered with the signal, then the signal's
  // arrival, sent by the kernel for strace: at once, or once the program lets it through.
  const std::vector<std::string> seen = lines_to_first_signal(trace.read("calls").value_or(""));
  ASSERT_GT(seen.size(), static_cast<std::size_t>(c.nth))
      << "the program made fewer than " << c.nth << " " << c.call
      << " calls: " << ::testing::PrintToString(seen);
  for (int i = 0; i < c.nth; ++i) {
    EXPECT_TRUE(seen[i].starts_with(std::string(c.call) + "(")) << seen[i];
  }
  EXPECT_TRUE(seen.back().starts_with("--- SIG") &&
              seen.back().find("si_code=SI_KERNEL") != std::string::npos)
      << seen.back();
  EXPECT_EQ(ending, (Ending{Ending::Kind::signalled, c.signal}));
  switch (c.layout) {
    case Layout::nothing:
      ASSERT_TRUE(session.read_terminal_output_to_end());
      // The calls counted are the run's own five and the prompt's first: the report is out, but
      // no prompt, and the terminal was never set for a key.
      EXPECT_BYTES(report, session.terminal_output());
      expect_same_settings(session.settings_at_start(), session.settings());
      break;
    case Layout::fifo_sheet_old_bulletin:
    case Layout::sheet_old_bulletin:
      EXPECT_EQ("", escaped(session.redirected_output()));
      // Stopped before the first line: the old bulletin is kept as it was.
      EXPECT_BYTES("old", folder.read("score.ans").value_or("(none)"));
      break;
    case Layout::sheet_bulletin_to_a_fifo:
      EXPECT_EQ("", escaped(session.redirected_output()));
      // Every line was read before the signal: the reader gets them all, none cut.
      EXPECT_BYTES(example("score.ans"), reader->finish());
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Signals, HeldCallTest,
    ::testing::Values(
        // The five before are the run's: the break key, the two termination signals, the
        // file-size limit and the broken pipe.
        HoldCase{"TermAsThePromptTakesOverTheSignals", "rt_sigaction", nullptr, 6, Layout::nothing,
                 SIGTERM},
        HoldCase{"HangUpAsThePromptTakesOverTheSignals", "rt_sigaction", nullptr, 6,
                 Layout::nothing, SIGHUP},
        HoldCase{"TermAsTheRunStartsToWaitForTheFifo", "ppoll", "score.txt", 1,
                 Layout::fifo_sheet_old_bulletin, SIGTERM},
        HoldCase{"HangUpAsTheRunStartsToWaitForTheFifo", "ppoll", "score.txt", 1,
                 Layout::fifo_sheet_old_bulletin, SIGHUP},
        // Once the bulletin is open, before any line: its lock, then the look at what it is.
        HoldCase{"TermAsTheBulletinIsLocked", "flock", "score.ans", 1, Layout::sheet_old_bulletin,
                 SIGTERM},
        HoldCase{"HangUpAsTheBulletinIsLocked", "flock", "score.ans", 1, Layout::sheet_old_bulletin,
                 SIGHUP},
        HoldCase{"TermAsTheBulletinIsLookedAt", "newfstatat", "score.ans", 1,
                 Layout::sheet_old_bulletin, SIGTERM},
        // The score sheet's close, once every line is read; the last lines are still held.
        HoldCase{"TermAsTheSheetIsClosedBeforeAFifoBulletin", "close", "score.txt", 1,
                 Layout::sheet_bulletin_to_a_fifo, SIGTERM}),
    CaseName{});

// The report's write waits while the terminal's output is stopped with Ctrl-S; a termination
// signal must still end it.
struct StoppedOutputCase {
  const char* name;
  int signal;
};

class StoppedOutputTest : public ::testing::TestWithParam<StoppedOutputCase> {};

TEST_P(StoppedOutputTest, ATerminationSignalEndsTheWaitingReport) {
  Folder folder;
  PtyOptions options;
  options.typed_ahead = "\x13";
  PtySession session(folder, options);
  ASSERT_TRUE((session.settings_at_start().c_iflag & IXON) != 0) << "Ctrl-S stops no output";
  // Blocked in its write to the terminal, or in the poll before it.
  ASSERT_TRUE(settles_waiting_on(session, STDOUT_FILENO))
      << "the report went out although the output was stopped";
  EXPECT_EQ("", escaped(session.terminal_output()));

  ASSERT_EQ(::kill(session.pid(), GetParam().signal), 0);
  EXPECT_EQ(session.wait_for_exit(), (Ending{Ending::Kind::signalled, GetParam().signal}));
  session.type("\x11");
  ASSERT_TRUE(session.read_terminal_output_to_end());
  EXPECT_EQ("", escaped(session.terminal_output())) << "no prompt after the signal";
  expect_same_settings(session.settings_at_start(), session.settings());
}

INSTANTIATE_TEST_SUITE_P(Signals, StoppedOutputTest,
                         ::testing::Values(StoppedOutputCase{"term", SIGTERM},
                                           StoppedOutputCase{"hup", SIGHUP}),
                         CaseName{});

// A failed run started in the background may not set the terminal up for its key: it is
// stopped instead, and the terminal's settings are never changed.
TEST(BackgroundJobTest, IsStoppedAtThePromptWithTheTerminalUnchanged) {
  Folder folder;
  PtyOptions options;
  options.as_job = true;
  options.in_background = true;
  PtySession session(folder, options);
  ASSERT_TRUE(session.read_terminal_output_matching(joined({report, prompt})));
  char state = '?';
  ASSERT_TRUE(eventually([&] {
    state = process_state(session.pid());
    return state == 'T' || !session.running();
  })) << "state '"
      << state << "'";
  ASSERT_EQ('T', state) << ::testing::PrintToString(session.wait_for_exit());
  expect_same_settings(session.settings_at_start(), session.settings());

  // Ended while stopped, it ends by the signal once continued, the terminal still unchanged.
  ASSERT_EQ(::kill(session.pid(), SIGTERM), 0);
  ASSERT_EQ(::kill(session.pid(), SIGCONT), 0);
  EXPECT_EQ(session.wait_for_exit(), (Ending{Ending::Kind::signalled, SIGTERM}));
  ASSERT_TRUE(session.read_terminal_output_to_end());
  EXPECT_BYTES(joined({report, prompt}), session.terminal_output());
  expect_same_settings(session.settings_at_start(), session.settings());
}

}  // namespace
}  // namespace vortalix::testing
