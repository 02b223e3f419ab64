// The command line. vortalix converts when it is given no argument; it answers a request for
// help or its version, and refuses anything else before it touches a file.
#pragma once

#include <optional>
#include <span>

#include "app/exit_status.h"
#include "textio/line_writer.h"

namespace vortalix {

// The conversion the arguments ask for: with none, one that writes the lines as they come and
// so leaves those written when it fails; with -k or --keep-old, one that writes the bulletin
// whole and so leaves the old one. Otherwise nothing: the
// arguments are answered, the help or the version on standard output or the refusal on
// standard error, and the exit status set: 0 for an answer, 1 for one that could not be
// written, 2 for a refusal.
std::optional<WriteMode> conversion_asked(std::span<const char* const> arguments, int& exit_status);

}  // namespace vortalix
