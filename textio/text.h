// Texts: byte strings of 0 to 32767 bytes, with no character set and no case folding.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace vortalix {

// A read-only text. Slices are views into the line they were cut from, which stays unchanged
// for as long as a layout works on it.
using TextView = std::string_view;

// Positions, lengths and counts as the text operations take them: signed 16-bit, 1-based.
using Position = std::int16_t;

inline constexpr std::size_t max_text_length = 32767;

// A text with room for the longest text there is. The program keeps only a few of them, all
// set aside when it starts, so no text operation ever asks the system for memory.
class TextBuffer {
 public:
  TextView view() const { return {bytes_.data(), size_}; }
  std::size_t size() const { return size_; }
  void clear() { size_ = 0; }

  // Appends the bytes when the result stays within the text bound; returns false (and appends
  // nothing) when it would not.
  [[nodiscard]] bool append(TextView bytes) {
    if (bytes.size() > max_text_length - size_) return false;
    append_within_bound(bytes);
    return true;
  }

  // Appends bytes that the caller has checked to fit.
  void append_within_bound(TextView bytes) {
    if (bytes.empty()) return;  // an empty view may carry no address at all
    std::memcpy(bytes_.data() + size_, bytes.data(), bytes.size());
    size_ += bytes.size();
  }

 private:
  std::array<char, max_text_length> bytes_;
  std::size_t size_ = 0;
};

}  // namespace vortalix
