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
  // write_mode: how the bulletin reaches its file, and so what a failed run leaves there.
  explicit ConversionRun(OpenFiles& open_files, WriteMode write_mode = WriteMode::as_lines_come)
      : reader_(open_files), writer_(open_files), write_mode_(write_mode) {}

  // Opens the score sheet, then the bulletin, converts line by line and closes both. Returns
  // the first failure, leaving the files open for the exit to close: only a run that outlives
  // the call may be run, never a temporary one, whose files the exit could no longer reach.
  Failure run() &;

 private:
  LineReader reader_;
  LineWriter writer_;
  TextBuffer out_;
  WriteMode write_mode_;
};

}  // namespace vortalix
