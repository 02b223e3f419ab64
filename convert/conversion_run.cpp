#include "convert/conversion_run.h"

#include "convert/call_sites.h"
#include "convert/fixed_layouts.h"
#include "convert/line_cut.h"
#include "convert/marker_layouts.h"
#include "textio/text_slice.h"

namespace vortalix {

Failure ConversionRun::run() & {
  // The bulletin is opened only once the score sheet is, so a missing score sheet leaves an
  // old bulletin as it was.
  TRY(reader_.open_input(score_sheet_name, site::open_score_sheet));
  TRY(writer_.open_output(bulletin_name, site::open_bulletin, write_mode_, site::new_file));

  TextView line;
  TRY(reader_.read_line(line, site::read_title));
  TRY(apply_layout(HeaderLayout, line, out_));
  TRY(writer_.write_line(out_.view(), site::write_title));

  TRY(reader_.read_line(line, site::read_line_2));
  TRY(writer_.write_line(line, site::write_line_2));

  TRY(reader_.read_line(line, site::read_heading));
  TRY(apply_layout(HeadingLayout, line, out_));
  TRY(writer_.write_line(out_.view(), site::write_heading));

  TRY(reader_.read_line(line, site::read_banner));
  TRY(apply_layout(BannerLayout, line, out_));
  TRY(writer_.write_line(out_.view(), site::write_banner));

  for (int row = 1; row <= rank_row_count; ++row) {
    TRY(reader_.read_line(line, site::read_rank_row));
    TRY(apply_layout(RankRowLayout, line, out_));
    TRY(writer_.write_line(out_.view(), site::write_rank_row));
  }

  TRY(reader_.read_line(line, site::read_line_15));
  TRY(writer_.write_line(line, site::write_line_15));

  Position with_mark = 0;
  TRY(reader_.read_line(line, site::read_record_with));
  TRY(RecordWithLayout(line, with_mark, out_));
  TRY(writer_.write_line(out_.view(), site::write_record_with));

  TRY(reader_.read_line(line, site::read_record_with_p));
  TRY(RecordWithPLayout(line, with_mark, out_));
  TRY(writer_.write_line(out_.view(), site::write_record_with_p));

  TRY(reader_.read_line(line, site::read_line_18));
  TRY(writer_.write_line(line, site::write_line_18));

  // Line 19 closes the bulletin, unless it holds a colon: then it is split at its last colon
  // and line 20 follows.
  TRY(reader_.read_line(line, site::read_line_19));
  const Position last_colon = last_of(line, ':');
  if (last_colon == 0) {
    TRY(ClosingBlinkLayout(line, closing_indent_19, site::closing_blink_19, out_));
    TRY(writer_.write_line(out_.view(), site::write_line_19));
  } else {
    TRY(ColonSplitLayout(line, last_colon, colour::red, colour::white, site::colon_split_19, out_));
    TRY(writer_.write_line(out_.view(), site::write_line_19));

    TRY(reader_.read_line(line, site::read_line_20));
    // Line 20 blinks when its column 27 holds a "0"; a shorter line gives an empty mark.
    TextView mark;
    TRY(slice_mid(line, closing_mark_column, 1, site::step(site::closing_blink_20, 0)).into(mark));
    if (text_equals(mark, closing_mark)) {
      TRY(ClosingBlinkLayout(line, closing_indent_20, site::closing_blink_20, out_));
    } else {
      TRY(ColonSplitLayout(line, first_of(line, ':'), colour::magenta, colour::cyan,
                           site::colon_split_20, out_));
    }
    TRY(writer_.write_line(out_.view(), site::write_line_20));
  }

  TRY(reader_.close_input(site::close_score_sheet));
  return writer_.close(site::close_bulletin);
}

}  // namespace vortalix
