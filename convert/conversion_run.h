// ConversionRun: turns the score sheet into the bulletin, one bulletin line for each of its
// first 19 or 20 lines.
#pragma once

#include "textio/line_reader.h"
#include "textio/line_writer.h"
#include "textio/open_files.h"
#include "textio/run_error.h"
#include "textio/text.h"

namespace vortalix {

inline constexpr const char* score_sheet_name = "score.txt";
inline constexpr const char* bulletin_name = "score.ans";

class ConversionRun {
 public:
  // on_failure: what a failed run leaves where the bulletin is.
  explicit ConversionRun(OpenFiles& open_files,
                         OnFailure on_failure = OnFailure::keep_lines_written)
      : reader_(open_files), writer_(open_files), on_failure_(on_failure) {}

  // Opens the score sheet, then the bulletin, converts line by line and closes both. Returns
  // the first failure, leaving the files open for the exit to close: only a run that outlives
  // the call may be run, never a temporary one, whose files the exit could no longer reach.
  Failure run() &;

 private:
  LineReader reader_;
  LineWriter writer_;
  TextBuffer out_;
  OnFailure on_failure_;
};

}  // namespace vortalix
