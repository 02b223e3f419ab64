#include "convert/fixed_layouts.h"

namespace vortalix {

Failure apply_layout(const FixedLayout& layout, TextView line, TextBuffer& out) {
  // Every FixedLayout's pieces are numbered as its site's steps (the static_asserts with the
  // tables), so the cut takes each piece at the step it names.
  cutting::Cut cut(line, layout.site, out);
  cutting::pieces(cut, layout.pieces);
  return cut.failure;
}

Failure ClosingBlinkLayout(TextView line, int indent, site::LayoutSite at, TextBuffer& out) {
  constexpr TextView spaces = "       ";
  static_assert(spaces.size() >= closing_indent_19 && spaces.size() >= closing_indent_20);
  return LineCut(line, at, out)
      .literal(step<1>, "", spaces.substr(0, static_cast<std::size_t>(indent)))
      .add<closing_blink_pieces>()
      .failure_as_last_step_of<site::closing_blink_19, site::closing_blink_20>();
}

}  // namespace vortalix
