#include "textio/line_writer.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>

#include "host/console.h"
#include "textio/file_errors.h"
#include "textio/file_names.h"
#include "textio/open_files.h"

namespace vortalix {

using host::HostFault;

namespace {

constexpr char line_end[] = {'\r', '\n'};

// A bulletin has 20 lines at most.
constexpr std::size_t most_held_lines = 20;

// Whether the fault is another run or program at work on the bulletin: it holds the new file's
// name or has just made a file under it, or has put a file in the bulletin's place. Reported
// where a bulletin held by another run is, at the opening.
bool another_at_work(HostFault fault) {
  return fault == HostFault::locked || fault == HostFault::replaced || fault == HostFault::exists;
}

// Whether the fault leaves the bulletin to be written in place instead of renamed: the folder
// may not be written, a leftover there may not be removed, the new file's name is too long, or
// the file system keeps no locks to tell one run's new file from another's.
bool calls_for_writing_in_place(HostFault fault) {
  switch (fault) {
    case HostFault::refused:
    case HostFault::read_only_medium:
    case HostFault::unusable_name:
    case HostFault::no_locks:
      return true;
    default:
      return false;
  }
}

}  // namespace

// The lines held to be written in place at the close, each with its line end, in memory asked
// for only by a run that writes in place. Only the pages the lines reach are ever touched: the
// count and the ends come first, beside the first line.
struct LineWriter::HeldLines {
  std::size_t count = 0;
  // Where each line ends in bytes, line end included; line i starts where line i - 1 ends.
  std::array<std::size_t, most_held_lines> ends;
  std::array<char, most_held_lines*(max_text_length + sizeof line_end)> bytes;

  TextView line(std::size_t number) const {
    const std::size_t start = number == 0 ? 0 : ends[number - 1];
    return {bytes.data() + start, ends[number] - start - sizeof line_end};
  }
};

// Asked of the C library's allocator, which the run uses anyway, so that holding the lines runs
// as little code as it can that no other run does: every page of the static program that a run
// first executes counts in its resident memory.
void LineWriter::FreeHeldLines::operator()(HeldLines* held) const {
  held->~HeldLines();
  std::free(held);
}

LineWriter::LineWriter(OpenFiles& open_files) : open_files_(open_files) {}

LineWriter::~LineWriter() {
  open_files_.leave(*this);
}

Failure LineWriter::open_output(const char* name, CallSite site, WriteMode mode,
                                const NewFileSites& new_file) {
  host::Opened opened = host::open_for_writing(name);
  // The name the bulletin goes by: a case variant found in the folder replaces the exact name.
  std::optional<std::string> variant;
  if (opened.fault == HostFault::no_such_file) {
    TRY(case_variant_of(name, FileOperation::open_output, site).into(variant));
    if (variant) opened = host::open_for_writing(variant->c_str());
  }
  const char* found = variant ? variant->c_str() : name;
  const bool whole = mode == WriteMode::whole;
  // Written whole, a missing bulletin is made only once the new one is complete.
  if (opened.fault == HostFault::no_such_file && !whole) {
    // A missing file, or a link to one, under whichever name was found. Another run may create
    // it meanwhile: it is then opened as if it had been there, and whichever run holds it first
    // writes it.
    const host::Opened created = host::create_file(found);
    if (created.fault != HostFault::none) {
      return file_failure(FileOperation::create, created.fault, site);
    }
    if (const HostFault fault = host::close_file(created.file); fault != HostFault::none) {
      return file_failure(FileOperation::transfer, fault, site);
    }
    opened = host::open_for_writing(found);
  }
  // The score sheet under another name, through a link: writing it would destroy what is read.
  if (opened.identity.known() && open_files_.holds(opened.identity)) {
    if (opened.fault == HostFault::none) (void)host::close_file(opened.file);
    return {error::file_already_open, site};
  }
  const bool missing = whole && opened.fault == HostFault::no_such_file;
  if (opened.fault != HostFault::none && !missing) {
    return file_failure(FileOperation::open_output, opened.fault, site);
  }

  open_ = true;
  mode_ = mode;
  opened_at_ = site;
  sites_ = new_file;
  file_ = missing ? host::FileHandle{} : opened.file;
  identity_ = opened.identity;
  fill_ = 0;
  whole_lines_ = 0;
  sent_ = 0;
  whole_in_file_ = 0;
  // A device or a FIFO has no content to discard: it is written as the shell's > would.
  truncation_pending_ = !missing && file_.kind == host::FileKind::regular;
  open_files_.enter(*this);
  if (!whole) return {};
  if (const Failure failed = start_whole(found, missing, opened.held, site)) {
    (void)abandon();
    return failed;
  }
  return {};
}

Failure LineWriter::start_whole(const char* name, bool missing, bool held, CallSite site) {
  // A new file takes the old one's place only where nothing else shows the old one: not a FIFO
  // or a device, which a rename would replace, and not where the file system keeps no locks,
  // which alone keep two runs' new files apart.
  bool renamed = missing || (file_.kind == host::FileKind::regular && held);
  host::Standing standing{};
  if (renamed && !missing) {
    standing = host::standing_of(file_);
    if (standing.fault != HostFault::none) {
      return file_failure(FileOperation::open_output, standing.fault, site);
    }
    renamed = standing.replaceable;
  }
  if (renamed) {
    place_ = host::hold_place(name, identity_);
    // A folder the run may not open, searched but not read: no new file can be made there, and
    // an old bulletin is written in place.
    const bool unreadable_folder = place_.fault == HostFault::refused && !missing;
    if (place_.fault != HostFault::none && !unreadable_folder) {
      return file_failure(FileOperation::open_output, place_.fault, site);
    }
    renamed = false;
    if (!unreadable_folder && place_.renamable) {
      TRY(start_new_file(missing ? nullptr : &standing, site).into(renamed));
    }
  }
  if (renamed) return {};
  // Written in place at the close: a missing bulletin is then made in the folder held, which
  // is no longer needed where there is one.
  if (!missing && place_.folder.number >= 0) {
    (void)host::close_file(place_.folder);
    place_.folder = {};
  }
  void* const memory = std::malloc(sizeof(HeldLines));
  if (memory == nullptr) return {error::out_of_memory, site};
  held_.reset(new (memory) HeldLines);
  return {};
}

Result<bool> LineWriter::start_new_file(const host::Standing* old, CallSite site) {
  constexpr bool in_place = false;
  const host::EntryName name = new_file_name_for(place_.entry.view());
  // A name longer than any file system takes: nothing can be made under it.
  if (name.too_long()) return in_place;
  const auto failed = [&](HostFault fault) -> Result<bool> {
    return file_failure(FileOperation::create, fault,
                        another_at_work(fault) ? site : sites_.create);
  };
  // What a killed run left there goes; another run's new file, held, means that run is at work.
  // One that may not be removed, or a file system that cannot tell, leaves the name to it.
  const HostFault cleared = host::remove_leftover(place_, name.c_str());
  if (cleared == HostFault::refused || cleared == HostFault::no_locks) return in_place;
  if (cleared != HostFault::none) return failed(cleared);
  new_file_ = host::create_new_file(
      place_, name,
      old != nullptr ? host::NewFileAccess::owner_only : host::NewFileAccess::as_new_bulletin);
  if (const HostFault fault = new_file_.fault; fault != HostFault::none) {
    new_file_.file = {};
    if (calls_for_writing_in_place(fault)) return in_place;
    return failed(fault);
  }
  // Without locks, nothing keeps another run from taking the new file for a leftover: in place.
  if (!new_file_.held) {
    drop_new_file();
    return in_place;
  }
  if (old != nullptr) {
    if (const HostFault fault = host::give_standing(new_file_.file, *old);
        fault != HostFault::none) {
      drop_new_file();
      // An owner or group this user cannot give the new file: in place.
      if (fault == HostFault::refused) return in_place;
      return file_failure(FileOperation::create, fault, sites_.create);
    }
  }
  bulletin_ = file_;
  file_ = new_file_.file;
  truncation_pending_ = false;
  return true;
}

Failure LineWriter::write_line(TextView text, CallSite site) {
  if (!is_open()) return {error::bad_file_name_or_number, site};
  if (held_) return hold_line(text, site);
  return write_now(text, site);
}

Failure LineWriter::write_now(TextView text, CallSite site) {
  // Most lines fit in what is left of the buffer, line end and all.
  if (text.size() + 2 <= buffer_.size() - fill_) {
    copy_bytes(buffer_.data() + fill_, text.data(), text.size());
    fill_ += text.size();
    buffer_[fill_++] = '\r';
    buffer_[fill_++] = '\n';
    whole_lines_ = fill_;
    return {};
  }
  TRY(store_line(text, site));
  whole_lines_ = fill_;
  return {};
}

// Out of line, so that the lines that fit the buffer, nearly all, pay nothing for its loop.
[[gnu::noinline]] Failure LineWriter::store_line(TextView text, CallSite site) {
  TextView end{line_end, sizeof line_end};
  for (TextView* bytes : {&text, &end}) {
    while (!bytes->empty()) {
      // A block goes out only when a byte arrives for a full buffer, never when it fills.
      if (fill_ == buffer_.size()) TRY(write_block(site, text, end));
      const std::size_t taken = std::min(bytes->size(), buffer_.size() - fill_);
      std::memcpy(buffer_.data() + fill_, bytes->data(), taken);
      fill_ += taken;
      bytes->remove_prefix(taken);
    }
  }
  return {};
}

Failure LineWriter::write_block(CallSite site, TextView unstored_text, TextView unstored_end) {
  // The block is gone from the buffer whatever becomes of it, so that no later write can put
  // it over a file that was never emptied.
  const std::size_t length = fill_;
  const std::size_t whole = whole_lines_;
  fill_ = 0;
  whole_lines_ = 0;
  if (truncation_pending_) {
    truncation_pending_ = false;
    if (const HostFault fault = host::truncate_file(file_, 0); fault != HostFault::none) {
      return file_failure(FileOperation::transfer, fault, site);
    }
  }
  if (length == 0) return {};
  const host::Transferred written = host::write_block(file_, buffer_.data(), length);
  if (written.fault == HostFault::none && written.count == length) {
    if (whole > 0) whole_in_file_ = sent_ + whole;
    sent_ += length;
    return {};
  }
  if (written.fault == HostFault::interrupted) {
    // A new file is removed anyway; anything else is left ending with a whole line.
    if (file_.number != new_file_.file.number) {
      end_with_whole_lines(written.count, whole, length, unstored_text, unstored_end);
    }
    return file_failure(FileOperation::transfer, HostFault::interrupted, site);
  }
  if (written.fault == HostFault::none || written.fault == HostFault::no_space) {
    // What the host did take stays in the file; nothing more can be added to it.
    (void)abandon();
    return {error::disk_full, site};
  }
  return file_failure(FileOperation::transfer, written.fault, site);
}

// Out of line, so that the writes of a run that is left alone stay small.
[[gnu::cold, gnu::noinline]] void LineWriter::end_with_whole_lines(std::size_t taken,
                                                                   std::size_t whole,
                                                                   std::size_t length,
                                                                   TextView unstored_text,
                                                                   TextView unstored_end) {
  // The program is to terminate and waits for no reader any more.
  std::size_t end = sent_ + taken;
  if (whole > taken) {
    // The whole lines of the block that did not go out, in one write that does not wait.
    const host::Transferred handed =
        host::write_without_waiting(file_, buffer_.data() + taken, whole - taken);
    end += handed.count;
    if (handed.fault == HostFault::none && handed.count == whole - taken) {
      whole_in_file_ = sent_ + whole;
    }
  } else if (whole > 0) {
    whole_in_file_ = sent_ + whole;
  }
  if (end == whole_in_file_) return;
  // The file ends inside a line. A regular file is cut back to the end of its last whole line;
  // should that fail too, there is nothing more to be done before the program ends.
  if (file_.kind == host::FileKind::regular) {
    (void)host::truncate_file(file_, whole_in_file_);
    return;
  }
  // A FIFO's reader gets the rest of the line begun in it, when there is room for all of it.
  if (whole > taken) return;
  std::string rest(buffer_.data() + taken, length - taken);
  rest.append(unstored_text).append(unstored_end);
  (void)host::write_without_waiting(file_, rest.data(), rest.size());
}

Failure LineWriter::close(CallSite site) {
  if (!is_open()) return {};
  if (mode_ == WriteMode::as_lines_come) return write_last_block_and_close(site);
  // Asked to terminate before the bulletin takes its place: the old one stays as it was.
  if (host::termination_requested() != 0) {
    (void)abandon();
    return file_failure(FileOperation::transfer, HostFault::interrupted, site);
  }
  if (held_) return write_held_lines(site);
  return rename_new_file(site);
}

Failure LineWriter::write_last_block_and_close(CallSite site) {
  // No line was handed over, and none will be: the old content stays.
  if (truncation_pending_ && fill_ == 0 && host::termination_requested() != 0) {
    truncation_pending_ = false;
  }
  const Failure written = write_block(site);
  if (!is_open()) return written;
  const HostFault fault = host::close_file(file_);
  file_ = {};
  HostFault folder_fault = HostFault::none;
  if (place_.folder.number >= 0) folder_fault = host::close_file(place_.folder);
  release();
  if (written) return written;
  if (fault != HostFault::none) return file_failure(FileOperation::transfer, fault, site);
  if (folder_fault != HostFault::none) {
    return file_failure(FileOperation::transfer, folder_fault, site);
  }
  return {};
}

Failure LineWriter::close_after_failure(CallSite site) {
  if (!is_open() || mode_ == WriteMode::as_lines_come) return close(site);
  // Nothing was written where the bulletin is: closing it can only fail as a close does.
  if (const HostFault fault = abandon(); fault != HostFault::none) {
    return file_failure(FileOperation::transfer, fault, site);
  }
  return {};
}

Failure LineWriter::hold_line(TextView text, CallSite site) {
  HeldLines& held = *held_;
  const std::size_t start = held.count == 0 ? 0 : held.ends[held.count - 1];
  // The run hands over no more lines than a bulletin has; anything beyond has no room.
  if (held.count == most_held_lines || text.size() + sizeof line_end > held.bytes.size() - start) {
    return {error::out_of_memory, site};
  }
  char* const at = held.bytes.data() + start;
  copy_bytes(at, text.data(), text.size());
  at[text.size()] = '\r';
  at[text.size() + 1] = '\n';
  held.ends[held.count++] = start + text.size() + sizeof line_end;
  return {};
}

Failure LineWriter::rename_new_file(CallSite site) {
  if (const Failure written = write_block(site)) {
    if (is_open()) (void)abandon();
    return written;
  }
  if (const HostFault fault = host::flush_file(file_); fault != HostFault::none) {
    (void)abandon();
    return file_failure(FileOperation::transfer, fault, sites_.flush);
  }
  if (host::termination_requested() != 0) {
    (void)abandon();
    return file_failure(FileOperation::transfer, HostFault::interrupted, site);
  }
  const HostFault fault = host::put_in_place(place_, new_file_, bulletin_);
  // The folder or the mount refuses the rename: the bulletin is written in place, as without the
  // option, from the new file.
  if (fault == HostFault::refused) return write_new_file_in_place(site);
  // Both handles are released, and after a failure the new file is removed.
  new_file_.file = {};
  bulletin_ = {};
  file_ = {};
  HostFault flushed = HostFault::none;
  HostFault folder_closed = HostFault::none;
  if (place_.folder.number >= 0) {
    // Renamed: a loss of power must not bring the old bulletin back.
    if (fault == HostFault::none) flushed = host::flush_file(place_.folder);
    folder_closed = host::close_file(place_.folder);
  }
  release();
  if (fault != HostFault::none) {
    // A holder of the bulletin that keeps the rename from being made (on Windows, a caller that
    // has it open, most often one viewing it) is reported at the rename, not as another run.
    const bool at_opening = another_at_work(fault) && fault != HostFault::locked;
    return file_failure(FileOperation::transfer, fault, at_opening ? opened_at_ : sites_.rename);
  }
  if (flushed != HostFault::none) {
    return file_failure(FileOperation::transfer, flushed, sites_.flush);
  }
  if (folder_closed != HostFault::none) {
    return file_failure(FileOperation::transfer, folder_closed, sites_.rename);
  }
  return {};
}

Failure LineWriter::write_held_lines(CallSite site) {
  if (file_.number < 0) {
    if (const Failure failed = make_missing_bulletin()) {
      (void)abandon();
      return failed;
    }
  }
  const HeldLines& held = *held_;
  for (std::size_t line = 0; line < held.count; ++line) {
    if (const Failure written = write_now(held.line(line), site)) {
      // A failed write may have left the file open, as it does when lines come one by one.
      if (is_open()) (void)abandon();
      return written;
    }
  }
  return write_last_block_and_close(site);
}

Failure LineWriter::write_new_file_in_place(CallSite site) {
  if (bulletin_.number < 0) {
    if (const Failure failed = make_missing_bulletin()) {
      (void)abandon();
      return failed;
    }
  } else {
    file_ = bulletin_;
    bulletin_ = {};
    truncation_pending_ = file_.kind == host::FileKind::regular;
  }
  // The bulletin's bytes go out in the blocks they went out in to the new file, each ending with
  // the last whole line it holds.
  for (std::size_t offset = 0;;) {
    const host::Transferred read =
        host::read_block_at(new_file_.file, offset, buffer_.data(), buffer_.size());
    if (read.fault != HostFault::none) {
      (void)abandon();
      return file_failure(FileOperation::transfer, read.fault, site);
    }
    if (read.count == 0) break;
    offset += read.count;
    fill_ = read.count;
    const std::size_t last_end = TextView(buffer_.data(), fill_).rfind("\r\n");
    whole_lines_ = last_end == TextView::npos ? 0 : last_end + sizeof line_end;
    if (const Failure failed = write_block(site)) {
      if (is_open()) (void)abandon();
      return failed;
    }
  }
  // Its bytes are in the bulletin; one that may not be removed stays for the next run to find.
  drop_new_file();
  return write_last_block_and_close(site);
}

Failure LineWriter::make_missing_bulletin() {
  // Only where there still is none: a bulletin that another run made meanwhile stands.
  const host::NewFile made =
      host::create_new_file(place_, place_.entry, host::NewFileAccess::as_new_bulletin);
  if (made.fault != HostFault::none) {
    return file_failure(FileOperation::create, made.fault, opened_at_);
  }
  file_ = made.file;
  identity_ = made.identity;
  truncation_pending_ = false;
  return {};
}

void LineWriter::drop_new_file() {
  if (new_file_.file.number < 0) return;
  (void)host::discard_new_file(place_, new_file_);
  if (file_.number == new_file_.file.number) file_ = {};
  new_file_.file = {};
}

HostFault LineWriter::abandon() {
  drop_new_file();
  HostFault fault = HostFault::none;
  for (const host::FileHandle file : {bulletin_, file_, place_.folder}) {
    if (file.number < 0) continue;
    if (const HostFault closed = host::close_file(file); fault == HostFault::none) fault = closed;
  }
  bulletin_ = {};
  release();
  return fault;
}

void LineWriter::release() {
  file_ = {};
  place_.folder = {};
  held_.reset();
  open_ = false;
  open_files_.leave(*this);
}

}  // namespace vortalix
