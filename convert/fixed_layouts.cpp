#include "convert/fixed_layouts.h"

namespace vortalix {

Failure apply_layout(const FixedLayout& layout, TextView line, TextBuffer& out) {
  LineCut cut(line, layout.site, out);
  cut.add(layout.pieces);
  return cut.failure();
}

Failure ClosingBlinkLayout(TextView line, int indent, site::LayoutSite at, TextBuffer& out) {
  constexpr TextView spaces = "       ";
  static_assert(spaces.size() >= closing_indent_19 && spaces.size() >= closing_indent_20);
  LineCut cut(line, at, out);
  cut.literal("", spaces.substr(0, static_cast<std::size_t>(indent)));
  cut.add(closing_blink_pieces);
  return cut.failure();
}

}  // namespace vortalix
