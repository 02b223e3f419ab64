#include "app/frame.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "app/arguments.h"
#include "app/messages.h"
#include "convert/call_sites.h"
#include "convert/conversion_run.h"
#include "host/console.h"
#include "textio/line_reader.h"
#include "textio/line_writer.h"

namespace vortalix {
namespace {

constexpr std::string_view line_end = "\r\n";
constexpr std::uint16_t code_area = 0x0001;

char* put(char* out, std::string_view text) {
  return out + text.copy(out, text.size());
}

// Appends the value as four upper-case hexadecimal digits.
char* put_hex(char* out, std::uint16_t value) {
  constexpr std::string_view digits = "0123456789ABCDEF";
  for (int shift = 12; shift >= 0; shift -= 4) *out++ = digits[(value >> shift) & 0xF];
  return out;
}

constexpr std::string_view where = " in module VORTALIX at address ";
// Four digits, a colon and four more.
constexpr std::size_t address_length = 9;

// CR LF, the message, " in module VORTALIX at address AAAA:OOOO", CR LF: one write.
void report(const RunError& failure) {
  std::array<char,
             line_end.size() + longest_message + where.size() + address_length + line_end.size()>
      bytes;
  char* out = bytes.data();
  out = put(out, line_end);
  out = put(out, message_for(failure.number));
  out = put(out, where);
  out = put_hex(out, code_area);
  out = put(out, ":");
  out = put_hex(out, failure.site.offset);
  out = put(out, line_end);
  (void)host::write_to_output({bytes.data(), static_cast<std::size_t>(out - bytes.data())});
}

// Closes every file still open, each as its own close does, and reports a failure of any
// close right away.
void close_open_files(OpenFiles& open_files) {
  if (LineReader* reader = open_files.open_reader()) {
    if (const Failure failure = reader->close_input(site::close_at_exit)) report(failure.error());
  }
  if (LineWriter* writer = open_files.open_writer()) {
    if (const Failure failure = writer->close_after_failure(site::close_at_exit)) {
      report(failure.error());
    }
  }
}

}  // namespace

int end_run(OpenFiles& open_files) {
  // A completed run has closed both files itself: the walk finds nothing to close.
  close_open_files(open_files);
  host::restore_break();
  // A termination that came after the last line was read still ends the program, now that the
  // files are closed; one that comes after this look comes after the program's end.
  if (const int signal = host::termination_requested(); signal != 0) host::end_by_signal(signal);
  return exit_completed;
}

int fail_run(const RunError& failure, OpenFiles& open_files, ConsoleState console) {
  // A stop asked for by a signal is no failure to explain: the caller knows why.
  if (failure.number != error::stopped_by_signal) report(failure);
  close_open_files(open_files);
  int ending_signal = host::termination_requested();
  // A sysop at the keyboard gets to read the report; an event's log needs no answer.
  if (ending_signal == 0 && console.output_is_console && console.input_is_console) {
    ending_signal = host::await_key_press(key_prompt);
    if (ending_signal == 0) (void)host::write_to_output(line_end);
  }
  host::restore_break();
  // One that came after the key, while the line was ended, still ends the program.
  if (ending_signal == 0) ending_signal = host::termination_requested();
  // Whoever sent the signal learns that it ended the program, as with any other program.
  if (ending_signal != 0) host::end_by_signal(ending_signal);
  return exit_failed;
}

int run_program(std::span<const char* const> arguments) {
  // Before any file is opened, so that none can take a standard stream's number.
  if (!host::secure_standard_streams()) return exit_failed;
  int status = 0;
  const std::optional<WriteMode> conversion = conversion_asked(arguments, status);
  if (!conversion) return status;
  host::switch_break_off();
  host::defer_termination();
  host::prepare_file_services();

  OpenFiles open_files;
  ConversionRun run(open_files, *conversion);
  if (const Failure failure = run.run()) {
    // Only a failure asks whether anyone is at the console, and the streams stay as they were
    // at the start, so the answer is the same as it would have been then.
    ConsoleState console;
    console.output_is_console = host::is_console(host::Stream::standard_output);
    console.input_is_console = host::is_console(host::Stream::standard_input);
    return fail_run(failure.error(), open_files, console);
  }
  return end_run(open_files);
}

}  // namespace vortalix
