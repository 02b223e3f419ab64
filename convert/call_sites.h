// The call sites of the conversion: one per step that can fail. A failure report prints the
// offset, so a site keeps its number for good; new sites take new numbers.
#pragma once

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

// The layouts. A layout's steps are its segments, numbered from 1 up from the layout's site;
// segment 0 is a check made before the first segment. Line 19 and line 20 have sites of their own
// for the layouts they share.
inline constexpr CallSite header{0x0100};
inline constexpr CallSite heading{0x0110};
inline constexpr CallSite banner{0x0120};
inline constexpr CallSite rank_row{0x0130};
inline constexpr CallSite closing_blink_19{0x0140};
inline constexpr CallSite closing_blink_20{0x0148};
inline constexpr CallSite record_with{0x0150};
inline constexpr CallSite record_with_p{0x0160};
inline constexpr CallSite colon_split_19{0x0170};
inline constexpr CallSite colon_split_20{0x0178};

inline constexpr CallSite segment(CallSite layout, int number) {
  return {static_cast<std::uint16_t>(layout.offset + number)};
}

// The exit, closing what the run left open.
inline constexpr CallSite close_at_exit{0x0200};

}  // namespace vortalix::site
