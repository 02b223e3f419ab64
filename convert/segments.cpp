#include "convert/segments.h"

#include "textio/text_slice.h"

namespace vortalix {

void add_segment(TextBuffer& line, std::initializer_list<TextView> prefixes, TextView text,
                 CallSite site) {
  constexpr Position escape = 27;
  for (const TextView sequence : prefixes) {
    text_concat(line, char_from_code(escape, site), site);
    text_concat(line, sequence, site);
  }
  text_concat(line, text, site);
}

}  // namespace vortalix
