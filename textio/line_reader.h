// LineReader: reads a score sheet as lines, by the rules of DOS text files. A line ends at CR or
// CR LF; a lone LF, and a CR right behind such an LF, belong to the line; NUL bytes are
// dropped; Ctrl-Z or the physical end ends the file. The file is read front to back in blocks
// of 512 bytes.
#pragma once

#include <array>
#include <cstddef>

#include "host/files.h"
#include "textio/run_error.h"
#include "textio/text.h"

namespace vortalix {

class OpenFiles;

class LineReader {
 public:
  explicit LineReader(OpenFiles& open_files) : open_files_(open_files) {}
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // Opens the file for reading only; reads nothing yet. A name missing under its exact
  // spelling is looked for regardless of case (see case_variant_of). Fails with File not found
  // when there is no such file, or several differing only in case, Path not found for a missing
  // directory, Path/File access error when access is refused (a directory included) or the name
  // leads nowhere, Permission denied when the file is locked, Too many files when no handle is
  // free, Out of memory, and the device-failure numbers, Device I/O error for any cause
  // not placed. Stops instead once the program is to terminate.
  Failure open_input(const char* name, CallSite site);

  // Sets line to the next line without its line end, valid until the next call. Fails with Input
  // past end of file when no byte is left, Out of string space as soon as the line would pass
  // 32767 bytes, Path/File access error, Permission denied or a device-failure
  // number when a block read fails. Fails with the stop once the program is to terminate: before
  // the line when the request has come, or while it waits for the file to deliver more.
  Failure read_line(TextView& line, CallSite site);

  // Releases the file; the reader counts as closed even when the host reports a failure,
  // which is then returned.
  Failure close_input(CallSite site);

  // Which file is open.
  const host::FileIdentity& identity() const { return identity_; }

 private:
  static constexpr int end_of_input = -1;
  static constexpr int fetch_failed = -2;  // failure_ says why

  // The next byte, end_of_input, or fetch_failed.
  int fetch(CallSite site);
  void give_back() { --block_pos_; }
  // Adds the bytes to the line; false, with failure_ set, when the line would pass its bound.
  bool append(TextView bytes, CallSite site);

  OpenFiles& open_files_;
  host::FileHandle file_;
  host::FileIdentity identity_;
  static constexpr std::size_t block_size = 512;
  // One block, a NUL behind its valid bytes where a scan for the end of a run stops, and room
  // for the scan's last 16-byte load; zeroed once, so that no load meets undefined bytes.
  std::array<char, block_size + 16> block_{};
  std::size_t block_count_ = 0;
  std::size_t block_pos_ = 0;
  bool at_end_ = false;
  // A line that does not lie whole in one block is gathered here.
  TextBuffer line_;
  Failure failure_;
};

}  // namespace vortalix
