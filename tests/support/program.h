// Runs the built program in a temporary folder, the way a sysop's event would.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/reports.h"
#include "support/samples.h"

namespace vortalix::testing {

// A temporary folder, removed with everything in it at the end of the test.
class Folder {
 public:
  Folder();
  ~Folder();
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;

  const std::string& path() const { return path_; }
  std::string path_of(std::string_view name) const;
  void write(std::string_view name, std::string_view bytes) const;
  // The file's bytes, or nothing when there is no such file.
  std::optional<std::string> read(std::string_view name) const;

 private:
  std::string path_;
};

struct RunOptions {
  // Run as an unprivileged user, so that access rights hold (the tests may run as root).
  bool unprivileged = false;
  // A limit on the size of the files the program writes.
  std::optional<rlim_t> file_size_limit;
  // Done in the program's process just before it starts, in its folder: closing a standard
  // stream, removing the folder, ...
  std::function<void()> in_child;
  // Standard output is a pipe that nobody reads any more.
  bool output_reader_gone = false;
  // The command line behind the program's name.
  std::vector<std::string> arguments;
  // A command the program runs under, such as a tracer, searched on the PATH.
  std::vector<std::string> run_under;
};

struct Outcome {
  std::string output;  // all the program wrote to standard output
  std::string errors;  // all it wrote to standard error
  int exit_status;     // -1 when a signal ended it
};

// Runs the program in the folder with standard input from the null device and both output
// streams to pipes.
Outcome run_program(const Folder& folder, const RunOptions& options = {});

// The program's command line, built before a fork so that the child need not allocate.
class CommandLine {
 public:
  explicit CommandLine(const std::vector<std::string>& arguments = {});
  // The program run under another, such as a tracer: its command line, searched on the PATH,
  // comes first.
  CommandLine(const std::vector<std::string>& run_under, const std::vector<std::string>& arguments);
  CommandLine(const CommandLine&) = delete;
  CommandLine& operator=(const CommandLine&) = delete;

  char* const* argv() const { return pointers_.data(); }
  // Whether the first word is to be looked up on the PATH.
  bool searched() const { return searched_; }

 private:
  std::vector<std::string> words_;
  std::vector<char*> pointers_;
  bool searched_ = false;
};

// The descriptors that become the program's standard input, output and error.
struct ChildStreams {
  int input;
  int output;
  int errors;
};

// The child's part of every start of the program, right after the fork: the streams become its
// standard streams, no signal is blocked, it changes to the folder, runs last_steps there (which
// may change more, or end the child) and executes the program. Never returns: the child ends
// with status 126 when the folder cannot be entered, 127 when the program cannot run.
[[noreturn]] void exec_program(const ChildStreams& streams, const char* folder,
                               const CommandLine& command,
                               const std::function<void()>& last_steps = nullptr);

// Every file in the folder and below it, links not followed, named as a run with --keep-old names
// the new file it makes beside a bulletin (new_file_name_for, textio/line_writer.h), as paths.
std::vector<std::string> new_files_in(const std::string& folder);

// Starts the program in the folder with standard input from the null device and both output
// streams to output, without waiting for it; returns its process.
pid_t start_program(const Folder& folder, const CommandLine& command, int output);

// Waits for a program started so to end: its exit status, -1 when a signal ended it.
int exit_status_of(pid_t program);

// The path of the built program.
inline constexpr const char* program_path = VORTALIX_PROGRAM;

// Whether the program asks for a loader (a build for the sanitizers does): its start then makes
// system calls of the loader's own, and needs a handle to open the libraries.
bool program_is_dynamically_linked();

// Why strace cannot run the program here, or nothing when it can.
std::optional<std::string> strace_unusable();

// The command to run the program under strace, quietly, with the options given: those that
// choose the calls to act on and what to do to them. A name given with -P limits both to the
// calls on that file, so that the loader's own calls of a dynamically linked build are not
// counted. The calls traced and the signals seen go to the log. LeakSanitizer, which cannot work
// under a tracer, is told to stay out.
std::vector<std::string> under_strace(const std::vector<std::string>& options,
                                      const std::string& log = "/dev/null");

}  // namespace vortalix::testing
