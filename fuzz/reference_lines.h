// A deliberately plain reference for splitting a score sheet into lines by the DOS text rules,
// and the failure check both fuzz targets share. It walks the bytes one at a time and shares no
// code with the reader, so that the fuzzers can compare the two.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace vortalix::fuzz {

inline constexpr std::size_t longest_line = 32767;

// What the read after the last of the lines meets: nothing left (62), a line over the bound
// (14), or nothing known because the caller asked for no more lines (0).
struct ReferenceLines {
  std::vector<std::string> lines;
  int next_read = 0;
};

// Splits bytes into at most max_lines lines.
inline ReferenceLines reference_lines(std::string_view bytes, std::size_t max_lines) {
  constexpr char nul = 0;
  constexpr char lf = 10;
  constexpr char cr = 13;
  constexpr char ctrl_z = 26;
  // Ctrl-Z is the end of the data just as the physical end is.
  const std::string_view data = bytes.substr(0, std::min(bytes.find(ctrl_z), bytes.size()));

  ReferenceLines result;
  std::size_t pos = 0;
  while (result.lines.size() < max_lines) {
    if (pos == data.size()) {
      result.next_read = 62;
      return result;
    }
    std::string line;
    bool after_lf = false;  // the previous byte of the data was an LF of this line
    while (pos < data.size()) {
      const char byte = data[pos++];
      if (byte == cr && !after_lf) {
        if (pos < data.size() && data[pos] == lf) ++pos;
        break;
      }
      after_lf = byte == lf;
      if (byte != nul) line += byte;
    }
    if (line.size() > longest_line) {
      result.next_read = 14;
      return result;
    }
    result.lines.push_back(std::move(line));
  }
  return result;
}

// Stops the fuzzer with a message when an invariant does not hold; unlike assert, it stays in
// release builds.
inline void require(bool holds, const char* invariant) {
  if (holds) return;
  std::fprintf(stderr, "invariant broken: %s\n", invariant);
  std::abort();
}

}  // namespace vortalix::fuzz
