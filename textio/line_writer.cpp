#include "textio/line_writer.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "host/console.h"
#include "textio/file_errors.h"
#include "textio/file_names.h"
#include "textio/open_files.h"

namespace vortalix {

using host::HostFault;

void LineWriter::open_output(const char* name, CallSite site) {
  // Asked to terminate before the bulletin is touched: the old one stays as it was.
  if (host::termination_requested() != 0) throw RunError{error::stopped_by_signal, site};
  if (open_files_.holds(name)) throw RunError{error::file_already_open, site};

  std::string opened_name = name;
  host::Opened opened = host::open_for_writing(name);
  if (opened.fault == HostFault::no_such_file) {
    if (std::optional<std::string> variant = case_variant_of(name, site)) {
      if (open_files_.holds(*variant)) throw RunError{error::file_already_open, site};
      opened_name = std::move(*variant);
      opened = host::open_for_writing(opened_name.c_str());
    }
  }
  if (opened.fault == HostFault::no_such_file) {
    // Also when a case variant vanished since the look-up: the name itself is then missing.
    opened_name = name;
    const host::Opened created = host::create_file(name);
    // Another run may have created it since it was found missing: it is then taken over as
    // if it had been there, and whichever run holds it first writes it.
    if (created.fault != HostFault::none && created.fault != HostFault::exists) {
      throw RunError{error_number_for(FileOperation::create, created.fault), site};
    }
    if (created.fault == HostFault::none) {
      if (const HostFault fault = host::close_file(created.handle); fault != HostFault::none) {
        throw RunError{error_number_for(FileOperation::transfer, fault), site};
      }
    }
    opened = host::open_for_writing(name);
  }
  if (opened.fault != HostFault::none) {
    throw RunError{error_number_for(FileOperation::open_output, opened.fault), site};
  }

  file_ = opened.handle;
  name_ = std::move(opened_name);
  fill_ = 0;
  truncation_pending_ = true;
  open_files_.enter(*this);
}

void LineWriter::write_line(TextView text, CallSite site) {
  if (!is_open()) throw RunError{error::bad_file_name_or_number, site};
  store(text, site);
  store_byte('\r', site);
  store_byte('\n', site);
}

void LineWriter::store_byte(char byte, CallSite site) {
  if (fill_ == buffer_.size()) {
    if (const std::uint8_t number = write_block()) throw RunError{number, site};
  }
  buffer_[fill_++] = byte;
}

void LineWriter::store(TextView bytes, CallSite site) {
  while (!bytes.empty()) {
    if (fill_ == buffer_.size()) {
      if (const std::uint8_t number = write_block()) throw RunError{number, site};
    }
    const std::size_t taken = std::min(bytes.size(), buffer_.size() - fill_);
    std::memcpy(buffer_.data() + fill_, bytes.data(), taken);
    fill_ += taken;
    bytes.remove_prefix(taken);
  }
}

std::uint8_t LineWriter::write_block() {
  // The block is gone from the buffer whatever becomes of it, so that no later write can put
  // it over a file that was never emptied.
  const std::size_t length = fill_;
  fill_ = 0;
  if (truncation_pending_) {
    truncation_pending_ = false;
    if (const HostFault fault = host::truncate_file(file_); fault != HostFault::none) {
      return error_number_for(FileOperation::transfer, fault);
    }
  }
  if (length == 0) return 0;
  const host::Transferred written = host::write_block(file_, buffer_.data(), length);
  if (written.fault == HostFault::none && written.count == length) return 0;
  if (written.fault == HostFault::none || written.fault == HostFault::no_space) {
    // What the host did take stays in the file; nothing more can be added to it.
    (void)host::close_file(file_);
    release();
    return error::disk_full;
  }
  return error_number_for(FileOperation::transfer, written.fault);
}

void LineWriter::close(CallSite site) {
  if (!is_open()) return;
  std::uint8_t number = write_block();
  if (is_open()) {
    const HostFault fault = host::close_file(file_);
    release();
    if (number == 0 && fault != HostFault::none) {
      number = error_number_for(FileOperation::transfer, fault);
    }
  }
  if (number != 0) throw RunError{number, site};
}

void LineWriter::release() {
  file_ = -1;
  open_files_.leave(*this);
}

}  // namespace vortalix
