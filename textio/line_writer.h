// LineWriter: writes the bulletin, one CR LF-ended line per call, through a 512-byte block
// buffer. An existing file is taken over and emptied only by the first block write, so a run
// that fails before any line is written leaves it as it was. Asked to keep the old bulletin, it
// holds every line until the last and only then replaces the old bulletin whole.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "host/files.h"
#include "textio/run_error.h"
#include "textio/text.h"

namespace vortalix {

class OpenFiles;

// What a run that fails leaves where the bulletin is.
enum class OnFailure : std::uint8_t {
  // The lines written before the failure: the bulletin is written as its lines come.
  keep_lines_written,
  // The old bulletin as it was, or none where there was none: nothing is written until every
  // line is there, and then the new bulletin takes the old one's place whole.
  keep_old_bulletin,
};

// The steps that a writer keeping the old bulletin reports the failures of its replacement at:
// creating it, flushing it, and renaming it over the old bulletin. A replacement held by another
// run is reported as the bulletin would be, at the opening's site.
struct ReplacementSites {
  CallSite open;
  CallSite flush;
  CallSite put_in_place;
};

class LineWriter {
 public:
  explicit LineWriter(OpenFiles& open_files) : open_files_(open_files) {}
  ~LineWriter();
  LineWriter(const LineWriter&) = delete;
  LineWriter& operator=(const LineWriter&) = delete;

  // Opens the file for writing only; writes nothing yet. A name missing under its exact
  // spelling is looked for regardless of case (see case_variant_of), and created only when
  // that finds nothing; a link to a missing file creates the file it leads to. A regular file
  // is emptied by the first block written, any other (a device, a FIFO) is not. Fails with
  // File not found when several files differ from the name only in case, File already open
  // when the file is already open under whatever name, Path not found for a missing directory,
  // Path/File access error when the file may not be written or created or the name leads
  // nowhere, Too many files when no handle or directory entry is left, Permission denied when
  // it is locked (another run is writing it) or write-protected, Out of memory, and the
  // device-failure numbers, Device I/O error for any cause not placed. Stops instead, touching
  // nothing, once the program is to terminate.
  // To keep the old bulletin, a missing file is not created: its replacement is, and held from
  // now on against other runs (Permission denied when another holds it). The file held must be
  // the one the name still leads to (Permission denied when another run has meanwhile put a new
  // one in its place). replacing names the replacement's own steps.
  Failure open_output(const char* name, CallSite site,
                      OnFailure on_failure = OnFailure::keep_lines_written,
                      const ReplacementSites& replacing = {});

  // Stores the bytes and CR LF. Touches the file only when the buffer overflows: fails with Disk
  // full when the host takes less than the block (the file is then closed at once), Path/File
  // access error, Permission denied or a device-failure number when the write fails otherwise,
  // and Bad file name or number when the writer is not open.
  Failure write_line(TextView text, CallSite site);

  // Writes out the buffer and releases the file; the writer counts as closed even when that
  // fails, and the first failure is returned. Does nothing on a writer that is not open. Once
  // the program is to terminate, a file that no line was handed for is left as it was: its old
  // content is not discarded for a bulletin that will never come.
  // Keeping the old bulletin, this is where the held lines are written: into a replacement beside
  // the bulletin, flushed and renamed over it, or, where a rename would change what others see
  // of the bulletin (see replaces_by_rename), into the bulletin itself. Any failure before the
  // rename, a termination included, leaves the old bulletin as it was; writing in place, a
  // failure of a write leaves what the writer leaves when it writes as the lines come.
  Failure close(CallSite site);

  // Closes the file after the run failed: as close, but a writer that keeps the old bulletin
  // writes nothing of the lines it holds and leaves the old bulletin as it was.
  Failure close_after_failure(CallSite site);

  bool is_open() const { return open_; }
  // Which file is open.
  const host::FileIdentity& identity() const { return identity_; }

 private:
  // The line and its line end go into the buffer, and out in blocks as it fills.
  Failure write_now(TextView text, CallSite site);
  Failure store_line(TextView text, CallSite site);
  // Writes the buffer out, emptying the file first when it is the first block; fails when the
  // host does not take every byte, closing the file at once when it took only part (Disk full).
  // A write given up because the program is to terminate leaves the file ending with a whole
  // line (see end_with_whole_lines); unstored is what is left of the line being stored.
  Failure write_block(CallSite site, TextView unstored_text = {}, TextView unstored_end = {});
  // After a block write given up for a termination, of which the file took taken bytes: hands
  // over without waiting the whole lines the block holds, or the rest of the line begun in the
  // file when a special file has room for all of it, and cuts a regular file back to the end of
  // its last whole line.
  void end_with_whole_lines(std::size_t taken, std::size_t whole, std::size_t length,
                            TextView unstored_text, TextView unstored_end);

  // Keeping the old bulletin: adds the line to those held.
  Failure hold_line(TextView text, CallSite site);
  // Writes the held lines and puts them in the old bulletin's place.
  Failure replace_whole(CallSite site);
  // Creates the replacement beside the bulletin's place and gives it the old bulletin's owner,
  // group and mode (old), or a new file's (none); leaves started false when the bulletin is to be
  // written in place instead.
  Failure start_replacement(const host::Standing* old, CallSite site, bool& started);
  // Writes the held lines into the replacement, flushes it and renames it over the bulletin.
  Failure finish_replacement(CallSite site);
  Failure write_held_lines(CallSite site);
  // Removes the replacement, if there is one, and goes back to the old bulletin's handle.
  void drop_replacement();
  // Gives up what the writer holds at once: a replacement is removed, the file closed; returns
  // how the close went.
  host::HostFault abandon();
  void release();

  OpenFiles& open_files_;
  bool open_ = false;
  OnFailure on_failure_ = OnFailure::keep_lines_written;
  host::FileHandle file_;
  host::FileIdentity identity_;
  std::array<char, 512> buffer_;
  std::size_t fill_ = 0;
  // How many bytes at the start of the buffer end with the last line stored whole: fill_ after
  // a line, 0 while a line that began in a block gone out is stored.
  std::size_t whole_lines_ = 0;
  bool truncation_pending_ = false;
  // What the file has taken, and where in it the last whole line it has taken ends.
  std::size_t sent_ = 0;
  std::size_t whole_in_file_ = 0;

  // Keeping the old bulletin: where the new one is to go, the old one's handle while the
  // replacement is written (number -1 without one), and the replacement's path while it exists.
  CallSite opened_at_{};
  ReplacementSites replacing_{};
  host::Place place_;
  host::FileHandle old_;
  std::string replacement_;
  std::size_t held_lines_ = 0;
};

}  // namespace vortalix
