// The addresses a failure report can name: each site's value pinned in one table, so that a
// renumbering fails here alone, and the manual page and the README checked to list exactly
// those addresses.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "convert/call_sites.h"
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
                         ::testing::Values("README.md", "docs/vortalix.1.in"),
                         [](const ::testing::TestParamInfo<const char*>& row) {
                           return std::string(row.param).find("README") == 0 ? "Readme"
                                                                             : "ManualPage";
                         });

}  // namespace
}  // namespace vortalix
