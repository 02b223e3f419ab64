#include "convert/segments.h"

#include "textio/text_slice.h"

namespace vortalix {

void add_segment(TextBuffer& line, TextView prefix, TextView text, CallSite site) {
  // The line only grows as the pieces are joined, so the segment passes the bound exactly when
  // its last join would; checking that first leaves the line untouched on failure.
  if (prefix.size() + text.size() > max_text_length - line.size()) {
    throw RunError{error::illegal_function_call, site};
  }
  text_concat(line, prefix, site);
  text_concat(line, text, site);
}

}  // namespace vortalix
