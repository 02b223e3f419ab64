// Where each sheet line is read and written, and where the writer's blocks go out: for the tests
// that work out from a bulletin's bytes which step a failure or a signal meets.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "convert/call_sites.h"

namespace vortalix::testing {

// The reader and the writer move 512 bytes at a time.
inline constexpr std::size_t block_size = 512;

// The read and write steps of each line of the sheet, line 1 first.
struct LineSites {
  CallSite read;
  CallSite write;
};
inline constexpr LineSites title_sites{site::read_title, site::write_title};
inline constexpr LineSites line_2_sites{site::read_line_2, site::write_line_2};
inline constexpr LineSites heading_sites{site::read_heading, site::write_heading};
inline constexpr LineSites banner_sites{site::read_banner, site::write_banner};
inline constexpr LineSites rank_row_sites{site::read_rank_row, site::write_rank_row};
inline constexpr LineSites line_15_sites{site::read_line_15, site::write_line_15};
inline constexpr LineSites record_with_sites{site::read_record_with, site::write_record_with};
inline constexpr LineSites record_with_p_sites{site::read_record_with_p, site::write_record_with_p};
inline constexpr LineSites line_18_sites{site::read_line_18, site::write_line_18};
inline constexpr LineSites line_19_sites{site::read_line_19, site::write_line_19};
inline constexpr LineSites line_20_sites{site::read_line_20, site::write_line_20};
inline constexpr std::array<LineSites, 20> line_sites{
    title_sites,       line_2_sites,        heading_sites,  banner_sites,   rank_row_sites,
    rank_row_sites,    rank_row_sites,      rank_row_sites, rank_row_sites, rank_row_sites,
    rank_row_sites,    rank_row_sites,      rank_row_sites, rank_row_sites, line_15_sites,
    record_with_sites, record_with_p_sites, line_18_sites,  line_19_sites,  line_20_sites};

// The number, from 1, of the line whose bytes, line end included, hold the offset; one past the
// last line when the offset is the end of the text.
inline std::size_t line_holding(const std::vector<std::string>& lines, std::size_t offset) {
  std::size_t end = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    end += lines[i].size();
    if (offset < end) return i + 1;
  }
  return lines.size() + 1;
}

// The step that sends block k (from 1) of the bulletin out: block k goes out when byte k * 512
// arrives, so with the write of the line holding that byte; the last block goes out at the
// close.
inline CallSite step_sending_block(const std::vector<std::string>& bulletin_lines,
                                   std::size_t block) {
  const std::size_t line = line_holding(bulletin_lines, block * block_size);
  return line <= bulletin_lines.size() ? line_sites.at(line - 1).write : site::close_bulletin;
}

}  // namespace vortalix::testing
