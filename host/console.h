// The console and process services of the operating system.
#pragma once

#include <string_view>

namespace vortalix::host {

enum class Stream { standard_input, standard_output };

// Puts the null device on each of standard input, output and error that is closed, so that no
// file the program opens takes a standard stream's number and no report can land in a file.
// Returns false when a closed stream cannot be filled; the program must then open no file.
bool secure_standard_streams();

// Whether the stream is the console (a terminal), not a file, pipe or other device.
bool is_console(Stream stream);

// How a write to a standard stream ended.
struct WriteResult {
  bool written = true;       // every byte was taken
  bool reader_gone = false;  // a pipe whose reader has gone took no more
  const char* reason = "";   // the system's words for why not, when there are any
};

// Writes the bytes to standard output. A stream that is not ready is waited for; a termination
// noted before or during that wait gives the write up.
WriteResult write_to_output(std::string_view bytes);

// Writes the bytes to standard error, likewise.
WriteResult write_to_errors(std::string_view bytes);

// Makes the break key do nothing for the rest of the run.
void switch_break_off();

// Puts back the break key's setting as it was before switch_break_off, where that setting
// outlives the program; where it belongs to the program alone, there is nothing to put back.
void restore_break();

// From here on a request to terminate (hang-up, terminate) no longer ends the program on the
// spot: it is noted, and a file service waiting for a file to become ready gives up with the
// fault interrupted. A request the program was started to ignore stays ignored.
void defer_termination();

// The termination signal noted since defer_termination, or 0 when none came.
int termination_requested();

// Ends the program by the signal, as if it had never been caught, so that the caller sees how
// it ended. Returns only when the signal cannot end it.
void end_by_signal(int signal);

// Writes the prompt to standard output, waits briefly, discards every key typed so far, then
// waits for one key press, read without echo and with the break key counting as an ordinary
// key. The terminal's settings are put back as they were, without waiting for its output,
// before the program ends or is stopped by a signal (they are set for the key again when it
// goes on). Returns 0 when a key ended the wait, the terminal hung up, its input ended or a
// hang-up signal came; otherwise the signal that ended the wait, which the caller is to end the
// program by. A termination noted before the prompt is shown is returned at once.
int await_key_press(std::string_view prompt);

}  // namespace vortalix::host
