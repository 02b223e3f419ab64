// Names written by DOS programs: a game run in a DOS emulator on a host whose file names tell
// case apart may leave "SCORE.TXT" where the program looks for "score.txt".
#pragma once

#include <optional>
#include <string>

#include "textio/file_errors.h"
#include "textio/run_error.h"

namespace vortalix {

// The entry of the current folder to open in place of name, which is missing under its exact
// spelling: the one entry equal to it when the case of ASCII letters is ignored, or nothing when
// there is none or the folder may not be listed (the exact name's own outcome then stands).
// Fails with File not found when there are several, since none of them is the file more than the
// others, and when the folder cannot be looked through for another cause, as the open it serves
// would.
Result<std::optional<std::string>> case_variant_of(const char* name, FileOperation opening,
                                                   CallSite site);

}  // namespace vortalix
