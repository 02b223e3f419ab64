#include "textio/line_writer.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "host/console.h"
#include "textio/file_errors.h"
#include "textio/file_names.h"
#include "textio/open_files.h"

namespace vortalix {

using host::HostFault;

LineWriter::~LineWriter() {
  open_files_.leave(*this);
}

Failure LineWriter::open_output(const char* name, CallSite site) {
  host::Opened opened = host::open_for_writing(name);
  // The name the bulletin goes by: a case variant found in the folder replaces the exact name.
  std::optional<std::string> variant;
  if (opened.fault == HostFault::no_such_file) {
    TRY(case_variant_of(name, FileOperation::open_output, site).into(variant));
    if (variant) opened = host::open_for_writing(variant->c_str());
  }
  if (opened.fault == HostFault::no_such_file) {
    // A missing file, or a link to one, under whichever name was found. Another run may create
    // it meanwhile: it is then opened as if it had been there, and whichever run holds it first
    // writes it.
    const char* missing = variant ? variant->c_str() : name;
    const host::Opened created = host::create_file(missing);
    if (created.fault != HostFault::none) {
      return file_failure(FileOperation::create, created.fault, site);
    }
    if (const HostFault fault = host::close_file(created.file); fault != HostFault::none) {
      return file_failure(FileOperation::transfer, fault, site);
    }
    opened = host::open_for_writing(missing);
  }
  // The score sheet under another name, through a link: writing it would destroy what is read.
  if (opened.identity.known() && open_files_.holds(opened.identity)) {
    if (opened.fault == HostFault::none) (void)host::close_file(opened.file);
    return {error::file_already_open, site};
  }
  if (opened.fault != HostFault::none) {
    return file_failure(FileOperation::open_output, opened.fault, site);
  }

  file_ = opened.file;
  identity_ = opened.identity;
  fill_ = 0;
  // A device or a FIFO has no content to discard: it is written as the shell's > would.
  truncation_pending_ = file_.kind == host::FileKind::regular;
  open_files_.enter(*this);
  return {};
}

Failure LineWriter::write_line(TextView text, CallSite site) {
  if (!is_open()) return {error::bad_file_name_or_number, site};
  // Most lines fit in what is left of the buffer, line end and all.
  if (text.size() + 2 <= buffer_.size() - fill_) {
    copy_bytes(buffer_.data() + fill_, text.data(), text.size());
    fill_ += text.size();
    buffer_[fill_++] = '\r';
    buffer_[fill_++] = '\n';
    whole_lines_ = fill_;
    return {};
  }
  TRY(store(text, site));
  constexpr char line_end[] = {'\r', '\n'};
  TRY(store({line_end, sizeof line_end}, site));
  whole_lines_ = fill_;
  return {};
}

Failure LineWriter::store(TextView bytes, CallSite site) {
  while (!bytes.empty()) {
    // A block goes out only when a byte arrives for a full buffer, never when it fills.
    if (fill_ == buffer_.size()) TRY(write_block(site));
    const std::size_t taken = std::min(bytes.size(), buffer_.size() - fill_);
    std::memcpy(buffer_.data() + fill_, bytes.data(), taken);
    fill_ += taken;
    bytes.remove_prefix(taken);
  }
  return {};
}

Failure LineWriter::write_block(CallSite site) {
  // The block is gone from the buffer whatever becomes of it, so that no later write can put
  // it over a file that was never emptied.
  const std::size_t length = fill_;
  const std::size_t whole = whole_lines_;
  fill_ = 0;
  whole_lines_ = 0;
  if (truncation_pending_) {
    truncation_pending_ = false;
    if (const HostFault fault = host::truncate_file(file_); fault != HostFault::none) {
      return file_failure(FileOperation::transfer, fault, site);
    }
  }
  if (length == 0) return {};
  const host::Transferred written = host::write_block(file_, buffer_.data(), length);
  if (written.fault == HostFault::none && written.count == length) return {};
  if (written.fault == HostFault::interrupted) {
    // The program is to terminate and waits for no reader any more; a FIFO's reader still gets
    // the lines whole, the one that began in the last block gone out included, when there is
    // room for them at once.
    if (written.count < whole) {
      (void)host::write_without_waiting(file_, buffer_.data() + written.count,
                                        whole - written.count);
    }
    return file_failure(FileOperation::transfer, HostFault::interrupted, site);
  }
  if (written.fault == HostFault::none || written.fault == HostFault::no_space) {
    // What the host did take stays in the file; nothing more can be added to it.
    (void)host::close_file(file_);
    release();
    return {error::disk_full, site};
  }
  return file_failure(FileOperation::transfer, written.fault, site);
}

Failure LineWriter::close(CallSite site) {
  if (!is_open()) return {};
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

void LineWriter::release() {
  file_ = {};
  open_files_.leave(*this);
}

}  // namespace vortalix
