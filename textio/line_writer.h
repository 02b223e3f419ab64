// LineWriter: writes the bulletin, one CR LF-ended line per call, through a 512-byte block
// buffer. An existing file is taken over and emptied only by the first block write, so a run
// that fails before any line is written leaves it as it was. Asked to write the bulletin whole,
// it writes a new file of its own beside the old bulletin and renames it into place once
// complete, or, where a rename would change what others see, holds the lines until the last and
// writes them in place.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "host/files.h"
#include "textio/run_error.h"
#include "textio/text.h"

namespace vortalix {

class OpenFiles;

// How the bulletin reaches its file.
enum class WriteMode : std::uint8_t {
  // As the lines come: a run that fails leaves the lines written before the failure.
  as_lines_come,
  // Whole: nothing is written where the bulletin is until every line is there, so a run that
  // fails leaves the old bulletin as it was, or none where there was none.
  whole,
};

// The steps at which a writer that writes the bulletin whole reports the failures of its new
// file: making it, flushing it (and its folder once it is renamed), and renaming it over the old
// bulletin. Another run at work, one that holds the new file's name or has put a file in the
// bulletin's place, is reported at the opening's site, as a bulletin held by one is; a holder of
// the bulletin that keeps the rename from being made, at the rename's.
struct NewFileSites {
  CallSite create;
  CallSite flush;
  CallSite rename;
};

// The name of the new file that is to take the place of the file named entry, beside it: hidden
// from a plain listing, telling whose it is, not ending in .ans, and one for each bulletin.
inline host::EntryName new_file_name_for(std::string_view entry) {
  return host::EntryName(".").append(entry).append(".vortalix-new");
}

class LineWriter {
 public:
  explicit LineWriter(OpenFiles& open_files);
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
  // it is locked (another run is writing it), another run has put a new bulletin in its place
  // meanwhile, or it is write-protected, Out of memory, and the device-failure numbers, Device
  // I/O error for any cause not placed. Stops instead, touching nothing, once the program is to
  // terminate. A failed opening leaves nothing open and nothing made.
  // Writing whole, a missing file is not created, and the way the bulletin will reach its file
  // is chosen now (see start_whole); new_file names the new file's own steps.
  Failure open_output(const char* name, CallSite site, WriteMode mode = WriteMode::as_lines_come,
                      const NewFileSites& new_file = {});

  // Stores the bytes and CR LF. Touches the file only when the buffer overflows: fails with Disk
  // full when the host takes less than the block (the file is then closed at once), Path/File
  // access error, Permission denied or a device-failure number when the write fails otherwise,
  // and Bad file name or number when the writer is not open.
  Failure write_line(TextView text, CallSite site);

  // Writes out the buffer and releases the file; the writer counts as closed even when that
  // fails, and the first failure is returned. Does nothing on a writer that is not open. Once
  // the program is to terminate, a file that no line was handed for is left as it was: its old
  // content is not discarded for a bulletin that will never come.
  // Writing whole, this is where the bulletin takes its place: the new file is flushed and
  // renamed over the old bulletin, or the held lines are written in place. Any failure before the
  // rename, a termination included, leaves the old bulletin as it was; in place, a failed write
  // leaves what it leaves when the lines are written as they come.
  Failure close(CallSite site);

  // Closes the file after the run failed: as close, but a writer that writes whole writes
  // nothing more and leaves the old bulletin as it was.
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
  // Writes the last block and closes the file.
  Failure write_last_block_and_close(CallSite site);

  // Writing whole: chooses how, for the bulletin found under name (missing when there is none).
  // A new file beside it, renamed over it at the close, where that changes nothing else that
  // others see; otherwise the lines are held and written in place at the close.
  Failure start_whole(const char* name, bool missing, bool held, CallSite site);
  // Makes the new file, given the old bulletin's standing (none where there is no bulletin):
  // true once it is made, false where the bulletin is to be written in place after all.
  Result<bool> start_new_file(const host::Standing* old, CallSite site);
  Failure hold_line(TextView text, CallSite site);
  // Flushes the new file, renames it over the old bulletin and flushes the folder.
  Failure rename_new_file(CallSite site);
  // Writes the bulletin in place from the held lines, or from the new file where its rename was
  // refused, making a missing bulletin only now.
  Failure write_held_lines(CallSite site);
  Failure write_new_file_in_place(CallSite site);
  Failure make_missing_bulletin();
  // Removes the new file, if there is one, and forgets it; the blocks then go nowhere until the
  // writer has another file.
  void drop_new_file();
  // Gives up what the writer holds at once: the new file is removed, every file and the folder
  // closed; returns the first fault of the closes.
  host::HostFault abandon();
  void release();

  OpenFiles& open_files_;
  bool open_ = false;
  WriteMode mode_ = WriteMode::as_lines_come;
  // Where the blocks go: the bulletin, or the new file.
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

  // Writing whole: the opening's site and the new file's, the folder held (number -1 without
  // one), the new file while it exists, the old bulletin held while the new file takes the
  // blocks, and the lines held to be written in place.
  CallSite opened_at_{};
  NewFileSites sites_{};
  host::Place place_{};
  host::NewFile new_file_{};
  host::FileHandle bulletin_;
  struct HeldLines;
  struct FreeHeldLines {
    void operator()(HeldLines* held) const;
  };
  std::unique_ptr<HeldLines, FreeHeldLines> held_;
};

}  // namespace vortalix
