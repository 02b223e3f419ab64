// Fuzzes the whole program in-process over the fake host: the input is the score sheet, and the
// exit status, the console output and the bulletin are checked against the reference splitter.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/frame.h"
#include "app/messages.h"
#include "convert/call_sites.h"
#include "reference_lines.h"
#include "support/fake_host.h"

namespace {

using namespace vortalix;
using fuzz::require;

constexpr std::string_view crlf = "\r\n";
const std::string prompt = std::string(key_prompt) + "\r\n";
constexpr std::string_view unprintable = "Unprintable error";

// The site of the read of each line, by line number (index 0 unused).
constexpr std::array<CallSite, 21> read_sites{
    CallSite{0},         site::read_title,       site::read_line_2,
    site::read_heading,  site::read_banner,      site::read_rank_row,
    site::read_rank_row, site::read_rank_row,    site::read_rank_row,
    site::read_rank_row, site::read_rank_row,    site::read_rank_row,
    site::read_rank_row, site::read_rank_row,    site::read_rank_row,
    site::read_line_15,  site::read_record_with, site::read_record_with_p,
    site::read_line_18,  site::read_line_19,     site::read_line_20};

// Each layout's sites run from its own up to the next layout's; it serves lines first to last.
struct LayoutSites {
  std::uint16_t from;
  std::uint16_t to;
  std::size_t first;
  std::size_t last;
};

constexpr std::array layouts{
    LayoutSites{site::header.base.offset, site::heading.base.offset, 1, 1},
    LayoutSites{site::heading.base.offset, site::banner.base.offset, 3, 3},
    LayoutSites{site::banner.base.offset, site::rank_row.base.offset, 4, 4},
    LayoutSites{site::rank_row.base.offset, site::closing_blink_19.base.offset, 5, 14},
    LayoutSites{site::closing_blink_19.base.offset, site::closing_blink_20.base.offset, 19, 19},
    LayoutSites{site::closing_blink_20.base.offset, site::record_with.base.offset, 20, 20},
    LayoutSites{site::record_with.base.offset, site::record_with_p.base.offset, 16, 16},
    LayoutSites{site::record_with_p.base.offset, site::colon_split_19.base.offset, 17, 17},
    LayoutSites{site::colon_split_19.base.offset, site::colon_split_20.base.offset, 19, 19},
    // Line 20's split has as many sites as line 19's.
    LayoutSites{site::colon_split_20.base.offset,
                static_cast<std::uint16_t>(
                    site::colon_split_20.base.offset +
                    (site::colon_split_20.base.offset - site::colon_split_19.base.offset)),
                20, 20},
};

const LayoutSites* layout_of(std::uint16_t offset) {
  for (const LayoutSites& layout : layouts) {
    if (offset >= layout.from && offset < layout.to) return &layout;
  }
  return nullptr;
}

// The error number of each message of the table.
const std::map<std::string_view, int>& message_numbers() {
  static const std::map<std::string_view, int> numbers = [] {
    std::map<std::string_view, int> table;
    for (int number = 0; number <= 255; ++number) {
      const std::string_view message = message_for(static_cast<std::uint8_t>(number));
      if (message != unprintable) table.emplace(message, number);
    }
    return table;
  }();
  return numbers;
}

struct Report {
  int number;  // -1 for "Unprintable error"
  std::uint16_t offset;
};

// Takes one well-formed report off the front of text, or nothing when none is there.
std::optional<Report> take_report(std::string_view& text) {
  constexpr std::string_view middle = " in module VORTALIX at address 0001:";
  if (!text.starts_with(crlf)) return std::nullopt;
  const std::size_t middle_at = text.find(middle);
  if (middle_at == std::string_view::npos) return std::nullopt;
  const std::string_view message = text.substr(crlf.size(), middle_at - crlf.size());
  Report report{-1, 0};
  if (message != unprintable) {
    const auto found = message_numbers().find(message);
    if (found == message_numbers().end()) return std::nullopt;
    report.number = found->second;
  }
  std::string_view rest = text.substr(middle_at + middle.size());
  if (rest.size() < 4 + crlf.size()) return std::nullopt;
  for (const char digit : rest.substr(0, 4)) {
    const bool decimal = digit >= '0' && digit <= '9';
    const bool upper = digit >= 'A' && digit <= 'F';
    if (!decimal && !upper) return std::nullopt;
    report.offset =
        static_cast<std::uint16_t>(report.offset * 16 + (decimal ? digit - '0' : digit - 'A' + 10));
  }
  rest.remove_prefix(4);
  if (!rest.starts_with(crlf)) return std::nullopt;
  text = rest.substr(crlf.size());
  return report;
}

std::size_t count_line_ends(std::string_view bytes) {
  std::size_t count = 0;
  for (std::size_t at = bytes.find(crlf); at != std::string_view::npos;
       at = bytes.find(crlf, at + crlf.size())) {
    ++count;
  }
  return count;
}

// Checks the bulletin holds exactly written lines when no line written can hold a CR or LF of
// its own, else at least that many line ends; lines 2, 15 and 18 are copies of the sheet's.
void check_bulletin(std::string_view bulletin, const std::vector<std::string>& sheet,
                    std::size_t fewest, std::size_t most, bool plain) {
  require(bulletin.empty() || bulletin.ends_with(crlf), "the bulletin ends with CR LF");
  if (!plain) {
    require(count_line_ends(bulletin) >= fewest, "the bulletin has a line end per line written");
    return;
  }
  std::vector<std::string_view> lines;
  while (!bulletin.empty()) {
    const std::size_t end = bulletin.find(crlf);
    lines.push_back(bulletin.substr(0, end));
    bulletin.remove_prefix(end + crlf.size());
  }
  for (const std::string_view line : lines) {
    require(line.find_first_of("\r\n") == std::string_view::npos,
            "the bulletin holds no CR or LF but its line ends");
  }
  require(lines.size() >= fewest && lines.size() <= most,
          "the bulletin holds one line per line written");
  for (const std::size_t copied : {std::size_t{2}, std::size_t{15}, std::size_t{18}}) {
    if (lines.size() >= copied) {
      require(lines[copied - 1] == sheet[copied - 1], "lines 2, 15 and 18 are copied unchanged");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  fake::reset();
  fake::host().files["score.txt"].bytes = std::string(input);
  // The last byte also picks the console state, so that every seed stays a plain score sheet.
  const unsigned last = size == 0 ? 0 : data[size - 1];
  fake::host().output_is_console = (last & 1) != 0;
  fake::host().input_is_console = (last & 2) != 0;
  const bool prompts = fake::host().output_is_console && fake::host().input_is_console;

  const int status = run_program();

  const fake::FakeHost& host = fake::host();
  require(status == 0 || status == 1, "the exit status is 0 or 1");
  require(host.open_handles() == 0, "every file is closed at the exit");
  require(host.break_restores == 1 && !host.break_is_off, "the break key is put back once");
  const auto found = host.files.find("score.ans");
  require(found != host.files.end(), "the bulletin exists once the score sheet is open");
  const std::string_view bulletin = found->second.bytes;

  // The run reads 19 lines, or 20 when line 19 holds a colon.
  const fuzz::ReferenceLines sheet = fuzz::reference_lines(input, 20);
  const std::size_t needed =
      sheet.lines.size() >= 19 && sheet.lines[18].find(':') == std::string::npos ? 19 : 20;
  const std::size_t read = std::min(sheet.lines.size(), needed);
  const bool plain =
      std::none_of(sheet.lines.begin(), sheet.lines.begin() + std::ptrdiff_t(read),
                   [](const std::string& line) { return line.find('\n') != std::string::npos; });

  if (status == 0) {
    require(host.console_output.empty(), "a completed run writes nothing to the console");
    require(host.key_waits == 0, "a completed run waits for no key");
    require(read == needed, "a completed run had every line it needs");
    check_bulletin(bulletin, sheet.lines, needed, needed, plain);
    return 0;
  }

  std::string_view console = host.console_output;
  std::vector<Report> reports;
  while (const std::optional<Report> report = take_report(console)) reports.push_back(*report);
  require(!reports.empty(), "a failed run reports");
  require(console == (prompts ? prompt : std::string_view()),
          "the console holds reports and the prompt only when both streams are the console");
  require(host.key_waits == (prompts ? 1 : 0), "the key wait goes with the prompt");
  // No host call fails here, so no close at the exit can add a report of its own.
  require(reports.size() == 1, "a failed run reports once");

  const Report& failure = reports.front();
  if (failure.number == 62 || failure.number == 14) {
    require(read < needed && sheet.next_read == failure.number,
            "the reading fails as the reference does");
    require(failure.offset == read_sites[read + 1].offset, "the report names the failing read");
    check_bulletin(bulletin, sheet.lines, read, read, plain);
  } else if (failure.number == 5 || failure.number == 6) {
    const LayoutSites* layout = layout_of(failure.offset);
    require(layout != nullptr, "a layout failure names a layout's site");
    require(layout->first <= read, "a layout fails only on a line read");
    // The failing line was read but not written.
    check_bulletin(bulletin, sheet.lines, layout->first - 1, std::min(layout->last, read) - 1,
                   plain);
  } else {
    require(false, "a run without host failures fails only with 62, 14, 5 or 6");
  }
  return 0;
}
