// The addresses a failure report can name: each site's value pinned in one table, so that a
// renumbering fails here alone, each piece of each layout held to the address the documents give
// it, the manual page checked to list exactly those addresses, and the README's short table of
// the addresses sysops meet most held to the program and to what the manual says of each.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "app/messages.h"
#include "convert/call_sites.h"
#include "convert/fixed_layouts.h"
#include "convert/line_cut.h"
#include "convert/marker_layouts.h"
#include "support/reports.h"

namespace vortalix {
namespace {

using testing::address_of;

struct Pin {
  CallSite site;
  const char* address;
};

// Every site, in the order of every_site.
const std::vector<Pin> pins = {
    {site::open_score_sheet, "0001:0010"},
    {site::open_bulletin, "0001:0014"},
    {site::read_title, "0001:0020"},
    {site::write_title, "0001:0024"},
    {site::read_line_2, "0001:0028"},
    {site::write_line_2, "0001:002C"},
    {site::read_heading, "0001:0030"},
    {site::write_heading, "0001:0034"},
    {site::read_banner, "0001:0038"},
    {site::write_banner, "0001:003C"},
    {site::read_rank_row, "0001:0040"},
    {site::write_rank_row, "0001:0044"},
    {site::read_line_15, "0001:0048"},
    {site::write_line_15, "0001:004C"},
    {site::read_record_with, "0001:0050"},
    {site::write_record_with, "0001:0054"},
    {site::read_record_with_p, "0001:0058"},
    {site::write_record_with_p, "0001:005C"},
    {site::read_line_18, "0001:0060"},
    {site::write_line_18, "0001:0064"},
    {site::read_line_19, "0001:0068"},
    {site::write_line_19, "0001:006C"},
    {site::read_line_20, "0001:0070"},
    {site::write_line_20, "0001:0074"},
    {site::close_score_sheet, "0001:0078"},
    {site::close_bulletin, "0001:007C"},
    {site::create_new_file, "0001:0080"},
    {site::flush_new_file, "0001:0084"},
    {site::rename_new_file, "0001:0088"},
    {site::step(site::header, 1), "0001:0101"},
    {site::step(site::header, 2), "0001:0102"},
    {site::step(site::header, 3), "0001:0103"},
    {site::step(site::header, 4), "0001:0104"},
    {site::step(site::header, 5), "0001:0105"},
    {site::step(site::header, 6), "0001:0106"},
    {site::step(site::heading, 1), "0001:0111"},
    {site::step(site::heading, 2), "0001:0112"},
    {site::step(site::heading, 3), "0001:0113"},
    {site::step(site::heading, 4), "0001:0114"},
    {site::step(site::heading, 5), "0001:0115"},
    {site::step(site::banner, 1), "0001:0121"},
    {site::step(site::rank_row, 1), "0001:0131"},
    {site::step(site::rank_row, 2), "0001:0132"},
    {site::step(site::rank_row, 3), "0001:0133"},
    {site::step(site::rank_row, 4), "0001:0134"},
    {site::step(site::rank_row, 5), "0001:0135"},
    {site::step(site::closing_blink_19, 1), "0001:0141"},
    {site::step(site::closing_blink_19, 2), "0001:0142"},
    {site::step(site::closing_blink_19, 3), "0001:0143"},
    {site::step(site::closing_blink_19, 4), "0001:0144"},
    {site::step(site::closing_blink_20, 0), "0001:0148"},
    {site::step(site::closing_blink_20, 1), "0001:0149"},
    {site::step(site::closing_blink_20, 2), "0001:014A"},
    {site::step(site::closing_blink_20, 3), "0001:014B"},
    {site::step(site::closing_blink_20, 4), "0001:014C"},
    {site::step(site::record_with, 0), "0001:0150"},
    {site::step(site::record_with, 1), "0001:0151"},
    {site::step(site::record_with, 2), "0001:0152"},
    {site::step(site::record_with, 3), "0001:0153"},
    {site::step(site::record_with, 4), "0001:0154"},
    {site::step(site::record_with, 5), "0001:0155"},
    {site::step(site::record_with_p, 1), "0001:0161"},
    {site::step(site::record_with_p, 2), "0001:0162"},
    {site::step(site::record_with_p, 3), "0001:0163"},
    {site::step(site::record_with_p, 4), "0001:0164"},
    {site::step(site::record_with_p, 5), "0001:0165"},
    {site::step(site::colon_split_19, 1), "0001:0171"},
    {site::step(site::colon_split_19, 2), "0001:0172"},
    {site::step(site::colon_split_20, 1), "0001:0179"},
    {site::step(site::colon_split_20, 2), "0001:017A"},
    {site::close_at_exit, "0001:0200"},
};

TEST(AddressesTest, EverySiteKeepsItsAddress) {
  ASSERT_EQ(pins.size(), site::every_site.size());
  for (std::size_t i = 0; i < pins.size(); ++i) {
    EXPECT_EQ(pins[i].site.offset, site::every_site[i].offset) << "site " << i;
    EXPECT_EQ(address_of(pins[i].site), pins[i].address) << "site " << i;
  }
}

// The site of the table's piece over the columns first to last (first 0: the last characters),
// in the layout at.
CallSite table_piece(site::LayoutSite at, std::span<const Piece> pieces, Position first,
                     Position last) {
  for (const Piece& piece : pieces) {
    if (piece.first == first && piece.last == last) return site::step(at, piece.step);
  }
  ADD_FAILURE() << "no piece over " << first << " to " << last;
  return {0};
}

CallSite fixed_piece(const FixedLayout& layout, Position first, Position last) {
  return table_piece(layout.site, layout.pieces, first, last);
}

CallSite blinking(site::LayoutSite at, Position first, Position last) {
  return table_piece(at, closing_blink_pieces, first, last);
}

// The closing line's indent stands one step before its table: LineCut takes the table only from
// the step after the indent's.
CallSite indent_of(site::LayoutSite at) {
  return site::step(at, closing_blink_pieces.front().step - 1);
}

// The site a layout's failure names; offset 0 when it does not fail.
template <typename Layout>
CallSite failing_at(Layout layout) {
  TextBuffer out;
  const Failure failure = layout(out);
  return failure ? failure.error().site : CallSite{0};
}

CallSite record_with_fails_at(const std::string& line) {
  return failing_at([&](TextBuffer& out) {
    Position with_mark = 0;
    return RecordWithLayout(line, with_mark, out);
  });
}

CallSite record_with_p_fails_at(const std::string& line) {
  return failing_at([&](TextBuffer& out) { return RecordWithPLayout(line, 0, out); });
}

CallSite colon_split_fails_at(site::LayoutSite at, const std::string& line, Position split) {
  return failing_at([&](TextBuffer& out) {
    return ColonSplitLayout(line, split, colour::red, colour::white, at, out);
  });
}

struct PieceAddress {
  const char* piece;
  CallSite site;
  const char* address;  // as the manual page gives it
};

// Each piece, in the order of the documents' ranges, named as the bulletin's layouts describe
// it. A piece moved or inserted without renumbering does not compile (LineCut and the tables'
// static_asserts); one renumbered on purpose fails here, by its name. A fixed piece is found in
// its table by its columns; a marker piece is made to fail, each by a line that passes the
// 32767-byte bound at that piece, or by the cut the documents give for it.
TEST(AddressesTest, EveryPieceKeepsItsDocumentedAddress) {
  const PieceAddress pieces[] = {
      // Line 1
      {"title columns 9-24", fixed_piece(HeaderLayout, 9, 24), "0001:0101"},
      {"title columns 25-40", fixed_piece(HeaderLayout, 25, 40), "0001:0102"},
      {"title columns 41-47", fixed_piece(HeaderLayout, 41, 47), "0001:0103"},
      {"title columns 48-58", fixed_piece(HeaderLayout, 48, 58), "0001:0104"},
      {"title columns 59-61", fixed_piece(HeaderLayout, 59, 61), "0001:0105"},
      {"title's last 8", fixed_piece(HeaderLayout, 0, 8), "0001:0106"},
      // Line 3
      {"heading columns 1-14", fixed_piece(HeadingLayout, 1, 14), "0001:0111"},
      {"heading columns 15-41", fixed_piece(HeadingLayout, 15, 41), "0001:0112"},
      {"heading columns 42-50", fixed_piece(HeadingLayout, 42, 50), "0001:0113"},
      {"heading columns 51-63", fixed_piece(HeadingLayout, 51, 63), "0001:0114"},
      {"heading's last 15", fixed_piece(HeadingLayout, 0, 15), "0001:0115"},
      // Line 4
      {"line 4 in yellow, past the bound", failing_at([](TextBuffer& out) {
         return apply_layout(BannerLayout, std::string(32763, 'x'), out);
       }),
       "0001:0121"},
      // Lines 5 to 14
      {"rank row columns 1-22", fixed_piece(RankRowLayout, 1, 22), "0001:0131"},
      {"rank row columns 23-41", fixed_piece(RankRowLayout, 23, 41), "0001:0132"},
      {"rank row columns 42-50", fixed_piece(RankRowLayout, 42, 50), "0001:0133"},
      {"rank row columns 51-63", fixed_piece(RankRowLayout, 51, 63), "0001:0134"},
      {"rank row's last 8", fixed_piece(RankRowLayout, 0, 8), "0001:0135"},
      // Line 19, then line 20, blinking: the indent, then the table's pieces.
      {"line 19's indent", indent_of(site::closing_blink_19), "0001:0141"},
      {"line 19 blinking, columns 1-24", blinking(site::closing_blink_19, 1, 24), "0001:0142"},
      {"line 19 blinking, columns 25-31", blinking(site::closing_blink_19, 25, 31), "0001:0143"},
      {"line 19 blinking, last 30", blinking(site::closing_blink_19, 0, 30), "0001:0144"},
      {"line 20's indent", indent_of(site::closing_blink_20), "0001:0149"},
      {"line 20 blinking, columns 1-24", blinking(site::closing_blink_20, 1, 24), "0001:014A"},
      {"line 20 blinking, columns 25-31", blinking(site::closing_blink_20, 25, 31), "0001:014B"},
      {"line 20 blinking, last 30", blinking(site::closing_blink_20, 0, 30), "0001:014C"},
      // Line 16: "label:" [name] " with " [value ] [last 7]
      {"line 16, blank", record_with_fails_at("   "), "0001:0150"},
      {"line 16's label up to its colon, past the bound",
       record_with_fails_at(std::string(32764, 'x') + ": a"), "0001:0151"},
      {"line 16's name, with its second-last space too close to the colon",
       record_with_fails_at("Top: Grimnar"), "0001:0152"},
      {"line 16's \" with \", past the bound",
       record_with_fails_at("A:" + std::string(32750, 'y') + " z "), "0001:0153"},
      {"line 16's value, past the bound",
       record_with_fails_at("A:" + std::string(32740, 'y') + " with 9 dragons"), "0001:0154"},
      {"line 16's last 7, past the bound",
       record_with_fails_at("A:" + std::string(32737, 'y') + " z tailend"), "0001:0155"},
      // Line 17: "label:" [name] "with" [value] [last 7]
      {"line 17's label up to its colon, past the bound",
       record_with_p_fails_at(std::string(32762, 'x') + ": a"), "0001:0161"},
      {"line 17's name, with its w before the colon", record_with_p_fails_at("with: 9 plunder"),
       "0001:0162"},
      {"line 17's \"with\", past the bound",
       record_with_p_fails_at("A:" + std::string(32747, 'x') + "with p"), "0001:0163"},
      {"line 17's value, with its p too close to the w", record_with_p_fails_at("Haul: with"),
       "0001:0164"},
      {"line 17's last 7, past the bound",
       record_with_p_fails_at("A:" + std::string(32732, 'x') + "with plunder"), "0001:0165"},
      // Line 19, then line 20, split at a colon
      {"line 19 up to its colon, past the bound",
       colon_split_fails_at(site::colon_split_19, std::string(32763, 'x'), 32763), "0001:0171"},
      {"line 19 after its colon, past the bound",
       colon_split_fails_at(site::colon_split_19, ":" + std::string(32762, 'x'), 1), "0001:0172"},
      {"line 20 up to its colon, past the bound",
       colon_split_fails_at(site::colon_split_20, std::string(32763, 'x'), 32763), "0001:0179"},
      {"line 20 after its colon, past the bound",
       colon_split_fails_at(site::colon_split_20, ":" + std::string(32762, 'x'), 1), "0001:017A"},
  };
  for (const PieceAddress& piece : pieces) {
    EXPECT_EQ(address_of(piece.site), piece.address) << piece.piece;
  }
}

// The offsets a document names, single ("0001:0010") or as a range of consecutive offsets
// ("0001:0151–0001:0155" in Markdown, with \(en in the manual page).
std::set<unsigned> documented_offsets(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  const std::string document = text.str();
  EXPECT_FALSE(document.empty()) << path;
  const std::regex address(R"(0001:([0-9A-F]{4})(?:(?:\xE2\x80\x93|\\\(en)0001:([0-9A-F]{4}))?)");
  std::set<unsigned> offsets;
  for (auto match = std::sregex_iterator(document.begin(), document.end(), address);
       match != std::sregex_iterator(); ++match) {
    const auto first = static_cast<unsigned>(std::stoul((*match)[1].str(), nullptr, 16));
    const unsigned last = (*match)[2].matched
                              ? static_cast<unsigned>(std::stoul((*match)[2].str(), nullptr, 16))
                              : first;
    EXPECT_LE(first, last) << (*match)[0].str() << " in " << path;
    for (unsigned offset = first; offset <= last; ++offset) offsets.insert(offset);
  }
  return offsets;
}

class DocumentedAddressesTest : public ::testing::TestWithParam<const char*> {};

TEST_P(DocumentedAddressesTest, AreExactlyTheProgramsAddresses) {
  const std::set<unsigned> documented =
      documented_offsets(std::string(VORTALIX_SOURCE_DIR) + "/" + GetParam());
  std::set<unsigned> program;
  for (const CallSite& site : site::every_site) program.insert(site.offset);
  for (const unsigned offset : program) {
    EXPECT_TRUE(documented.count(offset)) << address_of({static_cast<std::uint16_t>(offset)})
                                          << " is not documented in " << GetParam();
  }
  for (const unsigned offset : documented) {
    EXPECT_TRUE(program.count(offset)) << address_of({static_cast<std::uint16_t>(offset)}) << " in "
                                       << GetParam() << " is no address of the program";
  }
}

INSTANTIATE_TEST_SUITE_P(Documents, DocumentedAddressesTest,
                         ::testing::Values("docs/vortalix.1.in"),
                         [](const ::testing::TestParamInfo<const char*>&) {
                           return std::string("ManualPage");
                         });

std::string source_of(const std::string& relative_path) {
  std::ifstream in(std::string(VORTALIX_SOURCE_DIR) + "/" + relative_path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  EXPECT_FALSE(text.str().empty()) << relative_path;
  return text.str();
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// One entry of the manual's ADDRESSES: the offsets its heading names, whether it is the entry of
// every line's read or write, and its text, as the reader sees it.
struct ManualAddress {
  std::set<unsigned> offsets;
  bool reading = false;
  bool writing = false;
  std::string text;
};

// The manual page's ADDRESSES, both platforms' text: a tagged paragraph for each step or group
// of steps, its heading the addresses, or the reading or writing of a line.
std::vector<ManualAddress> manual_addresses() {
  std::vector<ManualAddress> entries;
  bool inside = false;
  bool heading_next = false;
  static const std::regex address(R"(0001:([0-9A-F]{4})(?:\\\(en0001:([0-9A-F]{4}))?)");
  for (std::string line : lines_of(source_of("docs/vortalix.1.in"))) {
    if (line.starts_with(".SH")) inside = line == ".SH ADDRESSES";
    if (!inside || line.starts_with(".\\\"")) continue;
    for (std::size_t at = line.find("\\%"); at != std::string::npos; at = line.find("\\%", at)) {
      line.erase(at, 2);
    }
    if (line == ".TP") {
      heading_next = true;
      continue;
    }
    if (heading_next) {
      heading_next = false;
      ManualAddress entry;
      entry.reading = line.find("Reading a line") != std::string::npos;
      entry.writing = line.find("Writing a line") != std::string::npos;
      for (auto match = std::sregex_iterator(line.begin(), line.end(), address);
           match != std::sregex_iterator(); ++match) {
        const auto first = static_cast<unsigned>(std::stoul((*match)[1].str(), nullptr, 16));
        const unsigned last =
            (*match)[2].matched ? static_cast<unsigned>(std::stoul((*match)[2].str(), nullptr, 16))
                                : first;
        for (unsigned offset = first; offset <= last; ++offset) entry.offsets.insert(offset);
      }
      entries.push_back(entry);
      continue;
    }
    if (!entries.empty()) entries.back().text += " " + line;
  }
  return entries;
}

// The entry of the manual that stands for the address: its own, or, for the read or the write of
// a line, the entry of every line's.
const ManualAddress* manual_entry_for(const std::vector<ManualAddress>& entries, unsigned offset) {
  bool reads = false;
  bool writes = false;
  for (const CallSite& step : site::run_steps) {
    if (step.offset != offset) continue;
    for (const CallSite& read :
         {site::read_title, site::read_line_2, site::read_heading, site::read_banner,
          site::read_rank_row, site::read_line_15, site::read_record_with, site::read_record_with_p,
          site::read_line_18, site::read_line_19, site::read_line_20}) {
      reads = reads || read.offset == offset;
    }
    for (const CallSite& write : {site::write_title, site::write_line_2, site::write_heading,
                                  site::write_banner, site::write_rank_row, site::write_line_15,
                                  site::write_record_with, site::write_record_with_p,
                                  site::write_line_18, site::write_line_19, site::write_line_20}) {
      writes = writes || write.offset == offset;
    }
  }
  for (const ManualAddress& entry : entries) {
    if (entry.offsets.count(offset) != 0 || (reads && entry.reading) || (writes && entry.writing)) {
      return &entry;
    }
  }
  return nullptr;
}

// The README's table of the addresses sysops meet most: each row's address is one the program
// reports, and each message it gives there the manual's entry for that address gives too.
TEST(ReadmeAddressesTest, AreTheProgramsAndSayWhatTheManualSays) {
  const std::vector<ManualAddress> manual = manual_addresses();
  ASSERT_GT(manual.size(), 10U) << "the manual's ADDRESSES read wrongly";
  std::set<unsigned> program;
  for (const CallSite& site : site::every_site) program.insert(site.offset);
  static const std::regex row(R"(^\| (0001:([0-9A-F]{4})) \| \*\*([^*]+)\*\* \|)");
  int rows = 0;
  int number = 0;
  for (const std::string& line : lines_of(source_of("README.md"))) {
    ++number;
    std::smatch match;
    if (!std::regex_search(line, match, row)) continue;
    ++rows;
    const std::string where = "README.md:" + std::to_string(number);
    const auto offset = static_cast<unsigned>(std::stoul(match[2].str(), nullptr, 16));
    const std::string message = match[3].str();
    EXPECT_TRUE(program.count(offset))
        << where << ": " << match[1] << " is no address of the program";
    bool known = false;
    for (int error = 1; error < 256; ++error) {
      known = known || message_for(static_cast<std::uint8_t>(error)) == message;
    }
    EXPECT_TRUE(known) << where << ": " << message << " is no message of the program";
    const ManualAddress* entry = manual_entry_for(manual, offset);
    if (entry == nullptr) {
      ADD_FAILURE() << where << ": the manual has no entry for " << match[1];
      continue;
    }
    EXPECT_NE(entry->text.find(message), std::string::npos)
        << where << ": the manual's ADDRESSES gives no " << message << " at " << match[1];
  }
  EXPECT_GT(rows, 3) << "README.md holds no table of addresses";
}

}  // namespace
}  // namespace vortalix
