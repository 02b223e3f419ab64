#include "textio/line_reader.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
// the latest. The block has room behind that NUL for a whole 16-byte load.
std::size_t ordinary_run(const char* bytes) {
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8(carriage_return);
  const __m128i lf = _mm_set1_epi8(line_feed);
  const __m128i eof = _mm_set1_epi8(end_of_file_mark);
  const __m128i zero = _mm_setzero_si128();
  for (std::size_t offset = 0;; offset += 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + offset));
    const __m128i ends = _mm_or_si128(_mm_cmpeq_epi8(chunk, cr), _mm_cmpeq_epi8(chunk, lf));
    const __m128i others = _mm_or_si128(_mm_cmpeq_epi8(chunk, eof), _mm_cmpeq_epi8(chunk, zero));
    const auto found = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(ends, others)));
    if (found != 0) return offset + static_cast<std::size_t>(__builtin_ctz(found));
  }
#else
  // A search for the other special bytes stops at a NUL by itself.
  constexpr char specials[] = {carriage_return, line_feed, end_of_file_mark, nul};
  return std::strcspn(bytes, specials);
#endif
}

}  // namespace

LineReader::~LineReader() {
  open_files_.leave(*this);
}

Failure LineReader::open_input(const char* name, CallSite site) {
  host::Opened opened = host::open_for_reading(name);
  if (opened.fault == host::HostFault::no_such_file) {
    std::optional<std::string> variant;
    TRY(case_variant_of(name, FileOperation::open_input, site).into(variant));
    if (variant) opened = host::open_for_reading(variant->c_str());
  }
  if (opened.fault != host::HostFault::none) {
    return file_failure(FileOperation::open_input, opened.fault, site);
  }
  file_ = opened.file;
  identity_ = opened.identity;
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
  if (!line_.append(bytes)) {
    failure_ = Failure{error::out_of_string_space, site};
    return false;
  }
  return true;
}

Failure LineReader::read_line(TextView& line, CallSite site) {
  // Every line starts here, so a request to terminate stops the run between two lines.
  if (host::termination_requested() != 0) return {error::stopped_by_signal, site};
  // Most lines lie whole in the block and end at a CR with its LF behind it in the same block:
  // the line is then handed out where it lies.
  if (!at_end_ && block_pos_ < block_count_) {
    const std::size_t start = block_pos_;
    const std::size_t end = start + ordinary_run(block_.data() + start);
    if (end + 1 < block_count_ && block_[end] == carriage_return) {
      block_pos_ = end + (block_[end + 1] == line_feed ? 2 : 1);
      line = TextView(block_.data() + start, end - start);
      return {};
    }
  }

  int byte = fetch(site);
  if (byte == fetch_failed) return failure_;
  if (byte == end_of_input) return {error::input_past_end, site};
  line_.clear();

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
  line = line_.view();
  return {};
}

Failure LineReader::close_input(CallSite site) {
  const host::HostFault fault = host::close_file(file_);
  file_ = {};
  open_files_.leave(*this);
  if (fault != host::HostFault::none) return file_failure(FileOperation::transfer, fault, site);
  return {};
}

}  // namespace vortalix
