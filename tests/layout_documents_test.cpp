// The manual page describes every layout again: the columns, tails and colours of
// the fixed layouts, the texts, lengths, indents and column of the marker layouts. Each is read
// here and held against the code's tables, so that a change on either side names the document's
// line to fix.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "convert/fixed_layouts.h"
#include "convert/line_cut.h"
#include "convert/marker_layouts.h"
#include "support/samples.h"

namespace vortalix {
namespace {

// Text gathered from lines of a document, each byte knowing its line in the file: a sentence the
// manual page's source wraps reads as one, and a report still names the line it stands on.
struct Passage {
  std::string text;
  std::vector<int> lines;

  void add(std::string_view more, int line) {
    if (more.empty()) return;
    if (!text.empty()) {
      text += ' ';
      lines.push_back(line);
    }
    text += more;
    lines.insert(lines.end(), more.size(), line);
  }

  int line_at(std::size_t offset) const {
    if (lines.empty()) return 0;
    return lines[std::min(offset, lines.size() - 1)];
  }

  Passage part(std::size_t from, std::size_t to) const {
    to = std::min(to, text.size());
    return {text.substr(from, to - from),
            std::vector<int>(lines.begin() + static_cast<std::ptrdiff_t>(from),
                             lines.begin() + static_cast<std::ptrdiff_t>(to))};
  }
};

// One item of the description's list of lines: "1", "5–14", and what it says of them.
struct Entry {
  std::string key;
  int line;
  Passage text;
};

struct Document {
  std::string name;
  std::vector<Entry> entries;
  Passage whole;  // for what the addresses' part says of the layouts
};

std::vector<std::string> source_lines(std::string_view source) {
  std::vector<std::string> lines;
  std::istringstream in{std::string(source)};
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string replaced(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// The words a line of the manual page's source shows: a request's arguments without their
// quotes, and the escapes the page uses as the characters they print.
std::string roff_text(std::string_view line) {
  std::string text(line);
  if (text.starts_with(".")) {
    const std::size_t space = text.find(' ');
    text = space == std::string::npos ? "" : text.substr(space + 1);
    std::erase(text, '"');
  }
  static constexpr std::pair<std::string_view, std::string_view> escapes[] = {
      {"\\(en", "\u2013"}, {"\\(lq", "\""}, {"\\(rq", "\""}, {"\\(aq", "'"}, {"\\ ", " "},
      {"\\%", ""},         {"\\&", ""},     {"\\-", "-"},    {"\\e", "\\"}};
  for (const auto& [from, to] : escapes) text = replaced(std::move(text), from, to);
  return text;
}

// The manual page's DESCRIPTION lists the lines as tagged paragraphs: .TP, the line numbers,
// then the text up to the next paragraph.
Document manual_page(std::string name, std::string_view source) {
  Document document{std::move(name), {}, {}};
  bool in_description = false;
  bool tag_next = false;
  constexpr std::size_t none = SIZE_MAX;
  std::size_t current = none;
  const std::vector<std::string> lines = source_lines(source);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    const int number = static_cast<int>(i + 1);
    if (line.starts_with(".\\\"")) continue;
    const std::string text = roff_text(line);
    document.whole.add(text, number);
    if (line.starts_with(".SH") || line.starts_with(".SS")) {
      in_description = line == ".SH DESCRIPTION";
      current = none;
      continue;
    }
    if (!in_description) continue;
    if (line == ".TP") {
      tag_next = true;
      current = none;
    } else if (line.starts_with(".PP") || line.starts_with(".IP")) {
      current = none;
    } else if (tag_next) {
      tag_next = false;
      current = document.entries.size();
      document.entries.push_back({text, number, {}});
    } else if (current != none) {
      document.entries[current].text.add(text, number);
    }
  }
  return document;
}

std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

Document load(std::string_view name) {
  const std::string source = contents(std::string(VORTALIX_SOURCE_DIR) + "/" + std::string(name));
  EXPECT_FALSE(source.empty()) << name;
  return manual_page(std::string(name), source);
}

// The colour a run of escape sequences leaves the text in, by its SGR parameters: "yellow",
// "blinking white". A background and bold are not named; the documents call the title's bold
// yellow and the closing tail's bold magenta plain yellow and magenta.
std::string colour_name(std::string_view prefix) {
  static const char* const names[] = {"black", "red",     "green", "yellow",
                                      "blue",  "magenta", "cyan",  "white"};
  static const std::regex sgr("\x1b\\[([0-9;]*)m");
  std::string colour;
  bool blinking = false;
  const std::string text(prefix);
  for (auto match = std::sregex_iterator(text.begin(), text.end(), sgr);
       match != std::sregex_iterator(); ++match) {
    std::istringstream parameters((*match)[1].str());
    for (std::string parameter; std::getline(parameters, parameter, ';');) {
      const int value = parameter.empty() ? 0 : std::stoi(parameter);
      if (value == 0) {
        colour.clear();
        blinking = false;
      } else if (value == 5) {
        blinking = true;
      } else if (value >= 30 && value <= 37) {
        colour = names[value - 30];
      }
    }
  }
  return (blinking ? "blinking " : "") + colour;
}

// The colours of a bulletin line, one for each run of escape sequences.
std::vector<std::string> colours_of(std::string_view line) {
  std::vector<std::string> colours;
  std::string state;
  for (std::size_t at = line.find('\x1b'); at != std::string_view::npos;) {
    std::size_t end = at;
    while (end < line.size() && line[end] == '\x1b') {
      const std::size_t letter = line.find('m', end);
      end = letter == std::string_view::npos ? line.size() : letter + 1;
    }
    state += line.substr(at, end - at);
    colours.push_back(colour_name(state));
    at = line.find('\x1b', end);
  }
  return colours;
}

std::string lower(std::string text) {
  std::ranges::transform(text, text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// How a document and a table alike say where a piece lies.
std::string extent(int first, int last) {
  if (first == 0) return "the last " + std::to_string(last);
  if (first == 1 && last == static_cast<int>(max_text_length)) return "the whole line";
  return "columns " + std::to_string(first) + "\u2013" + std::to_string(last);
}

std::string numeral(std::string word) {
  static const std::map<std::string, std::string> numbers = {
      {"one", "1"}, {"two", "2"},   {"three", "3"}, {"four", "4"}, {"five", "5"},
      {"six", "6"}, {"seven", "7"}, {"eight", "8"}, {"nine", "9"}, {"ten", "10"}};
  const auto number = numbers.find(lower(word));
  return number == numbers.end() ? word : number->second;
}

// Where a passage of an entry starts and ends, by the words that open it and the next one
// (case aside); none for the whole entry.
struct Part {
  const char* from = nullptr;
  const char* to = nullptr;
};

// Where a document says it: the entry of the line (none: anywhere in the document), how a
// report names it, and the part of the entry.
struct Where {
  const char* key;
  const char* label;
  Part part;
};

// A value of the code as a document writes it: a number, or a text in quotes.
struct Value {
  std::string text;
  bool quoted;
};

Value number(std::size_t value) {
  return {std::to_string(value), false};
}
Value quoted(TextView value) {
  return {std::string(value), true};
}

struct Checker {
  const Document& document;
  std::vector<std::string> problems;

  std::string at(const Passage& passage, std::size_t offset) const {
    return document.name + ":" + std::to_string(passage.line_at(offset)) + ": ";
  }

  const Entry* entry(const char* key, const char* label) {
    for (const Entry& entry : document.entries) {
      if (entry.key == key) return &entry;
    }
    problems.push_back(document.name + ": " + label + " has no entry in the DESCRIPTION");
    return nullptr;
  }

  std::optional<Passage> passage(const Where& where) {
    if (where.key == nullptr) return document.whole;
    const Entry* found = entry(where.key, where.label);
    if (found == nullptr) return std::nullopt;
    const std::string text = lower(found->text.text);
    std::size_t from = 0;
    if (where.part.from != nullptr && (from = text.find(where.part.from)) == std::string::npos) {
      problems.push_back(document.name + ":" + std::to_string(found->line) + ": " + where.label +
                         " no longer has a part beginning \"" + where.part.from + "\"");
      return std::nullopt;
    }
    std::size_t to = text.size();
    if (where.part.to != nullptr) to = text.find(where.part.to, from + 1);
    return found->text.part(from, to);
  }

  // The colours the passage names, in order, against the code's.
  void colours(const Passage& passage, const char* label, const std::vector<std::string>& code) {
    static const std::regex colour(
        R"(\b(blinking )?(black|red|green|yellow|blue|magenta|cyan|white)\b(?! background))",
        std::regex::icase);
    std::vector<std::pair<std::string, std::size_t>> named;
    for (auto match = std::sregex_iterator(passage.text.begin(), passage.text.end(), colour);
         match != std::sregex_iterator(); ++match) {
      named.emplace_back(lower((*match)[0].str()), static_cast<std::size_t>(match->position()));
    }
    for (std::size_t i = 0; i < std::min(named.size(), code.size()); ++i) {
      if (named[i].first == code[i]) continue;
      problems.push_back(at(passage, named[i].second) + label + " piece " + std::to_string(i + 1) +
                         " says " + named[i].first + ", the table has " + code[i]);
    }
    if (named.size() != code.size()) {
      std::string all;
      for (const std::string& name : code) all += (all.empty() ? "" : ", ") + name;
      problems.push_back(at(passage, 0) + label + " names " + std::to_string(named.size()) +
                         " colours, the table has " + std::to_string(code.size()) + ": " + all);
    }
  }

  // The columns and tails the passage names, in order, against the pieces.
  void extents(const Passage& passage, const char* label, std::span<const Piece> pieces) {
    static const std::regex where("([0-9]+)\u2013([0-9]+)|\\blast ([0-9]+)|the whole line");
    std::vector<std::pair<std::string, std::size_t>> named;
    for (auto match = std::sregex_iterator(passage.text.begin(), passage.text.end(), where);
         match != std::sregex_iterator(); ++match) {
      const std::smatch& found = *match;
      std::string said = extent(1, static_cast<int>(max_text_length));
      if (found[1].matched) said = extent(std::stoi(found[1]), std::stoi(found[2]));
      if (found[3].matched) said = extent(0, std::stoi(found[3]));
      named.emplace_back(said, static_cast<std::size_t>(found.position()));
    }
    for (std::size_t i = 0; i < std::min(named.size(), pieces.size()); ++i) {
      const std::string table = extent(pieces[i].first, pieces[i].last);
      if (named[i].first == table) continue;
      problems.push_back(at(passage, named[i].second) + label + " piece " + std::to_string(i + 1) +
                         " says " + named[i].first + ", the table has " + table);
    }
    if (named.size() != pieces.size()) {
      std::string all;
      for (const Piece& piece : pieces) {
        all += (all.empty() ? "" : ", ") + extent(piece.first, piece.last);
      }
      problems.push_back(at(passage, 0) + label + " names " + std::to_string(named.size()) +
                         " pieces' columns, the table has " + std::to_string(pieces.size()) + ": " +
                         all);
    }
  }

  // Every match of the pattern's one capture in the passage against the code's value; a passage
  // the pattern no longer finds is reported too, so the check cannot pass by missing it.
  void claim(const Passage& passage, const char* label, const char* what, const char* pattern,
             const Value& value) {
    const std::regex claimed(pattern, std::regex::icase);
    const bool quoted = value.quoted;
    const std::string& code = value.text;
    const auto show = [quoted](const std::string& text) {
      return quoted ? "\"" + text + "\"" : text;
    };
    bool found = false;
    for (auto match = std::sregex_iterator(passage.text.begin(), passage.text.end(), claimed);
         match != std::sregex_iterator(); ++match) {
      found = true;
      const std::string said = (*match)[1].str();
      if ((quoted ? said : numeral(said)) == code) continue;
      problems.push_back(at(passage, static_cast<std::size_t>(match->position(1))) + label +
                         " says " + show(said) + " for " + what + ", the code has " + show(code));
    }
    if (!found) {
      problems.push_back(at(passage, 0) + label + " no longer names " + what + " (" + show(code) +
                         " in the code)");
    }
  }
};

const Where title{"1", "line 1 (title)", {}};
const Where heading{"3", "line 3 (heading)", {}};
const Where banner{"4", "line 4 (banner)", {}};
const Where rank_rows{"5\u201314", "lines 5\u201314 (ranking rows)", {}};
const Where record_with{"16", "line 16 (record)", {}};
const Where record_with_p{"17", "line 17 (record)", {}};
const Where closing_blink{
    "19", "line 19 (closing line without a colon)", {"without a colon:", "with a colon:"}};
const Where closing_split{"19", "line 19 (closing line with a colon)", {"with a colon:", nullptr}};
const Where second_blink{"20", "line 20 (second closing line, blinking)", {nullptr, "otherwise:"}};
const Where second_split{"20", "line 20 (second closing line, split)", {"otherwise:", nullptr}};
const Where record_with_failure{nullptr, "ADDRESSES, line 16's cut", {}};
const Where record_with_p_failure{nullptr, "ADDRESSES, line 17's cut", {}};
const Where column_look{nullptr, "ADDRESSES, line 20's blinking layout", {}};

struct FixedEntry {
  Where where;
  std::span<const Piece> pieces;
};

const FixedEntry fixed_entries[] = {
    {title, title_pieces},
    {heading, heading_pieces},
    {banner, banner_pieces},
    {rank_rows, rank_row_pieces},
    {closing_blink, closing_blink_pieces},
};

// A fixed number or text of a layout: the phrase that names it, with the number or text as its
// one capture, and the code's value.
struct Claim {
  Where where;
  const char* what;
  const char* pattern;
  Value code;
};

std::vector<Claim> claims() {
  const auto skipped = static_cast<std::size_t>(title_pieces[0].first - 1);
  const auto tail = static_cast<std::size_t>(record_tail_length);
  const auto column = static_cast<std::size_t>(closing_mark_column);
  const std::size_t with = record_with_text.size();
  const std::size_t with_p = record_with_p_text.size();
  return {
      {title, "the columns skipped", R"(columns 1 to ([0-9]+) are skipped)", number(skipped)},
      {record_with, "the text put in place", R"rx("([^"]*)" in place of)rx",
       quoted(record_with_text)},
      {record_with, "the characters replaced", R"(in place of the (\w+) characters)", number(with)},
      {record_with, "the tail", R"(last (\w+) characters)", number(tail)},
      {record_with_p, "the text put in place", R"rx("([^"]*)" in place of)rx",
       quoted(record_with_p_text)},
      {record_with_p, "the characters replaced", R"(in place of the (\w+) characters)",
       number(with_p)},
      {record_with_p, "the tail", R"(last (\w+) characters)", number(tail)},
      {closing_blink, "the indent", R"(indented (\w+) spaces)", number(closing_indent_19)},
      {second_blink, "the column looked at", R"(([0-9]+)(?:st|nd|rd|th) character)",
       number(column)},
      {second_blink, "the mark looked for", R"rx(character is "([^"]*)")rx", quoted(closing_mark)},
      {second_blink, "the indent", R"(indented (\w+) spaces)", number(closing_indent_20)},
      {record_with_failure, "how far the second-last space must lie",
       R"(second-last space lies less than (\w+) characters)", number(with)},
      {record_with_p_failure, "how far the \"p\" must lie",
       R"rx(less than (\w+) characters behind that "w")rx", number(with_p)},
      {column_look, "the column looked at", R"(line 20's column ([0-9]+))", number(column)},
  };
}

// The colours the marker layouts give two records, and the sample bulletin's closing lines,
// which both hold a colon (the sample bulletin is the program's own, as the frame's tests check).
struct ColouredEntry {
  Where where;
  std::vector<std::string> colours;
};

std::vector<ColouredEntry> coloured_entries() {
  const auto record = [](TextView line, bool with_p) {
    TextBuffer out;
    Position with_mark = 0;
    const Failure failure =
        with_p ? RecordWithPLayout(line, with_mark, out) : RecordWithLayout(line, with_mark, out);
    EXPECT_FALSE(failure) << line;
    return colours_of(out.view());
  };
  const std::vector<std::string> sheet = testing::lines_of(testing::example("score.txt"));
  const std::vector<std::string> bulletin = testing::lines_of(testing::example("score.ans"));
  EXPECT_GE(sheet.size(), 20u);
  EXPECT_GE(bulletin.size(), 20u);
  if (sheet.size() < 20 || bulletin.size() < 20) return {};
  const auto column = static_cast<std::size_t>(closing_mark_column);
  EXPECT_NE(sheet[18].find(':'), std::string::npos) << "the sample's line 19 holds no colon";
  EXPECT_FALSE(sheet[19].size() >= column && sheet[19].compare(column - 1, 1, closing_mark) == 0)
      << "the sample's line 20 takes the blinking layout";
  return {
      {record_with, record("Most kills: Grimnar  with 12 kills", false)},
      {record_with_p, record("Best haul: Vexa Nightshade with 9 plunder", true)},
      {closing_split, colours_of(bulletin[18])},
      {second_split, colours_of(bulletin[19])},
  };
}

std::vector<std::string> problems_of(const Document& document) {
  Checker check{document, {}};
  for (const FixedEntry& entry : fixed_entries) {
    const std::optional<Passage> passage = check.passage(entry.where);
    if (!passage) continue;
    std::vector<std::string> colours;
    for (const Piece& piece : entry.pieces) colours.push_back(colour_name(piece.colour));
    check.colours(*passage, entry.where.label, colours);
    check.extents(*passage, entry.where.label, entry.pieces);
  }
  for (const ColouredEntry& entry : coloured_entries()) {
    const std::optional<Passage> passage = check.passage(entry.where);
    if (passage) check.colours(*passage, entry.where.label, entry.colours);
  }
  for (const Claim& claim : claims()) {
    const std::optional<Passage> passage = check.passage(claim.where);
    if (passage) check.claim(*passage, claim.where.label, claim.what, claim.pattern, claim.code);
  }
  return check.problems;
}

class LayoutDocumentsTest : public ::testing::TestWithParam<const char*> {};

TEST_P(LayoutDocumentsTest, DescribeTheLayoutsOfTheCode) {
  const Document document = load(GetParam());
  for (const std::string& problem : problems_of(document)) ADD_FAILURE() << problem;
}

INSTANTIATE_TEST_SUITE_P(Documents, LayoutDocumentsTest, ::testing::Values("docs/vortalix.1.in"),
                         [](const ::testing::TestParamInfo<const char*>&) {
                           return std::string("ManualPage");
                         });

// The manual page's source, wrapped after every word of its text: spaces that are not escaped,
// nor before a word that would then start a request, become line ends.
std::string wrapped_after_every_word(const std::string& source) {
  std::string wrapped;
  bool request = false;
  const auto control = [](char c) { return c == '.' || c == '\''; };
  for (std::size_t i = 0; i < source.size(); ++i) {
    if (i == 0 || source[i - 1] == '\n') request = control(source[i]);
    const bool breaks = !request && source[i] == ' ' && i > 0 && source[i - 1] != '\\' &&
                        i + 1 < source.size() && !control(source[i + 1]);
    wrapped += breaks ? '\n' : source[i];
  }
  return wrapped;
}

std::string manual_source() {
  return contents(std::string(VORTALIX_SOURCE_DIR) + "/docs/vortalix.1.in");
}

TEST(LayoutDocumentsReading, ReadsTheManualPageWrappedAfterEveryWord) {
  const std::string source = manual_source();
  const std::string wrapped = wrapped_after_every_word(source);
  ASSERT_NE(wrapped, source);
  EXPECT_EQ(problems_of(manual_page("wrapped", wrapped)), std::vector<std::string>{});
}

// A column changed in a wrapped copy: the report names the copy's line that holds it and the
// table's columns.
TEST(LayoutDocumentsReading, NamesTheLineOfAChangedColumn) {
  const Piece piece = heading_pieces[1];
  const std::string columns = std::to_string(piece.first) + "\\(en" + std::to_string(piece.last);
  const std::string changed =
      std::to_string(piece.first) + "\\(en" + std::to_string(piece.last + 1);
  std::string wrapped = wrapped_after_every_word(manual_source());
  const std::size_t at = wrapped.find(columns);
  ASSERT_NE(at, std::string::npos) << columns;
  wrapped.replace(at, columns.size(), changed);
  const auto line =
      1 + std::count(wrapped.begin(), wrapped.begin() + static_cast<std::ptrdiff_t>(at), '\n');
  EXPECT_EQ(problems_of(manual_page("wrapped", wrapped)),
            std::vector<std::string>{"wrapped:" + std::to_string(line) +
                                     ": line 3 (heading) piece 2 says " +
                                     extent(piece.first, piece.last + 1) + ", the table has " +
                                     extent(piece.first, piece.last)});
}

// The title's cursor move skips exactly the columns before its first piece, the columns the
// documents call skipped.
TEST(LayoutDocumentsReading, TitleMovesOverTheColumnsBeforeItsFirstPiece) {
  const std::string move = "\x1b[" + std::to_string(title_pieces[0].first - 1) + "C";
  EXPECT_NE(colour::title_start.find(move), TextView::npos);
}

}  // namespace
}  // namespace vortalix
