// The sample score sheet and bulletin of the examples folder, and the one way the tests cut such
// text into its CR LF lines.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vortalix::testing {

// The bytes of a file in the examples folder.
std::string example(std::string_view name);

// The text cut after each CR LF, each line keeping its CR LF; bytes after the last CR LF make a
// last line without one, so that the lines joined give the text back.
std::vector<std::string> lines_of(std::string_view text);

// The first count lines (all when there are fewer), each with its own line end.
std::string first_lines(const std::vector<std::string>& lines, std::size_t count);
std::string first_lines(std::string_view text, std::size_t count);

}  // namespace vortalix::testing
