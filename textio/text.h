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

// Copies size bytes. The copies here are mostly a few bytes long, a colour or a piece of a line:
// those are made inline, as two overlapping moves of a fixed width, instead of by a call.
inline void copy_bytes(char* to, const char* from, std::size_t size) {
  const auto copy_twice = [&](auto width) {
    constexpr std::size_t step = sizeof width;
    decltype(width) head;
    decltype(width) tail;
    std::memcpy(&head, from, step);
    std::memcpy(&tail, from + size - step, step);
    std::memcpy(to, &head, step);
    std::memcpy(to + size - step, &tail, step);
  };
  struct Wide {
    std::uint64_t low, high;
  };
  if (size > 32) {
    std::memcpy(to, from, size);
  } else if (size >= 16) {
    copy_twice(Wide{});
  } else if (size >= 8) {
    copy_twice(std::uint64_t{});
  } else if (size >= 4) {
    copy_twice(std::uint32_t{});
  } else if (size >= 2) {
    copy_twice(std::uint16_t{});
  } else if (size == 1) {
    *to = *from;
  }
}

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
    copy_bytes(bytes_.data() + size_, bytes.data(), bytes.size());
    size_ += bytes.size();
  }

 private:
  std::array<char, max_text_length> bytes_;
  std::size_t size_ = 0;
};

}  // namespace vortalix
