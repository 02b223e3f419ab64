#include "textio/line_reader.h"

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
namespace {

constexpr char nul = 0;
constexpr char line_feed = 10;
constexpr char carriage_return = 13;
constexpr char end_of_file_mark = 26;  // Ctrl-Z

// The number of ordinary bytes at the start of bytes, which the NUL behind the block ends at
// the latest: a search for the other special bytes stops at a NUL by itself.
std::size_t ordinary_run(const char* bytes) {
  constexpr char specials[] = {carriage_return, line_feed, end_of_file_mark, nul};
  return std::strcspn(bytes, specials);
}

}  // namespace

Failure LineReader::open_input(const char* name, CallSite site) {
  std::string opened_name = name;
  host::Opened opened = host::open_for_reading(name);
  if (opened.fault == host::HostFault::no_such_file) {
    Result<std::optional<std::string>> variant = case_variant_of(name, site);
    TRY(variant.failure);
    if (variant.value) {
      opened_name = std::move(*variant.value);
      opened = host::open_for_reading(opened_name.c_str());
    }
  }
  if (opened.fault != host::HostFault::none) {
    return file_failure(FileOperation::open_input, opened.fault, site);
  }
  file_ = opened.handle;
  name_ = std::move(opened_name);
  block_count_ = 0;
  block_pos_ = 0;
  at_end_ = false;
  open_files_.enter(*this);
  return {};
}

int LineReader::fetch(CallSite site) {
  if (at_end_) return end_of_input;
  if (block_pos_ == block_count_) {
    const host::Transferred read = host::read_block(file_, block_.data(), block_size);
    if (read.fault != host::HostFault::none) {
      failure_ = file_failure(FileOperation::transfer, read.fault, site);
      return fetch_failed;
    }
    block_count_ = read.count;
    block_[block_count_] = nul;
    block_pos_ = 0;
    if (block_count_ == 0) {
      at_end_ = true;
      return end_of_input;
    }
  }
  const char byte = block_[block_pos_++];
  if (byte == end_of_file_mark) {
    give_back();
    at_end_ = true;
    return end_of_input;
  }
  return static_cast<unsigned char>(byte);
}

bool LineReader::append(TextView bytes, CallSite site) {
  if (bytes.size() > max_text_length - line_.size() - piece_count_) {
    failure_ = Failure{error::out_of_string_space, site};
    return false;
  }
  while (!bytes.empty()) {
    const std::size_t taken = std::min(bytes.size(), piece_.size() - piece_count_);
    std::memcpy(piece_.data() + piece_count_, bytes.data(), taken);
    piece_count_ += taken;
    bytes.remove_prefix(taken);
    if (piece_count_ == piece_.size()) flush_piece();
  }
  return true;
}

void LineReader::flush_piece() {
  // The length was checked as the bytes arrived, so the line always has room for them.
  (void)line_.append({piece_.data(), piece_count_});
  piece_count_ = 0;
}

Failure LineReader::read_line(TextView& line, CallSite site) {
  // Every line starts here, so a request to terminate stops the run between two lines.
  if (host::termination_requested() != 0) return {error::stopped_by_signal, site};
  int byte = fetch(site);
  if (byte == fetch_failed) return failure_;
  if (byte == end_of_input) return {error::input_past_end, site};
  line_.clear();
  piece_count_ = 0;

  while (byte != end_of_input) {
    if (byte == carriage_return) {
      byte = fetch(site);
      if (byte == fetch_failed) return failure_;
      if (byte != line_feed && byte != end_of_input) give_back();
      break;
    }
    if (byte == line_feed) {
      // A CR right behind an LF of the line is text, not a line end.
      if (!append({&line_feed, 1}, site)) return failure_;
      byte = fetch(site);
      if (byte == carriage_return) {
        if (!append({&carriage_return, 1}, site)) return failure_;
        byte = fetch(site);
      }
      if (byte == fetch_failed) return failure_;
      continue;
    }
    if (byte != nul) {
      // Take the byte and the ordinary bytes behind it in the block in one move.
      const char* start = block_.data() + block_pos_ - 1;
      const std::size_t run = 1 + ordinary_run(start + 1);
      if (!append({start, run}, site)) return failure_;
      block_pos_ += run - 1;
    }
    byte = fetch(site);
    if (byte == fetch_failed) return failure_;
  }
  flush_piece();
  line = line_.view();
  return {};
}

Failure LineReader::close_input(CallSite site) {
  const host::HostFault fault = host::close_file(file_);
  file_ = -1;
  open_files_.leave(*this);
  if (fault != host::HostFault::none) return file_failure(FileOperation::transfer, fault, site);
  return {};
}

}  // namespace vortalix
