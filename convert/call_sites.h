// The call sites of the conversion: one per step that can fail. A failure report prints the
// offset as the second half of its address, so a site keeps its number for good; new sites take
// new numbers. Every address a report can name is in every_site below.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "textio/line_writer.h"
#include "textio/run_error.h"

namespace vortalix::site {

// The conversion run, in the order of the line plan.
inline constexpr CallSite open_score_sheet{0x0010};
inline constexpr CallSite open_bulletin{0x0014};
inline constexpr CallSite read_title{0x0020};
inline constexpr CallSite write_title{0x0024};
inline constexpr CallSite read_line_2{0x0028};
inline constexpr CallSite write_line_2{0x002C};
inline constexpr CallSite read_heading{0x0030};
inline constexpr CallSite write_heading{0x0034};
inline constexpr CallSite read_banner{0x0038};
inline constexpr CallSite write_banner{0x003C};
inline constexpr CallSite read_rank_row{0x0040};
inline constexpr CallSite write_rank_row{0x0044};
inline constexpr CallSite read_line_15{0x0048};
inline constexpr CallSite write_line_15{0x004C};
inline constexpr CallSite read_record_with{0x0050};
inline constexpr CallSite write_record_with{0x0054};
inline constexpr CallSite read_record_with_p{0x0058};
inline constexpr CallSite write_record_with_p{0x005C};
inline constexpr CallSite read_line_18{0x0060};
inline constexpr CallSite write_line_18{0x0064};
inline constexpr CallSite read_line_19{0x0068};
inline constexpr CallSite write_line_19{0x006C};
inline constexpr CallSite read_line_20{0x0070};
inline constexpr CallSite write_line_20{0x0074};
inline constexpr CallSite close_score_sheet{0x0078};
inline constexpr CallSite close_bulletin{0x007C};
// Written whole, the bulletin goes into a new file beside the old one, made as the bulletin is
// opened, flushed and renamed over the old one at the bulletin's close.
inline constexpr CallSite create_new_file{0x0080};
inline constexpr CallSite flush_new_file{0x0084};
inline constexpr CallSite rename_new_file{0x0088};
inline constexpr NewFileSites new_file{create_new_file, flush_new_file, rename_new_file};

inline constexpr std::array run_steps{
    open_score_sheet,  open_bulletin,      read_title,          write_title,    read_line_2,
    write_line_2,      read_heading,       write_heading,       read_banner,    write_banner,
    read_rank_row,     write_rank_row,     read_line_15,        write_line_15,  read_record_with,
    write_record_with, read_record_with_p, write_record_with_p, read_line_18,   write_line_18,
    read_line_19,      write_line_19,      read_line_20,        write_line_20,  close_score_sheet,
    close_bulletin,    create_new_file,    flush_new_file,      rename_new_file};

// A layout's steps are numbered from its base: its segments from 1 up, and 0 for a check made
// before the first segment. Each segment names its number where it is written (step<n> in the
// layouts, convert/line_cut.h). Line 19 and line 20 have sites of their own for the layouts they
// share.
struct LayoutSite {
  CallSite base;
  std::uint16_t first_step;  // 0 when the layout checks the line before its first segment
  std::uint16_t last_step;   // the number of its last segment
};

inline constexpr LayoutSite header{{0x0100}, 1, 6};
inline constexpr LayoutSite heading{{0x0110}, 1, 5};
inline constexpr LayoutSite banner{{0x0120}, 1, 1};
inline constexpr LayoutSite rank_row{{0x0130}, 1, 5};
inline constexpr LayoutSite closing_blink_19{{0x0140}, 1, 4};
inline constexpr LayoutSite closing_blink_20{{0x0148}, 0, 4};  // 0: the look at column 27
inline constexpr LayoutSite record_with{{0x0150}, 0, 5};       // 0: the blank-line check
inline constexpr LayoutSite record_with_p{{0x0160}, 1, 5};
inline constexpr LayoutSite colon_split_19{{0x0170}, 1, 2};
inline constexpr LayoutSite colon_split_20{{0x0178}, 1, 2};

inline constexpr std::array layouts{header,           heading,          banner,      rank_row,
                                    closing_blink_19, closing_blink_20, record_with, record_with_p,
                                    colon_split_19,   colon_split_20};

// The site of a layout's step.
constexpr CallSite step(LayoutSite layout, int number) {
  return {static_cast<std::uint16_t>(layout.base.offset + number)};
}

// The exit, closing what the run left open.
inline constexpr CallSite close_at_exit{0x0200};

namespace detail {

constexpr std::size_t count_of_sites() {
  std::size_t count = run_steps.size() + 1;
  for (const LayoutSite& layout : layouts) count += layout.last_step - layout.first_step + 1U;
  return count;
}

constexpr std::array<CallSite, count_of_sites()> list_of_sites() {
  std::array<CallSite, count_of_sites()> sites{};
  std::size_t next = 0;
  for (const CallSite& run_step : run_steps) sites[next++] = run_step;
  for (const LayoutSite& layout : layouts) {
    for (int number = layout.first_step; number <= layout.last_step; ++number) {
      sites[next++] = step(layout, number);
    }
  }
  sites[next] = close_at_exit;
  return sites;
}

constexpr bool ascending(const auto& sites) {
  for (std::size_t i = 1; i < sites.size(); ++i) {
    if (sites[i - 1].offset >= sites[i].offset) return false;
  }
  return true;
}

}  // namespace detail

// Every address a failure report can name, in ascending order.
inline constexpr auto every_site = detail::list_of_sites();

// Ascending means no two steps share an offset and no layout's steps run into the next one's.
static_assert(detail::ascending(every_site), "two call sites share an offset");

}  // namespace vortalix::site
