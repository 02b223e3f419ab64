// What a failed run shows on the console and leaves behind there, for the tests that watch the
// built program on a pseudo-terminal: the report, the key prompt, the wait for the key, and the
// terminal's settings put back as they were found.
#pragma once

#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "support/bytes.h"
#include "support/proc.h"
#include "support/program.h"
#include "support/pty_session.h"
#include "support/reports.h"

namespace vortalix::testing {

// The run fails at once in an empty folder: there is no score sheet.
inline const std::string report = report_line("File not found", site::open_score_sheet);
inline constexpr std::string_view prompt = key_prompt;
inline constexpr std::string_view line_end = "\r\n";

inline std::string joined(std::initializer_list<std::string_view> parts) {
  std::string bytes;
  for (const std::string_view part : parts) bytes += part;
  return bytes;
}

inline std::string hex(unsigned long value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%lx", value);
  return text;
}

// Each setting shown, so that a mismatch says which one changed.
inline void expect_same_settings(const termios& before, const termios& after) {
  EXPECT_EQ(hex(before.c_iflag), hex(after.c_iflag)) << "c_iflag";
  EXPECT_EQ(hex(before.c_oflag), hex(after.c_oflag)) << "c_oflag";
  EXPECT_EQ(hex(before.c_cflag), hex(after.c_cflag)) << "c_cflag";
  EXPECT_EQ(hex(before.c_lflag), hex(after.c_lflag)) << "c_lflag";
  for (std::size_t i = 0; i < NCCS; ++i) {
    EXPECT_EQ(hex(before.c_cc[i]), hex(after.c_cc[i])) << "c_cc[" << i << "]";
  }
}

inline bool line_editing(const termios& settings) {
  return (settings.c_lflag & ICANON) != 0;
}

inline bool echoing(const termios& settings) {
  return (settings.c_lflag & ECHO) != 0;
}

// The bytes as they reach the master side under the settings' output post-processing.
inline std::string as_seen_with(const termios& settings, std::string_view bytes) {
  if ((settings.c_oflag & OPOST) == 0 || (settings.c_oflag & ONLCR) == 0) return std::string(bytes);
  std::string seen;
  for (const char c : bytes) seen += c == '\n' ? std::string_view{"\r\n"} : std::string_view{&c, 1};
  return seen;
}

// Waits until the program shows the report and the prompt, then until it is blocked reading
// the key: from then on a key typed is the key it waits for.
inline ::testing::AssertionResult comes_to_await_key(PtySession& session) {
  const std::string shown = as_seen_with(session.settings_at_start(), joined({report, prompt}));
  if (::testing::AssertionResult read = session.read_terminal_output_matching(shown); !read) {
    return read << " (no report and prompt)";
  }
  if (::testing::AssertionResult same = same_bytes(shown, session.terminal_output()); !same) {
    return same;
  }
  Activity seen = Activity::unknown;
  if (eventually([&] {
        seen = session.activity();
        return seen == Activity::awaiting_key || seen == Activity::ended ||
               seen == Activity::unknown;
      }) &&
      seen == Activity::awaiting_key) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
         << (seen == Activity::ended     ? "the program ended without waiting for a key"
             : seen == Activity::unknown ? "the kernel does not tell what the program does"
                                         : "the program never came to read a key");
}

// Waits until the program sleeps in a wait on the descriptor (a read or write on it, or a poll
// that watches it) with no time limit and no signal left to handle: whatever it was sent has
// been dealt with, and it stays so until something happens on the descriptor. Then reads what it
// has written.
inline ::testing::AssertionResult settles_waiting_on(PtySession& session, int descriptor) {
  std::optional<bool> pending;
  SystemCall call;
  const bool settled = eventually([&] {
    if (!session.running()) return true;
    // Pending signals are read first: none is sent meanwhile, so none found stays so.
    pending = signal_pending(session.pid());
    call = system_call_of(session.pid());
    return pending == false && waited_descriptor(session.pid(), call) == descriptor &&
           waits_without_limit(call);
  });
  session.read_what_has_arrived();
  if (!session.running()) {
    return ::testing::AssertionFailure()
           << "the program ended: " << ::testing::PrintToString(session.wait_for_exit());
  }
  if (settled) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "the program never settled in a wait on descriptor " << descriptor
         << " with no time limit: "
         << (call.state == SystemCall::State::blocked
                 ? "blocked in call " + std::to_string(call.number) + " on descriptor " +
                       std::to_string(waited_descriptor(session.pid(), call)) +
                       (waits_without_limit(call) ? "" : " for a time")
                 : std::string("not blocked in a call"))
         << "; a signal pending: "
         << (pending ? (*pending ? "yes" : "no") : "the kernel does not tell");
}

// Waits until the program, once it has dealt with whatever it was sent, waits for the key again.
inline ::testing::AssertionResult keeps_awaiting_key(PtySession& session) {
  return settles_waiting_on(session, STDIN_FILENO);
}

// Checks the end of a run that showed the prompt and took a key.
inline void expect_ended_after_key(PtySession& session, const Folder& folder) {
  EXPECT_EQ(session.wait_for_exit(), Ending::exited(1));
  ASSERT_TRUE(session.read_terminal_output_to_end());
  EXPECT_BYTES(as_seen_with(session.settings_at_start(), joined({report, prompt, line_end})),
               session.terminal_output());
  EXPECT_FALSE(folder.read("score.ans").has_value());
  EXPECT_EQ("", escaped(session.error_output()));
}

}  // namespace vortalix::testing
