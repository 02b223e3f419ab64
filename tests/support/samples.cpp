/*
 * Loads a sample whole as raw bytes and cuts text into lines without dropping a byte, so that
 * lines joined again compare exactly.
 */
#include "support/samples.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace vortalix::testing {

std::string example(std::string_view name) {
  const std::string path = std::string(VORTALIX_EXAMPLES) + "/" + std::string(name);
  std::ifstream in(path, std::ios::binary);
  // A missing sample would make every comparison with it pass on empty bytes.
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream bytes;
  // An empty file sets failbit on the string stream here, yet str() still gives an empty string.
  bytes << in.rdbuf();
  return bytes.str();
}

std::vector<std::string> lines_of(std::string_view text) {
  constexpr std::string_view crlf = "\r\n";
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t end = text.find(crlf);
    // For "ab\r\ncd", end is 2 and size 4, then npos and size 2; size is never 0, so the loop
    // ends.
    const std::size_t size = end == std::string_view::npos ? text.size() : end + crlf.size();
    lines.emplace_back(text.substr(0, size));
    text.remove_prefix(size);
  }
  return lines;
}

std::string first_lines(const std::vector<std::string>& lines, std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count && i < lines.size(); ++i) text += lines[i];
  return text;
}

std::string first_lines(std::string_view text, std::size_t count) {
  return first_lines(lines_of(text), count);
}

}  // namespace vortalix::testing
