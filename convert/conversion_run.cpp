#include "convert/conversion_run.h"

#include "convert/call_sites.h"
#include "convert/fixed_layouts.h"
#include "convert/marker_layouts.h"
#include "convert/segments.h"
#include "textio/text_slice.h"

namespace vortalix {

void ConversionRun::run() {
  // The bulletin is opened only once the score sheet is, so a missing score sheet leaves an
  // old bulletin as it was.
  reader_.open_input(score_sheet_name, site::open_score_sheet);
  writer_.open_output(bulletin_name, site::open_bulletin);

  TextView line = reader_.read_line(site::read_title);
  out_.clear();
  HeaderLayout(line, out_);
  writer_.write_line(out_.view(), site::write_title);

  line = reader_.read_line(site::read_line_2);
  writer_.write_line(line, site::write_line_2);

  line = reader_.read_line(site::read_heading);
  out_.clear();
  HeadingLayout(line, out_);
  writer_.write_line(out_.view(), site::write_heading);

  line = reader_.read_line(site::read_banner);
  out_.clear();
  BannerLayout(line, out_);
  writer_.write_line(out_.view(), site::write_banner);

  for (int row = 1; row <= 10; ++row) {
    line = reader_.read_line(site::read_rank_row);
    out_.clear();
    RankRowLayout(line, out_);
    writer_.write_line(out_.view(), site::write_rank_row);
  }

  line = reader_.read_line(site::read_line_15);
  writer_.write_line(line, site::write_line_15);

  Position with_mark = 0;
  line = reader_.read_line(site::read_record_with);
  out_.clear();
  RecordWithLayout(line, with_mark, out_);
  writer_.write_line(out_.view(), site::write_record_with);

  line = reader_.read_line(site::read_record_with_p);
  out_.clear();
  RecordWithPLayout(line, with_mark, out_);
  writer_.write_line(out_.view(), site::write_record_with_p);

  line = reader_.read_line(site::read_line_18);
  writer_.write_line(line, site::write_line_18);

  // Line 19 closes the bulletin, unless it holds a colon: then it is split at its last colon
  // and line 20 follows.
  line = reader_.read_line(site::read_line_19);
  out_.clear();
  const Position last_colon = last_of(line, ':');
  if (last_colon == 0) {
    ClosingBlinkLayout(line, 4, site::closing_blink_19, out_);
    writer_.write_line(out_.view(), site::write_line_19);
  } else {
    ColonSplitLayout(line, last_colon, colour::red, colour::white, site::colon_split_19, out_);
    writer_.write_line(out_.view(), site::write_line_19);

    line = reader_.read_line(site::read_line_20);
    out_.clear();
    if (text_length(line) >= 27 &&
        text_equals(slice_mid(line, 27, 1, site::step(site::closing_blink_20, 0)), "0")) {
      ClosingBlinkLayout(line, 7, site::closing_blink_20, out_);
    } else {
      ColonSplitLayout(line, first_of(line, ':'), colour::magenta, colour::cyan,
                       site::colon_split_20, out_);
    }
    writer_.write_line(out_.view(), site::write_line_20);
  }

  reader_.close_input(site::close_score_sheet);
  writer_.close(site::close_bulletin);
}

}  // namespace vortalix
