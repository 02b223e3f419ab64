// Runs the built program on a real pseudo-terminal, so that a test can watch the console the way
// a sysop at the keyboard would: read what appears, type keys, hang up, and see how it ends.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "support/program.h"

namespace vortalix::testing {

using Duration = std::chrono::milliseconds;

// How long to wait for something that should happen: only a guard against a hang, generous
// because the machine may be loaded.
inline constexpr Duration patience{10'000};

// Where the program's standard input comes from.
enum class Input { terminal, null_device };
// Where the program's standard output goes.
enum class Output { terminal, pipe, file };

// Turns off output post-processing, so that the master sees exactly the bytes the program
// writes (with it, the line discipline would turn each "\n" into "\r\n").
void exact_output(termios& settings);

struct PtyOptions {
  Input input = Input::terminal;
  Output output = Output::terminal;
  // Changes the new terminal's settings before the program starts.
  std::function<void(termios&)> adjust_settings = exact_output;
  // Keys typed before the program starts.
  std::string typed_ahead;
  // Starts the program with the interrupt signal at its default action, whatever this process
  // inherited, so that an ignored interrupt in the program is the program's own doing.
  bool default_interrupt = false;
  // Signals the program is started to ignore, as under nohup.
  std::vector<int> ignored = {};
  // Starts the program as an interactive shell starts a job: a session leader owning the
  // terminal starts it in a process group of its own, puts that group in the terminal's
  // foreground and waits for it, then ends the way the program ended. Without this the program
  // leads its own session, and its process group, being orphaned, is never stopped by the stop
  // signals. Either way pid() and activity() are the program's.
  bool as_job = false;
  // With as_job: the job is started in the background, the session leader keeping the
  // terminal's foreground, as a shell does for "vortalix &".
  bool in_background = false;
  // A command the program runs under, such as a tracer; pid() is then that command's.
  std::vector<std::string> run_under;
};

// How the program ended.
struct Ending {
  enum class Kind { exited, signalled, hung };
  Kind kind = Kind::hung;
  int value = 0;  // the exit status, or the signal's number

  static Ending exited(int status) { return {Kind::exited, status}; }
  friend bool operator==(const Ending&, const Ending&) = default;
};
void PrintTo(const Ending& ending, std::ostream* out);

// Whether the child has ended, without waiting for it; when it has, sets ending.
bool reap_if_ended(pid_t child, Ending& ending);

// What the program is doing at the moment, as the kernel sees it.
enum class Activity {
  running,            // on a processor, or between system calls
  awaiting_key,       // blocked reading its standard input
  blocked_elsewhere,  // blocked in any other system call, for example a pause
  ended,
  unknown,  // the kernel does not tell
};

// The program, started in the folder on a fresh pseudo-terminal as its controlling terminal,
// with standard error to a pipe. It is killed, if still running, when the session ends.
class PtySession {
 public:
  explicit PtySession(const Folder& folder, PtyOptions options = {});
  ~PtySession();
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  // Everything the program has written to the terminal, as read so far.
  const std::string& terminal_output() const { return terminal_output_; }
  // Reads until the terminal output begins with the expected bytes. Fails as soon as it no
  // longer can: a byte differs, the program has ended, or it waits for a key with nothing more
  // on its way; at the latest after the timeout. The failure shows both sides.
  ::testing::AssertionResult read_terminal_output_matching(std::string_view expected,
                                                           Duration timeout = patience);
  // Reads whatever the program has written by now, without waiting for more.
  void read_what_has_arrived();
  // Reads until no process holds the terminal any more; false on timeout.
  bool read_terminal_output_to_end(Duration timeout = patience);

  // Standard output when it is a pipe or a file, once the program has ended.
  std::string redirected_output();
  // Everything the program wrote to standard error, once it has ended.
  const std::string& error_output() const { return error_output_; }

  // Sends the bytes as keys.
  void type(std::string_view keys);
  // The terminal's settings now.
  termios settings() const;
  // Sets the terminal, as a shell does when the job it waits for stops.
  void set_settings(const termios& settings);
  const termios& settings_at_start() const { return settings_at_start_; }
  // Closes the master side, as when the line drops.
  void hang_up();
  // The input typed but not read by anyone, taken out of the terminal; only after the end.
  std::string unread_input();

  Activity activity();
  bool running();
  // The program's process id, for looking at it in /proc or signalling it.
  pid_t pid() const { return program_; }
  // Waits for the program to end; kills it and says so when it does not within the timeout.
  Ending wait_for_exit(Duration timeout = patience);

 private:
  // Reads what has arrived on every open stream, waiting at most that long for the first byte.
  void pump(Duration timeout);
  // Kills the program, and the session leader between it and this process if there is one.
  void kill_program();

  PtyOptions options_;
  std::string slave_path_;
  std::string output_file_;
  int master_ = -1;
  bool terminal_open_ = true;  // whether a process still holds the terminal
  int output_pipe_ = -1;
  int error_pipe_ = -1;
  pid_t child_ = -1;    // the process this one started and waits for
  pid_t program_ = -1;  // the program: the child, or the child's child when run as a job
  Ending ending_;
  bool ended_ = false;
  termios settings_at_start_{};
  std::string terminal_output_;
  std::string piped_output_;
  std::string error_output_;
};

// Polls the condition until it holds; false when it does not within the timeout.
bool eventually(const std::function<bool()>& condition, Duration timeout = patience);

}  // namespace vortalix::testing
