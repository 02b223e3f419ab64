#include "textio/line_writer.h"

#include <algorithm>
#include <array>
#include <cstring>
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

// The lines held until the bulletin is complete. A bulletin has 20 lines at most; they wait in
// storage set aside when the program starts, so that holding even the longest asks the system
// for nothing, and a run that keeps nothing does not touch it.
constexpr std::size_t most_held_lines = 20;
struct HeldLines {
  // The lines as the bulletin holds them, each with its line end.
  std::array<char, most_held_lines*(max_text_length + sizeof line_end)> bytes;
  // Where each line ends in bytes, line end included; line i starts where line i - 1 ends.
  std::array<std::size_t, most_held_lines> ends;
};
HeldLines held;

// Held line number line, without its line end.
TextView held_line(std::size_t line) {
  const std::size_t start = line == 0 ? 0 : held.ends[line - 1];
  return {held.bytes.data() + start, held.ends[line] - start - sizeof line_end};
}

// The name the replacement is written under, beside the file it is to replace: it says whose it
// is, and a listing of the bulletins (*.ans) does not show it.
constexpr std::string_view replacement_name = "vortalix.new";

std::string replacement_beside(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return std::string(replacement_name);
  return path.substr(0, slash + 1).append(replacement_name);
}

}  // namespace

LineWriter::~LineWriter() {
  open_files_.leave(*this);
}

Failure LineWriter::open_output(const char* name, CallSite site, OnFailure on_failure,
                                const ReplacementSites& replacing) {
  host::Opened opened = host::open_for_writing(name);
  // The name the bulletin goes by: a case variant found in the folder replaces the exact name.
  std::optional<std::string> variant;
  if (opened.fault == HostFault::no_such_file) {
    TRY(case_variant_of(name, FileOperation::open_output, site).into(variant));
    if (variant) opened = host::open_for_writing(variant->c_str());
  }
  const char* found = variant ? variant->c_str() : name;
  const bool keeps_old = on_failure == OnFailure::keep_old_bulletin;
  // Kept until the new bulletin is complete, a missing one is made only then.
  if (opened.fault == HostFault::no_such_file && !keeps_old) {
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
  const bool missing = keeps_old && opened.fault == HostFault::no_such_file;
  if (opened.fault != HostFault::none && !missing) {
    return file_failure(FileOperation::open_output, opened.fault, site);
  }
  if (keeps_old) {
    place_ = host::place_of(found);
    HostFault fault = place_.fault;
    // Another run put a new bulletin in place of the one held here, and will have written it.
    if (fault == HostFault::none && !missing && place_.identity != opened.identity) {
      fault = HostFault::locked;
    }
    if (fault != HostFault::none) {
      if (!missing) (void)host::close_file(opened.file);
      return file_failure(FileOperation::open_output, fault, site);
    }
  }

  open_ = true;
  on_failure_ = on_failure;
  opened_at_ = site;
  replacing_ = replacing;
  file_ = missing ? host::FileHandle{} : opened.file;
  identity_ = opened.identity;
  fill_ = 0;
  whole_lines_ = 0;
  sent_ = 0;
  whole_in_file_ = 0;
  held_lines_ = 0;
  // A device or a FIFO has no content to discard: it is written as the shell's > would.
  truncation_pending_ = !missing && file_.kind == host::FileKind::regular;
  open_files_.enter(*this);
  if (missing) {
    // Nothing to lock where there is no bulletin: its replacement is held instead, from now on.
    bool started = false;
    TRY(start_replacement(nullptr, site, started));
  }
  return {};
}

Failure LineWriter::write_line(TextView text, CallSite site) {
  if (!is_open()) return {error::bad_file_name_or_number, site};
  if (on_failure_ == OnFailure::keep_old_bulletin) return hold_line(text, site);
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
    // A replacement is removed anyway; anything else is left ending with a whole line.
    if (replacement_.empty()) {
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
  if (on_failure_ == OnFailure::keep_old_bulletin) return replace_whole(site);
  // No line was handed over, and none will be: the old content stays.
  if (truncation_pending_ && fill_ == 0 && host::termination_requested() != 0) {
    truncation_pending_ = false;
  }
  const Failure written = write_block(site);
  if (!is_open()) return written;
  const HostFault fault = host::close_file(file_);
  release();
  if (written) return written;
  if (fault != HostFault::none) return file_failure(FileOperation::transfer, fault, site);
  return {};
}

Failure LineWriter::close_after_failure(CallSite site) {
  if (!is_open() || on_failure_ == OnFailure::keep_lines_written) return close(site);
  // Nothing was written to the old bulletin: closing it can only fail as a close does.
  if (const HostFault fault = abandon(); fault != HostFault::none) {
    return file_failure(FileOperation::transfer, fault, site);
  }
  return {};
}

Failure LineWriter::hold_line(TextView text, CallSite site) {
  const std::size_t start = held_lines_ == 0 ? 0 : held.ends[held_lines_ - 1];
  // The run hands over no more lines than a bulletin has; anything beyond has no room.
  if (held_lines_ == most_held_lines || text.size() + sizeof line_end > held.bytes.size() - start) {
    return {error::out_of_memory, site};
  }
  char* const at = held.bytes.data() + start;
  copy_bytes(at, text.data(), text.size());
  at[text.size()] = '\r';
  at[text.size() + 1] = '\n';
  held.ends[held_lines_++] = start + text.size() + sizeof line_end;
  return {};
}

Failure LineWriter::replace_whole(CallSite site) {
  // Asked to terminate before the replacement: the old bulletin stays as it was.
  if (host::termination_requested() != 0) {
    (void)abandon();
    return file_failure(FileOperation::transfer, HostFault::interrupted, site);
  }
  // Without an old bulletin, the replacement was made when the bulletin was opened.
  if (!replacement_.empty()) return finish_replacement(site);
  const host::Standing standing = host::standing_of(file_);
  if (standing.fault != HostFault::none) {
    (void)abandon();
    return file_failure(FileOperation::transfer, standing.fault, site);
  }
  if (standing.replaceable) {
    bool started = false;
    TRY(start_replacement(&standing, opened_at_, started));
    if (started) return finish_replacement(site);
  }
  // Written in place, as if the lines came one by one.
  on_failure_ = OnFailure::keep_lines_written;
  if (const Failure written = write_held_lines(site)) {
    // A failed write may have left the file open, as it does when lines come one by one.
    if (is_open()) (void)abandon();
    return written;
  }
  return close(site);
}

Failure LineWriter::start_replacement(const host::Standing* old, CallSite site, bool& started) {
  std::string path = replacement_beside(place_.path);
  const host::Opened opened = host::open_replacement(path.c_str());
  // No room for it here (a folder the run may not write): the bulletin is written in place.
  if (opened.fault == HostFault::refused && old != nullptr) return {};
  if (opened.fault != HostFault::none) {
    (void)abandon();
    // Held by another run, it is as busy as a bulletin held by one.
    const CallSite at = opened.fault == HostFault::locked ? site : replacing_.open;
    return file_failure(FileOperation::create, opened.fault, at);
  }
  old_ = file_;
  file_ = opened.file;
  replacement_ = std::move(path);
  truncation_pending_ = false;
  if (const HostFault fault = host::give_standing(file_, old); fault != HostFault::none) {
    if (fault == HostFault::refused && old != nullptr) {
      // Another owner or group, which this user cannot give the replacement: in place.
      drop_replacement();
      truncation_pending_ = true;
      return {};
    }
    (void)abandon();
    return file_failure(FileOperation::create, fault, replacing_.open);
  }
  started = true;
  return {};
}

Failure LineWriter::finish_replacement(CallSite site) {
  // Nobody sees the replacement until it is whole: its blocks need no care for the lines in
  // them, and go out as the held lines lie.
  const std::size_t size = held_lines_ == 0 ? 0 : held.ends[held_lines_ - 1];
  for (std::size_t offset = 0; offset < size; offset += buffer_.size()) {
    fill_ = std::min(buffer_.size(), size - offset);
    std::memcpy(buffer_.data(), held.bytes.data() + offset, fill_);
    if (const Failure written = write_block(site)) {
      if (is_open()) (void)abandon();
      return written;
    }
  }
  if (const HostFault fault = host::flush_file(file_); fault != HostFault::none) {
    (void)abandon();
    return file_failure(FileOperation::transfer, fault, replacing_.flush);
  }
  if (host::termination_requested() != 0) {
    (void)abandon();
    return file_failure(FileOperation::transfer, HostFault::interrupted, site);
  }
  const HostFault fault =
      host::put_in_place(file_, replacement_.c_str(), old_, place_.path.c_str());
  replacement_.clear();
  old_ = {};
  release();
  if (fault != HostFault::none) {
    return file_failure(FileOperation::transfer, fault, replacing_.put_in_place);
  }
  return {};
}

Failure LineWriter::write_held_lines(CallSite site) {
  for (std::size_t line = 0; line < held_lines_; ++line) TRY(write_now(held_line(line), site));
  return write_block(site);
}

void LineWriter::drop_replacement() {
  if (replacement_.empty()) return;
  (void)host::discard_replacement(file_, replacement_.c_str());
  replacement_.clear();
  file_ = old_;
  old_ = {};
}

HostFault LineWriter::abandon() {
  drop_replacement();
  HostFault fault = HostFault::none;
  if (file_.number >= 0) fault = host::close_file(file_);
  release();
  return fault;
}

void LineWriter::release() {
  file_ = {};
  open_ = false;
  open_files_.leave(*this);
}

}  // namespace vortalix
