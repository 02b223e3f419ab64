// The frame of the program: start-up, the normal end and the failure exit around the
// conversion. It is the one place that reports a failure and chooses the exit status.
#pragma once

#include <span>

#include "app/exit_status.h"
#include "textio/open_files.h"
#include "textio/run_error.h"

namespace vortalix {

// Whether standard output and standard input were the console when the program started.
struct ConsoleState {
  bool output_is_console;
  bool input_is_console;
};

// Runs the whole program with the arguments of its command line, not counting its own name,
// and returns its exit status, unless a signal ends it.
int run_program(std::span<const char* const> arguments = {});

// The normal end, after a run that closed both files: puts the break key back and returns the
// status 0. A termination noted at any time during the run ends the program by its signal
// instead.
int end_run(OpenFiles& open_files);

// The failure exit: reports the error, closes every open file (reporting any failure of that
// too), waits for a key when both streams are the console, puts the break key back; returns
// the status 1. A stop by a termination signal is not reported and skips the wait, and the
// program then ends by that signal, as it does when a signal ends the wait.
int fail_run(const RunError& failure, OpenFiles& open_files, ConsoleState console);

}  // namespace vortalix
