// The program's exit statuses, the one thing a scheduler or a script is sure to look at.
#pragma once

namespace vortalix {

// The bulletin was written completely, or the help or the version was shown.
inline constexpr int exit_completed = 0;
// The run failed and its report says why, or an answer could not be written.
inline constexpr int exit_failed = 1;
// A wrong command line: nothing was done.
inline constexpr int exit_refused_arguments = 2;

}  // namespace vortalix
