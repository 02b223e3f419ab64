// Fuzzes LineReader: the input is the score sheet, read line by line until the reader fails,
// and every line is checked on its own and against the reference splitter.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "convert/call_sites.h"
#include "reference_lines.h"
#include "support/fake_host.h"
#include "textio/line_reader.h"
#include "textio/open_files.h"

namespace {

using vortalix::fuzz::require;

// Any site will do: a failure names the one the caller gives.
constexpr vortalix::CallSite here = vortalix::site::read_line_2;

void check_line(std::string_view line) {
  require(line.size() <= vortalix::fuzz::longest_line, "a line holds at most 32767 bytes");
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char byte = line[i];
    require(byte != '\0', "a line holds no NUL");
    require(byte != '\x1a', "a line holds no Ctrl-Z");
    // Dropped NULs aside, a CR in a line can only be the one right behind one of its LFs.
    require(byte != '\r' || (i > 0 && line[i - 1] == '\n'), "a CR in a line follows an LF");
  }
}

// Whether the lines, one after the other, can be found in the input in order.
bool is_subsequence(const std::vector<std::string>& lines, std::string_view input) {
  std::size_t pos = 0;
  for (const std::string& line : lines) {
    for (const char byte : line) {
      while (pos < input.size() && input[pos] != byte) ++pos;
      if (pos == input.size()) return false;
      ++pos;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vortalix;
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  fake::reset();
  fake::host().files["score.txt"].bytes = std::string(input);
  OpenFiles open_files;
  LineReader reader(open_files);
  require(!reader.open_input("score.txt", here), "the score sheet opens");

  std::vector<std::string> lines;
  int failure = 0;
  // Every read takes at least one byte, so this ends within size + 1 reads.
  for (;;) {
    TextView line;
    if (const Failure read = reader.read_line(line, here)) {
      failure = read.error().number;
      require(read.error().site.offset == here.offset, "the failure names the reading site");
      break;
    }
    check_line(line);
    lines.emplace_back(line);
    require(lines.size() <= size, "no more lines than bytes");
  }
  require(failure == error::input_past_end || failure == error::out_of_string_space,
          "reading ends with 62 or 14");
  require(is_subsequence(lines, input), "the lines are a subsequence of the input");

  const fuzz::ReferenceLines expected = fuzz::reference_lines(input, lines.size() + 1);
  require(expected.lines.size() >= lines.size(), "the reference has every line read");
  for (std::size_t i = 0; i < lines.size(); ++i) {
    require(lines[i] == expected.lines[i], "each line is the reference's line");
  }
  if (failure == error::input_past_end) {
    require(expected.lines.size() == lines.size() && expected.next_read == 62,
            "the reference is past the end where the reader is");
  } else {
    require(expected.lines.size() == lines.size() && expected.next_read == 14,
            "the reference finds a line over 32767 bytes where the reader does");
  }

  require(!reader.close_input(here), "the score sheet closes");
  require(fake::host().open_handles() == 0, "the score sheet is closed");
  return 0;
}
