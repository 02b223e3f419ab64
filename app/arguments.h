// The command line. vortalix converts when it is given no argument; it answers a request for
// help or its version, and refuses anything else before it touches a file.
#pragma once

#include <span>

#include "app/exit_status.h"

namespace vortalix {

// Whether the arguments ask for the conversion: true when there are none. Otherwise answers
// them, the help or the version on standard output or the refusal on standard error, and sets
// the exit status: 0 for an answer, 1 for one that could not be written, 2 for a refusal.
bool asks_for_conversion(std::span<const char* const> arguments, int& exit_status);

}  // namespace vortalix
