// Signals sent to the built program while it waits for the key after a failed run, on a real
// pseudo-terminal: whatever ends or stops it there first puts the terminal back as it was found.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>
#include <termios.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>

#include "support/bytes.h"
#include "support/console_expectations.h"
#include "support/proc.h"
#include "support/program.h"
#include "support/pty_session.h"

namespace vortalix::testing {
namespace {

using vortalix::testing::PrintTo;

::testing::AssertionResult sent(PtySession& session, int signal) {
  if (::kill(session.pid(), signal) == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "kill(" << session.pid() << ", " << ::strsignal(signal)
                                       << "): " << std::strerror(errno);
}

// Waits until the program has taken the terminal out of line mode for the key: from then on it
// is pausing after the prompt, or already reading the key.
::testing::AssertionResult comes_to_pause(PtySession& session) {
  if (::testing::AssertionResult read =
          session.read_terminal_output_matching(joined({report, prompt}));
      !read) {
    return read;
  }
  if (!eventually([&] { return !line_editing(session.settings()) || !session.running(); }) ||
      !session.running()) {
    return ::testing::AssertionFailure() << "the program never took the terminal for a key";
  }
  return ::testing::AssertionSuccess();
}

// A signal that, sent at the prompt, ends the program by itself.
struct EndingSignalCase {
  const char* name;
  int signal;
};

// When the signal comes, and how the program was started.
struct MomentCase {
  const char* name;
  bool while_reading;  // once the program reads the key, or already during the pause
  bool as_job;
};

class PromptEndingSignalTest
    : public ::testing::TestWithParam<std::tuple<EndingSignalCase, MomentCase>> {};

TEST_P(PromptEndingSignalTest, RestoresTheTerminalAndEndsByTheSignal) {
  const auto& [ending, moment] = GetParam();
  Folder folder;
  PtyOptions options;
  options.as_job = moment.as_job;
  PtySession session(folder, options);
  if (moment.while_reading) {
    ASSERT_TRUE(comes_to_await_key(session));
  } else {
    ASSERT_TRUE(comes_to_pause(session));
  }

  ASSERT_TRUE(sent(session, ending.signal));
  EXPECT_EQ(session.wait_for_exit(), (Ending{Ending::Kind::signalled, ending.signal}));
  ASSERT_TRUE(session.read_terminal_output_to_end());
  // Ended by the signal, not by a key: no line end after the prompt.
  EXPECT_BYTES(joined({report, prompt}), session.terminal_output());
  EXPECT_FALSE(folder.read("score.ans").has_value());
  EXPECT_EQ("", escaped(session.error_output()));
  // Nobody puts the settings back after the program: it must have done so before it ended.
  expect_same_settings(session.settings_at_start(), session.settings());
}

INSTANTIATE_TEST_SUITE_P(
    Signals, PromptEndingSignalTest,
    ::testing::Combine(
        ::testing::Values(EndingSignalCase{"term", SIGTERM}, EndingSignalCase{"quit", SIGQUIT},
                          EndingSignalCase{"alrm", SIGALRM}, EndingSignalCase{"usr1", SIGUSR1},
                          EndingSignalCase{"usr2", SIGUSR2},
                          // Ignored for the reports, but a sent one still counts.
                          EndingSignalCase{"pipe", SIGPIPE}, EndingSignalCase{"pwr", SIGPWR},
                          EndingSignalCase{"vtalrm", SIGVTALRM}, EndingSignalCase{"prof", SIGPROF},
                          EndingSignalCase{"io", SIGIO}, EndingSignalCase{"xcpu", SIGXCPU},
                          EndingSignalCase{"realtime", SIGRTMIN + 3},
                          // Faults are raised again once the terminal is back,
                          // so that their core dump is still written.
                          EndingSignalCase{"segv", SIGSEGV}, EndingSignalCase{"abrt", SIGABRT}),
        ::testing::Values(MomentCase{"during_the_pause", false, false},
                          MomentCase{"while_reading_the_key", true, false},
                          MomentCase{"while_reading_the_key_as_a_job", true, true})),
    [](const ::testing::TestParamInfo<std::tuple<EndingSignalCase, MomentCase>>& test) {
      return std::string(std::get<0>(test.param).name) + "_" + std::get<1>(test.param).name;
    });

// A hang-up signal while the terminal is still there ends the wait as the line dropping does:
// as a failed run, with the terminal put back and the line ended.
TEST(PromptSignalTest, HangUpSignalEndsTheWaitWithStatusOne) {
  Folder folder;
  PtySession session(folder);
  ASSERT_TRUE(comes_to_await_key(session));

  ASSERT_TRUE(sent(session, SIGHUP));
  expect_ended_after_key(session, folder);
  expect_same_settings(session.settings_at_start(), session.settings());
}

// Sends the stop signal and waits until the program is stopped.
::testing::AssertionResult stops_on(PtySession& session, int stop) {
  if (::testing::AssertionResult was_sent = sent(session, stop); !was_sent) return was_sent;
  char state = '?';
  eventually([&] {
    state = process_state(session.pid());
    return state == 'T' || !session.running();
  });
  if (state == 'T') return ::testing::AssertionSuccess();
  if (!session.running()) {
    return ::testing::AssertionFailure() << "the program ended instead of stopping: "
                                         << ::testing::PrintToString(session.wait_for_exit());
  }
  return ::testing::AssertionFailure()
         << "the program never stopped; its state is '" << state << "'";
}

// Continues the stopped program and waits until it reads the key again, then checks that the
// terminal is set for one key.
::testing::AssertionResult goes_on_to_read_one_key(PtySession& session) {
  if (::testing::AssertionResult was_sent = sent(session, SIGCONT); !was_sent) return was_sent;
  if (::testing::AssertionResult waits = keeps_awaiting_key(session); !waits) {
    return waits << " once continued; state '" << process_state(session.pid()) << "'";
  }
  const termios continued = session.settings();
  if (line_editing(continued) || echoing(continued)) {
    return ::testing::AssertionFailure()
           << "once continued, the program reads the key with line editing "
           << line_editing(continued) << ", echo " << echoing(continued);
  }
  return ::testing::AssertionSuccess();
}

// A signal that stops the program at the prompt, as the suspend key would in line mode.
struct StopSignalCase {
  const char* name;
  int signal;
};

class PromptStopSignalTest : public ::testing::TestWithParam<StopSignalCase> {};

TEST_P(PromptStopSignalTest, StopsWithTheTerminalRestoredAndAwaitsTheKeyAgainOnceContinued) {
  const int stop = GetParam().signal;
  Folder folder;
  PtyOptions options;
  // A job of an interactive shell: a process group not orphaned, which the stop signals stop.
  options.as_job = true;
  PtySession session(folder, options);
  const termios& at_start = session.settings_at_start();
  ASSERT_TRUE(line_editing(at_start) && echoing(at_start)) << "the terminal starts in line mode";
  ASSERT_TRUE(comes_to_await_key(session));

  ASSERT_TRUE(stops_on(session, stop));
  // Read while it is stopped: the shell gets the terminal as it was before the program.
  const termios while_stopped = session.settings();
  ASSERT_EQ('T', process_state(session.pid())) << "the program went on by itself";
  expect_same_settings(at_start, while_stopped);

  ASSERT_TRUE(goes_on_to_read_one_key(session));
  EXPECT_BYTES(joined({report, prompt}), session.terminal_output());

  session.type("x");
  expect_ended_after_key(session, folder);
  expect_same_settings(at_start, session.settings());
  EXPECT_EQ("", escaped(session.unread_input()));
}

INSTANTIATE_TEST_SUITE_P(Signals, PromptStopSignalTest,
                         ::testing::Values(StopSignalCase{"tstp", SIGTSTP},
                                           StopSignalCase{"ttin", SIGTTIN},
                                           StopSignalCase{"ttou", SIGTTOU}),
                         CaseName{});

// A stop no program can catch, at the prompt. Whoever has the terminal while the program is
// stopped may set it back to line mode, as a shell does for the job it waits for; once
// continued, the program sets it up for one key again.
struct UncaughtStopCase {
  const char* name;
  bool while_reading;     // once the program reads the key, or already during the pause
  bool shell_sets_lines;  // the terminal is set back to line mode while it is stopped
};

class PromptUncaughtStopTest : public ::testing::TestWithParam<UncaughtStopCase> {};

TEST_P(PromptUncaughtStopTest, OneKeyStillEndsTheWaitOnceContinued) {
  const UncaughtStopCase& row = GetParam();
  Folder folder;
  PtySession session(folder);
  const termios& at_start = session.settings_at_start();
  ASSERT_TRUE(line_editing(at_start) && echoing(at_start)) << "the terminal starts in line mode";
  if (row.while_reading) {
    ASSERT_TRUE(comes_to_await_key(session));
  } else {
    ASSERT_TRUE(comes_to_pause(session));
  }

  ASSERT_TRUE(stops_on(session, SIGSTOP));
  if (row.shell_sets_lines) session.set_settings(at_start);

  ASSERT_TRUE(goes_on_to_read_one_key(session));

  // One key, no Enter: the terminal reads it as it is pressed.
  session.type("x");
  expect_ended_after_key(session, folder);
  expect_same_settings(at_start, session.settings());
  EXPECT_EQ("", escaped(session.unread_input()));
}

INSTANTIATE_TEST_SUITE_P(
    Signals, PromptUncaughtStopTest,
    ::testing::Values(UncaughtStopCase{"WhileReadingTheShellSettingLineMode", true, true},
                      UncaughtStopCase{"WhileReadingTheTerminalLeftAlone", true, false},
                      UncaughtStopCase{"DuringThePauseTheShellSettingLineMode", false, true}),
    CaseName{});

// A signal that is ignored at the prompt: sent there it changes nothing, and the key is still
// awaited. The interrupt signal, which the program ignores itself for the whole run, and any
// signal it was started to ignore, the broken pipe that the run ignores for its own reports
// included.
struct IgnoredCase {
  const char* name;
  int signal;
  bool ignored_at_start;  // else at its default action
};

class PromptIgnoredSignalTest : public ::testing::TestWithParam<IgnoredCase> {};

TEST_P(PromptIgnoredSignalTest, ChangesNothingAtThePrompt) {
  const IgnoredCase& row = GetParam();
  Folder folder;
  PtyOptions options;
  options.default_interrupt = true;
  if (row.ignored_at_start) options.ignored = {row.signal};
  PtySession session(folder, options);
  ASSERT_TRUE(comes_to_await_key(session));
  const std::optional<bool> ignored = ignores_signal(session.pid(), row.signal);
  if (ignored.has_value()) {
    EXPECT_TRUE(*ignored) << ::strsignal(row.signal) << " is not ignored at the prompt";
  }

  ASSERT_TRUE(sent(session, row.signal));
  ASSERT_TRUE(keeps_awaiting_key(session)) << "after " << ::strsignal(row.signal);
  EXPECT_FALSE(line_editing(session.settings())) << "the terminal was put back before the key";
  EXPECT_BYTES(joined({report, prompt}), session.terminal_output());

  session.type("x");
  expect_ended_after_key(session, folder);
  expect_same_settings(session.settings_at_start(), session.settings());
  EXPECT_EQ("", escaped(session.unread_input()));
}

INSTANTIATE_TEST_SUITE_P(Signals, PromptIgnoredSignalTest,
                         ::testing::Values(IgnoredCase{"interrupt", SIGINT, false},
                                           IgnoredCase{"pipe_ignored_at_start", SIGPIPE, true},
                                           IgnoredCase{"term_ignored_at_start", SIGTERM, true},
                                           IgnoredCase{"hup_ignored_at_start", SIGHUP, true},
                                           IgnoredCase{"usr1_ignored_at_start", SIGUSR1, true}),
                         CaseName{});

}  // namespace
}  // namespace vortalix::testing
