#include "app/arguments.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "host/console.h"

namespace vortalix {
namespace {

#if defined(_WIN32)
constexpr std::string_view usage = "usage: vortalix [-h | --help | /? | --version]\n";
constexpr std::array<std::string_view, 3> help_switches{"-h", "--help", "/?"};
#else
constexpr std::string_view usage = "usage: vortalix [-h | --help | --version]\n";
constexpr std::array<std::string_view, 2> help_switches{"-h", "--help"};
#endif

constexpr std::string_view help =
    "\n"
    "Turns the score sheet score.txt in the current folder into the coloured\n"
    "bulletin score.ans beside it, replacing an older one. Run it with no\n"
    "argument in the door game's folder.\n"
    "\n"
    "Exit status: 0 when the bulletin was written completely; 1 when the run\n"
    "failed, with a one-line report on standard output whose address names the\n"
    "step that failed; 2 for an unknown argument.\n"
    "\n"
    "For the layout, every report and what to do about it, see vortalix(1).\n";

bool is_help(std::string_view argument) {
  return std::find(help_switches.begin(), help_switches.end(), argument) != help_switches.end();
}

}  // namespace

bool asks_for_conversion(std::span<const char* const> arguments, int& exit_status) {
  if (arguments.empty()) return true;
  const std::string_view first = arguments[0];
  // Only a lone argument is understood; behind a known first one, the second is the stray.
  const bool known = is_help(first) || first == "--version";
  if (!known || arguments.size() > 1) {
    const std::string stray(known ? arguments[1] : first);
    host::write_to_errors("vortalix: unknown argument '" + stray + "'\n");
    host::write_to_errors(usage);
    exit_status = exit_refused_arguments;
    return false;
  }
  if (first == "--version") {
    host::write_to_output("vortalix " VORTALIX_VERSION "\n");
  } else {
    host::write_to_output(usage);
    host::write_to_output(help);
  }
  exit_status = 0;
  return false;
}

}  // namespace vortalix
