/*
 * Sorts the command line into a conversion mode or an immediate reply. Arguments pass through one
 * gate of known switches, then a count check, and only then does the single remaining one choose
 * its outcome. A reply travels through the line-end conversion to the console, and the result of
 * that write becomes the exit status. The platform block at the top supplies the switches, line
 * end and manual name that the rest uses without further conditionals.
 */
#include "app/arguments.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "host/console.h"

namespace vortalix {
namespace {

// The texts below end their lines with LF; on Windows they go out with CR LF, as text there
// does.
#if defined(_WIN32)
constexpr std::string_view usage =
    "usage: vortalix [-k | --keep-old]\n"
    "       vortalix [-h | --help | /? | --version]\n";
constexpr std::array<std::string_view, 3> help_switches{"-h", "--help", "/?"};
constexpr std::string_view line_end = "\r\n";
constexpr std::string_view manual = "the manual vortalix.txt";
#else
constexpr std::string_view usage =
    "usage: vortalix [-k | --keep-old]\n"
    "       vortalix [-h | --help | --version]\n";
constexpr std::array<std::string_view, 2> help_switches{"-h", "--help"};
constexpr std::string_view line_end = "\n";
constexpr std::string_view manual = "vortalix(1)";
#endif

// Printed straight after the usage, so the leading LF makes the blank line between them. The text
// stops mid-sentence: the manual's name and a full stop are appended when it is shown.
constexpr std::string_view help =
    "\n"
    "Turns the score sheet score.txt in the current folder into the coloured\n"
    "bulletin score.ans beside it, replacing an older one. Run it with no\n"
    "argument in the door game's folder.\n"
    "\n"
    "A run that fails leaves the bulletin lines written before the failure.\n"
    "With -k or --keep-old, it writes nothing until every line is converted,\n"
    "then puts the new bulletin in the old one's place whole: a run that fails\n"
    "leaves the old bulletin as it was.\n"
    "\n"
    "Exit status: 0 when the bulletin was written completely; 1 when the run\n"
    "failed, with a one-line report on standard output whose address names the\n"
    "step that failed; 2 for a wrong command line.\n"
    "\n"
    "For the layout, every report and what to do about it, see ";

// The lines with the platform's line ends.
std::string as_platform_text(std::string_view lines) {
  std::string converted;
  converted.reserve(lines.size());
  // Each position counts from the start of what is left, because the finished line and its LF are
  // dropped every round. With CR LF, "a\nb" gives "a\r\n" here and leaves "b".
  for (std::size_t end = lines.find('\n'); end != std::string_view::npos; end = lines.find('\n')) {
    converted.append(lines.substr(0, end)).append(line_end);
    lines.remove_prefix(end + 1);
  }
  // Text behind the last LF, or all of a text without one, is kept and gets no line end.
  return converted.append(lines);
}

bool is_help(std::string_view argument) {
  // Whole-text, case-sensitive comparison: "-H" or "--help=x" does not match.
  return std::find(help_switches.begin(), help_switches.end(), argument) != help_switches.end();
}

bool is_keep_old(std::string_view argument) {
  return argument == "-k" || argument == "--keep-old";
}

bool is_known(std::string_view argument) {
  return is_keep_old(argument) || is_help(argument) || argument == "--version";
}

// Refuses the command line with a reason on standard error.
int refused(std::string_view reason) {
  (void)host::write_to_errors(
      as_platform_text(std::string("vortalix: ").append(reason).append("\n")));
  (void)host::write_to_errors(as_platform_text(usage));
  return exit_refused_arguments;
}

// An answer that could not be written is a failure, said on standard error, unless its reader
// has gone: then there is nobody to tell.
int answered(const host::WriteResult& written) {
  if (written.written) return 0;
  // A reader that has gone silences the message only; the status is still 1.
  if (!written.reader_gone) {
    (void)host::write_to_errors(
        as_platform_text(std::string("vortalix: write error: ") + written.reason + "\n"));
  }
  return exit_failed;
}

}  // namespace

std::optional<WriteMode> conversion_asked(std::span<const char* const> arguments,
                                          int& exit_status) {
  // The exit status is left untouched whenever a mode is returned, so it has meaning only beside
  // an empty result.
  if (arguments.empty()) return WriteMode::as_lines_come;
  // Runs before the count check, so "-k bogus" is refused for 'bogus', while "-k -h" or "-k -k" is
  // refused for the count.
  const auto unknown = std::find_if(arguments.begin(), arguments.end(),
                                    [](const char* argument) { return !is_known(argument); });
  if (unknown != arguments.end()) {
    exit_status = refused(std::string("unknown argument '") + *unknown + "'");
    return std::nullopt;
  }
  if (arguments.size() > 1) {
    exit_status = refused("one argument at most");
    return std::nullopt;
  }
  const std::string_view argument = arguments[0];
  if (is_keep_old(argument)) return WriteMode::whole;
  if (argument == "--version") {
    exit_status =
        answered(host::write_to_output(as_platform_text("vortalix " VORTALIX_VERSION "\n")));
  } else {
    // Reached by elimination: a switch added to is_known without a branch of its own above would
    // print the help.
    exit_status = answered(host::write_to_output(
        as_platform_text(std::string(usage).append(help).append(manual).append(".\n"))));
  }
  return std::nullopt;
}

}  // namespace vortalix
