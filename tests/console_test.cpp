// The built program on a real pseudo-terminal: the failure report, the key prompt and its wait,
// and the terminal left as it was found.
#include <gtest/gtest.h>
#include <termios.h>

#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "support/bytes.h"
#include "support/console_expectations.h"
#include "support/program.h"
#include "support/pty_session.h"

namespace vortalix::testing {
namespace {

using vortalix::testing::PrintTo;

// How often a timing-dependent scenario is tried before giving up on a busy machine.
constexpr int tries = 5;

TEST(ConsoleTest, FailureOnTheConsoleReportsPromptsAndWaitsForOneKey) {
  Folder folder;
  PtySession session(folder);
  ASSERT_TRUE(comes_to_await_key(session));

  ASSERT_TRUE(keeps_awaiting_key(session)) << "the program did not wait for a key";
  EXPECT_BYTES(joined({report, prompt}), session.terminal_output());

  session.type("x");
  expect_ended_after_key(session, folder);
}

TEST(ConsoleTest, KeysTypedBeforeThePromptDoNotEndTheWait) {
  Folder folder;
  PtyOptions options;
  // Without echo: the kernel echoes keys typed in line mode whenever it gets to them, which
  // would mix them into the report at no fixed place.
  options.adjust_settings = [](termios& settings) {
    exact_output(settings);
    settings.c_lflag &= static_cast<tcflag_t>(~ECHO);
  };
  // A whole line and the start of another, both waiting before the program even starts.
  options.typed_ahead = "yes\rn";
  PtySession session(folder, options);
  ASSERT_TRUE(comes_to_await_key(session));

  ASSERT_TRUE(keeps_awaiting_key(session)) << "a key typed ahead ended the wait";
  EXPECT_BYTES(joined({report, prompt}), session.terminal_output());

  session.type("x");
  expect_ended_after_key(session, folder);
  EXPECT_EQ("", escaped(session.unread_input())) << "keys typed ahead were left for the shell";
}

TEST(ConsoleTest, KeyTypedDuringThePauseAfterThePromptDoesNotEndTheWait) {
  // The pause is short and the machine may be busy: a try counts only when the key surely went
  // in while the program was still pausing, before it began to read. Never seeing the pause at
  // all, though, means there is none.
  bool pause_seen = false;
  for (int attempt = 1; attempt <= tries; ++attempt) {
    Folder folder;
    PtySession session(folder);
    ASSERT_TRUE(session.read_terminal_output_matching(joined({report, prompt})));

    Activity seen = Activity::unknown;
    ASSERT_TRUE(eventually([&] {
      seen = session.activity();
      if (seen != Activity::blocked_elsewhere) return seen != Activity::running;
      return !line_editing(session.settings());
    })) << "the program neither paused nor came to read a key";
    if (seen == Activity::unknown) GTEST_SKIP() << "the kernel does not tell what it does";
    ASSERT_NE(seen, Activity::ended) << "the program ended without waiting for a key";
    if (seen != Activity::blocked_elsewhere) continue;
    pause_seen = true;
    session.type("p");
    if (session.activity() != Activity::blocked_elsewhere) continue;

    ASSERT_TRUE(comes_to_await_key(session)) << "the key typed in the pause ended the wait";
    ASSERT_TRUE(keeps_awaiting_key(session)) << "the key typed in the pause ended the wait";
    EXPECT_BYTES(joined({report, prompt}), session.terminal_output());

    session.type("x");
    expect_ended_after_key(session, folder);
    return;
  }
  ASSERT_TRUE(pause_seen) << "in " << tries
                          << " tries the program was never seen pausing between taking the "
                             "terminal out of line mode and reading the key";
  GTEST_SKIP() << "the machine is too busy: no key could be typed within the pause in " << tries
               << " tries";
}

// A key and what must reach the program for it: every key ends the wait, whatever the
// terminal would otherwise make of it, and none of it is left for the shell.
struct KeyCase {
  const char* name;
  std::string_view keys;
};

class ConsoleKeyTest : public ::testing::TestWithParam<KeyCase> {};

TEST_P(ConsoleKeyTest, EndsTheWaitWithStatusOne) {
  Folder folder;
  PtySession session(folder);
  ASSERT_TRUE(comes_to_await_key(session));
  session.type(GetParam().keys);
  expect_ended_after_key(session, folder);
  expect_same_settings(session.settings_at_start(), session.settings());
  EXPECT_EQ("", escaped(session.unread_input()));
}

INSTANTIATE_TEST_SUITE_P(
    Keys, ConsoleKeyTest,
    ::testing::Values(KeyCase{"letter", "x"}, KeyCase{"enter", "\r"},
                      // The interrupt, quit and suspend keys: signals unless the program
                      // turns them into ordinary keys.
                      KeyCase{"ctrl_c", "\x03"}, KeyCase{"ctrl_backslash", "\x1c"},
                      KeyCase{"ctrl_z", "\x1a"},
                      // Flow control would swallow these.
                      KeyCase{"ctrl_s", "\x13"}, KeyCase{"ctrl_q", "\x11"},
                      // End of input in line mode.
                      KeyCase{"ctrl_d", "\x04"},
                      // Keys that send several bytes: the rest must not reach the shell.
                      KeyCase{"cursor_up", "\x1b[A"}, KeyCase{"f1", "\x1bOP"},
                      KeyCase{"e_acute", "\xc3\xa9"}),
    CaseName{});

// Settings the terminal may have when the program starts; all must be there again after it.
struct SettingsCase {
  const char* name;
  void (*adjust)(termios&);
};

class ConsoleSettingsTest : public ::testing::TestWithParam<SettingsCase> {};

TEST_P(ConsoleSettingsTest, AreTheSameAfterTheWait) {
  Folder folder;
  PtyOptions options;
  options.adjust_settings = GetParam().adjust;
  PtySession session(folder, options);
  ASSERT_TRUE(comes_to_await_key(session));
  session.type("x");
  expect_ended_after_key(session, folder);
  expect_same_settings(session.settings_at_start(), session.settings());
}

INSTANTIATE_TEST_SUITE_P(
    Settings, ConsoleSettingsTest,
    ::testing::Values(SettingsCase{"as_created", [](termios&) {}},
                      SettingsCase{"without_output_processing", exact_output},
                      // Already without line editing and echo, reads that never wait, and
                      // unusual keys: every one of them must come back.
                      SettingsCase{"unusual",
                                   [](termios& settings) {
                                     exact_output(settings);
                                     settings.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
                                     settings.c_iflag |= IXOFF;
                                     settings.c_cc[VMIN] = 0;
                                     settings.c_cc[VTIME] = 5;
                                     settings.c_cc[VINTR] = 0x07;
                                     settings.c_cc[VERASE] = 0x08;
                                   }}),
    CaseName{});

// Where the streams go when only one of them is the console: the report goes to standard
// output, and there is no prompt and no wait.
struct RedirectionCase {
  const char* name;
  Input input;
  Output output;
};

class ConsoleRedirectionTest : public ::testing::TestWithParam<RedirectionCase> {};

TEST_P(ConsoleRedirectionTest, ReportsWithoutPromptOrWait) {
  const RedirectionCase& wiring = GetParam();
  Folder folder;
  PtyOptions options;
  options.input = wiring.input;
  options.output = wiring.output;
  PtySession session(folder, options);

  // No key is ever typed: the program must end by itself.
  EXPECT_EQ(session.wait_for_exit(), Ending::exited(1));
  ASSERT_TRUE(session.read_terminal_output_to_end());
  if (wiring.output == Output::terminal) {
    EXPECT_BYTES(report, session.terminal_output());
  } else {
    EXPECT_BYTES("", session.terminal_output());
    EXPECT_BYTES(report, session.redirected_output());
  }
  EXPECT_FALSE(folder.read("score.ans").has_value());
  EXPECT_EQ("", escaped(session.error_output()));
  expect_same_settings(session.settings_at_start(), session.settings());
}

INSTANTIATE_TEST_SUITE_P(
    Streams, ConsoleRedirectionTest,
    ::testing::Values(RedirectionCase{"input_from_null_device", Input::null_device,
                                      Output::terminal},
                      RedirectionCase{"output_to_pipe", Input::terminal, Output::pipe},
                      RedirectionCase{"output_to_file", Input::terminal, Output::file}),
    CaseName{});

// When the line drops at the prompt, the wait ends and the program ends as after a key, not
// by the hang-up signal.
struct HangUpCase {
  const char* name;
  // Whether the hang-up comes once the program is reading the key, or already in the pause.
  bool while_reading;
};

class ConsoleHangUpTest : public ::testing::TestWithParam<HangUpCase> {};

TEST_P(ConsoleHangUpTest, EndsTheWaitWithStatusOne) {
  Folder folder;
  PtySession session(folder);
  if (GetParam().while_reading) {
    ASSERT_TRUE(comes_to_await_key(session));
  } else {
    // The program has taken the terminal out of line mode: it is pausing, or already reading.
    ASSERT_TRUE(session.read_terminal_output_matching(joined({report, prompt})));
    ASSERT_TRUE(eventually([&] { return !line_editing(session.settings()); }));
  }
  session.hang_up();
  EXPECT_EQ(session.wait_for_exit(), Ending::exited(1));
  EXPECT_BYTES(joined({report, prompt}), session.terminal_output());
  EXPECT_FALSE(folder.read("score.ans").has_value());
  EXPECT_EQ("", escaped(session.error_output()));
}

INSTANTIATE_TEST_SUITE_P(Line, ConsoleHangUpTest,
                         ::testing::Values(HangUpCase{"during_the_pause", false},
                                           HangUpCase{"while_reading_the_key", true}),
                         CaseName{});

TEST(ConsoleTest, CompletedRunWritesNothingAndDoesNotWait) {
  Folder folder;
  folder.write("score.txt", example("score.txt"));
  PtySession session(folder);

  EXPECT_EQ(session.wait_for_exit(), Ending::exited(0));
  ASSERT_TRUE(session.read_terminal_output_to_end());
  EXPECT_BYTES("", session.terminal_output());
  const std::optional<std::string> bulletin = folder.read("score.ans");
  ASSERT_TRUE(bulletin.has_value());
  EXPECT_FALSE(bulletin->empty());
  EXPECT_EQ("", escaped(session.error_output()));
  expect_same_settings(session.settings_at_start(), session.settings());
}

}  // namespace
}  // namespace vortalix::testing
