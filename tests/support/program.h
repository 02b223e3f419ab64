// Runs the built program in a temporary folder, the way a sysop's event would.
#pragma once

#include <sys/resource.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
};

struct Outcome {
  std::string output;  // all the program wrote to standard output
  std::string errors;  // all it wrote to standard error
  int exit_status;     // -1 when a signal ended it
};

// Runs the program in the folder with standard input from the null device and both output
// streams to pipes.
Outcome run_program(const Folder& folder, const RunOptions& options = {});

// The report of a failure, as the program writes it: the message and the address on a line of
// their own, between two line ends.
std::string report_line(std::string_view message, std::string_view address);

// The text cut after each LF, each line with its own line end.
std::vector<std::string> lines_with_ends(std::string_view text);

// The bytes of a file in the examples folder.
std::string example(std::string_view name);

// The path of the built program.
inline constexpr const char* program_path = VORTALIX_PROGRAM;

}  // namespace vortalix::testing
