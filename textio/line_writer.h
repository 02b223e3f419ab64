// LineWriter: writes the bulletin, one CR LF-ended line per call, through a 512-byte block
// buffer. An existing file is taken over and emptied only by the first block write, so a run
// that fails before any line is written leaves it as it was.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "host/files.h"
#include "textio/run_error.h"
#include "textio/text.h"

namespace vortalix {

class OpenFiles;

class LineWriter {
 public:
  explicit LineWriter(OpenFiles& open_files) : open_files_(open_files) {}
  ~LineWriter();
  LineWriter(const LineWriter&) = delete;
  LineWriter& operator=(const LineWriter&) = delete;

  // Opens the file for writing only; writes nothing yet. A name missing under its exact
  // spelling is looked for regardless of case (see case_variant_of), and created only when
  // that finds nothing; a link to a missing file creates the file it leads to. A regular file
  // is emptied by the first block written, any other (a device, a FIFO) is not. Fails with 53
  // when several files differ from the name only in case, 55 when the file is already open
  // under whatever name, 76 for a missing directory, 75 when the file may not be written or
  // created or the name leads nowhere, 67 when no handle or directory entry is left, 70 when it
  // is locked (another run is writing it) or write-protected, 7 without memory, and the
  // device-failure numbers, 57 for any cause not placed. Stops instead, touching nothing, once
  // the program is to terminate.
  Failure open_output(const char* name, CallSite site);

  // Stores the bytes and CR LF. Touches the file only when the buffer overflows: fails with 61 when
  // the host takes less than the block (the file is then closed at once), 75, 70 or a
  // device-failure number when the write fails otherwise, and 52 when the writer is not open.
  Failure write_line(TextView text, CallSite site);

  // Writes out the buffer and releases the file; the writer counts as closed even when that
  // fails, and the first failure is returned. Does nothing on a writer that is not open. Once
  // the program is to terminate, a file that no line was handed for is left as it was: its old
  // content is not discarded for a bulletin that will never come.
  Failure close(CallSite site);

  bool is_open() const { return file_.number >= 0; }
  // Which file is open.
  const host::FileIdentity& identity() const { return identity_; }

 private:
  Failure store(TextView bytes, CallSite site);
  // Writes the buffer out, emptying the file first when it is the first block; fails when the
  // host does not take every byte, closing the file at once when it took only part (61). A
  // write given up because the program is to terminate hands over what the block holds of
  // whole lines without waiting, when the file takes it at once, and fails with the stop.
  Failure write_block(CallSite site);
  void release();

  OpenFiles& open_files_;
  host::FileHandle file_;
  host::FileIdentity identity_;
  std::array<char, 512> buffer_;
  std::size_t fill_ = 0;
  // How many bytes at the start of the buffer end with the last line stored whole: fill_ after
  // a line, 0 while a line that began in a block gone out is stored.
  std::size_t whole_lines_ = 0;
  bool truncation_pending_ = false;
};

}  // namespace vortalix
