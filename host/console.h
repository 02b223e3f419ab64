// The console and process services of the operating system.
#pragma once

#include <string_view>

namespace vortalix::host {

enum class Stream { standard_input, standard_output };

// Whether the stream is the console (a terminal), not a file, pipe or other device.
bool is_console(Stream stream);

// Writes the bytes to standard output. Nothing can be reported if that fails, so nothing is.
void write_to_output(std::string_view bytes);

// Saves the break key's setting and makes the break key do nothing for the rest of the run.
void switch_break_off();

// Puts back the break key's setting saved by switch_break_off.
void restore_break();

// Writes the prompt to standard output, waits briefly, discards every key typed so far, then
// waits for one key press, read without echo and with the break key counting as an ordinary
// key. The terminal's settings are put back as they were. Returns at once if the terminal hangs
// up or its input ends, also while the prompt is being written.
void await_key_press(std::string_view prompt);

}  // namespace vortalix::host
