// Runs the built program in the background with its streams on pipes, for tests that act on it
// while it runs: feed its score sheet through a FIFO line by line, watch what it is blocked in,
// signal it.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/proc.h"
#include "support/program.h"
#include "support/pty_session.h"

namespace vortalix::testing {

// The FIFO named like the score sheet, which the test fills a line at a time.
class ScoreFeed {
 public:
  explicit ScoreFeed(const Folder& folder);
  ~ScoreFeed() { close(); }
  ScoreFeed(const ScoreFeed&) = delete;
  ScoreFeed& operator=(const ScoreFeed&) = delete;

  // Opens the write end once the program holds the read end: a FIFO has no writer to open
  // without a reader. False when the program ends or does not open it in time.
  bool open_once_read(const std::function<bool()>& running);

  // Writes the bytes in one go, which a pipe delivers whole. False when it cannot, for example
  // because the program has closed the read end.
  bool write(std::string_view bytes);

  void close();

  // Whether that open file of the process is this FIFO.
  bool is_open_as(pid_t pid, unsigned long long fd) const;

 private:
  std::string path_;
  struct stat identity_ {};
  int fd_ = -1;
};

// Whether the process is blocked opening a file: the FIFO, while nobody writes it.
bool waits_to_open(pid_t pid);

// Whether the process is blocked reading the FIFO: then it has taken every byte written so far
// and waits for more.
bool waits_on(pid_t pid, const ScoreFeed& feed);

// The program, started in the folder with standard input from the null device, its output
// streams to pipes, no signal blocked and the interrupt and termination signals at their default
// action, so that whatever it ignores is its own doing; save the signals in ignored, which it
// starts with ignored, as under nohup. The arguments follow the program's name; run_under is a
// command the program runs under, such as a tracer. Killed, if still running, at the end.
class BackgroundRun {
 public:
  explicit BackgroundRun(const Folder& folder, const std::vector<int>& ignored = {},
                         const std::vector<std::string>& arguments = {},
                         const std::vector<std::string>& run_under = {});
  ~BackgroundRun();
  BackgroundRun(const BackgroundRun&) = delete;
  BackgroundRun& operator=(const BackgroundRun&) = delete;

  pid_t pid() const { return child_; }
  // The program's own process: the one the command it runs under has started, where that
  // command starts one (a tracer does), or -1 while it has not yet; otherwise pid().
  pid_t program_pid() const;
  bool running();
  // Sends the signal; false when it cannot be sent.
  bool signal(int number);
  // Waits for the end; kills the program and says it hung when it does not end in time.
  Ending wait_for_exit();
  // What the program wrote to each stream, once it has ended.
  std::string output();
  std::string error_output();

 private:
  bool wrapped_ = false;
  pid_t child_ = -1;
  int output_ = -1;
  int errors_ = -1;
  bool ended_ = false;
  Ending ending_;
};

// Waits until the run, still running, has taken every byte written to the feed and waits for
// more; false when it ends first or never comes there.
bool comes_to_wait_on(BackgroundRun& run, const ScoreFeed& feed);

// strace's command to stop the program right after the nth call of that name on the file (the
// name as the program gives it, or the file an open descriptor is), logging what it traces to
// log. The program stays stopped until it is sent SIGCONT.
std::vector<std::string> stopping_after(const std::string& call, int nth, const std::string& file,
                                        const std::string& log);

// Waits until the run's program, run under stopping_after, is stopped: strace logs the stop only
// once it has happened, while the program's state would show strace's own stops at every call
// traced. False when the run ends first or never stops.
bool comes_to_a_stop(BackgroundRun& run, const std::string& log);

}  // namespace vortalix::testing
