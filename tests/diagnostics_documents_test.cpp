// DIAGNOSTICS, in the manual page, names the system errors behind some messages
// (ESTALE, ERROR_BAD_NETPATH ...). Each name is held against the hosts' own tables: the host must
// sort it into a cause that reports the message it stands under, and a message that names one
// error of a cause names every error the host sorts there. The POSIX table is asked, error by
// error; the Win32 one, which this build does not compile, is read from its source.
// DIAGNOSTICS must also have a row for every message of the program's message table, and quote
// the key prompt as the program has it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/messages.h"
#include "host/files.h"
#include "host/posix/errors.h"
#include "support/fault_names.h"
#include "textio/file_errors.h"

namespace vortalix {
namespace {

using host::HostFault;
using testing::fault_name;

// One host's table: each error name, with the cause the host sorts it into.
struct CauseTable {
  const char* table;  // where the table is, for messages
  std::map<std::string, HostFault> causes;

  HostFault cause_of(const std::string& name) const {
    const auto found = causes.find(name);
    return found == causes.end() ? HostFault::other : found->second;
  }
};

std::string contents(const std::string& relative_path) {
  std::ifstream in(std::string(VORTALIX_SOURCE_DIR) + "/" + relative_path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  EXPECT_FALSE(text.str().empty()) << relative_path;
  return text.str();
}

// Every errno value the C library can name, through the host's fault_from_errno.
CauseTable posix_table() {
  CauseTable table{"fault_from_errno in host/posix/files.cpp", {}};
  for (int code = 1; code < 4096; ++code) {
    if (const char* name = strerrorname_np(code)) table.causes[name] = host::fault_from_errno(code);
  }
  return table;
}

HostFault fault_named(const std::string& name) {
  for (auto value = static_cast<int>(HostFault::none); value <= static_cast<int>(HostFault::other);
       ++value) {
    if (name == fault_name(static_cast<HostFault>(value))) return static_cast<HostFault>(value);
  }
  ADD_FAILURE() << "host/win32/files.cpp returns HostFault::" << name
                << ", which host/files.h does not name";
  return HostFault::other;
}

// fault_from_error's switch in host/win32/files.cpp: runs of "case ERROR_...:", each closed by
// the "return HostFault::...;" of their cause.
CauseTable windows_table() {
  CauseTable table{"fault_from_error in host/win32/files.cpp", {}};
  const std::string source = contents("host/win32/files.cpp");
  const std::size_t start = source.find("HostFault fault_from_error(");
  const std::size_t end = source.find("default:", start);
  EXPECT_NE(start, std::string::npos) << "host/win32/files.cpp has no fault_from_error";
  EXPECT_NE(end, std::string::npos) << "fault_from_error has no default in its switch";
  if (start == std::string::npos || end == std::string::npos) return table;
  const std::string body = source.substr(start, end - start);
  static const std::regex step(R"(case\s+(ERROR_[A-Z0-9_]+)\s*:|return\s+HostFault::(\w+)\s*;)");
  std::vector<std::string> waiting;
  for (auto match = std::sregex_iterator(body.begin(), body.end(), step);
       match != std::sregex_iterator(); ++match) {
    if ((*match)[1].matched) {
      waiting.push_back((*match)[1].str());
      continue;
    }
    const HostFault cause = fault_named((*match)[2].str());
    for (const std::string& name : waiting) table.causes[name] = cause;
    waiting.clear();
  }
  EXPECT_TRUE(waiting.empty()) << "fault_from_error: cases without a cause before its default";
  EXPECT_FALSE(table.causes.empty()) << "no case found in fault_from_error";
  return table;
}

// The numbers a cause is reported with, whatever the operation.
std::set<int> numbers_of(HostFault cause) {
  std::set<int> numbers;
  for (const FileOperation operation : {FileOperation::open_input, FileOperation::open_output,
                                        FileOperation::create, FileOperation::transfer}) {
    numbers.insert(error_number_for(operation, cause));
  }
  return numbers;
}

std::string messages_of(const std::set<int>& numbers) {
  std::string text;
  for (const int number : numbers) {
    if (!text.empty()) text += " or ";
    text += std::to_string(number) + " \"" +
            std::string(message_for(static_cast<std::uint8_t>(number))) + "\"";
  }
  return text;
}

// An error name where a document gives it.
struct Mention {
  std::string name;
  int line;
};

// One message of DIAGNOSTICS, or several that share their text, and the error names under it.
struct Entry {
  std::string head;  // the messages, as the message table spells them
  std::set<int> numbers;
  std::vector<Mention> mentions;
};

// The messages a heading names.
Entry entry_headed(const std::string& heading) {
  Entry entry;
  const std::string_view unknown = message_for(0);
  for (int number = 1; number < 256; ++number) {
    const std::string_view message = message_for(static_cast<std::uint8_t>(number));
    if (message == unknown || heading.find(message) == std::string::npos) continue;
    entry.numbers.insert(number);
    entry.head += (entry.head.empty() ? "" : ", ") + std::string(message);
  }
  return entry;
}

bool is_windows_name(const std::string& name) {
  return name.starts_with("ERROR_");
}

// The error names in a line: words that the C library names an errno by, and Win32's ERROR_
// names.
void add_mentions(const std::string& line, int number, const CauseTable& posix, Entry& entry) {
  static const std::regex word(R"(\b[A-Z][A-Z0-9_]{2,}\b)");
  for (auto match = std::sregex_iterator(line.begin(), line.end(), word);
       match != std::sregex_iterator(); ++match) {
    const std::string name = match->str();
    if (is_windows_name(name) || posix.causes.count(name)) entry.mentions.push_back({name, number});
  }
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A line of a document's DIAGNOSTICS, with its number in the file.
struct SourceLine {
  std::string text;
  int number;
};

// The manual page's DIAGNOSTICS, both platforms' text: the lines under its .SH up to the next
// one, without comments, and without \%, which only keeps a word from being hyphenated.
std::vector<SourceLine> manual_diagnostics(const std::string& source) {
  std::vector<SourceLine> section;
  bool inside = false;
  const std::vector<std::string> lines = lines_of(source);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string line = lines[i];
    if (line.starts_with(".\\\"")) continue;
    if (line.starts_with(".SH")) {
      inside = line == ".SH DIAGNOSTICS";
      continue;
    }
    if (!inside) continue;
    for (std::size_t at = line.find("\\%"); at != std::string::npos; at = line.find("\\%", at)) {
      line.erase(at, 2);
    }
    section.push_back({line, static_cast<int>(i + 1)});
  }
  return section;
}

// The manual page's DIAGNOSTICS lists the messages as tagged paragraphs: .TP, the message, then
// its causes up to the next paragraph. Both platforms' text counts: a name's own form tells
// which host's table it belongs to.
std::vector<Entry> manual_entries(const std::string& source, const CauseTable& posix) {
  std::vector<Entry> entries;
  bool tag_next = false;
  bool in_entry = false;
  for (const SourceLine& line : manual_diagnostics(source)) {
    if (line.text == ".TP") {
      tag_next = true;
      in_entry = false;
    } else if (line.text.starts_with(".PP") || line.text.starts_with(".SS")) {
      in_entry = false;
    } else if (tag_next) {
      tag_next = false;
      entries.push_back(entry_headed(line.text));
      in_entry = !entries.back().numbers.empty();
      if (!in_entry) entries.pop_back();
    } else if (in_entry) {
      add_mentions(line.text, line.number, posix, entries.back());
    }
  }
  return entries;
}

std::string listed(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

struct Document {
  const char* path;
  std::vector<Entry> (*entries)(const std::string&, const CauseTable&);
  std::vector<SourceLine> (*diagnostics)(const std::string&);
  // The sentence that quotes the key prompt, the quote its first group.
  const char* prompt_sentence;
};

const Document documents[] = {
    {"docs/vortalix.1.in", manual_entries, manual_diagnostics,
     R"(shows \\\(lq(.*?)\\\(rq and waits for one key)"},
};

std::string document_name(const ::testing::TestParamInfo<Document>& row) {
  return std::string(row.param.path) == "docs/vortalix.1.in" ? "ManualPage" : "Other";
}

void PrintTo(const Document& document, std::ostream* out) {
  *out << document.path;
}

class DocumentedErrorNamesTest : public ::testing::TestWithParam<Document> {};

TEST_P(DocumentedErrorNamesTest, ListEachCauseInFullUnderItsMessage) {
  const Document document = GetParam();
  const CauseTable posix = posix_table();
  const CauseTable windows = windows_table();
  const std::vector<Entry> entries = document.entries(contents(document.path), posix);

  std::set<std::string> named;
  for (const Entry& entry : entries) {
    // Each cause the entry rightly names an error of, with the line of its first name there.
    std::map<std::pair<const CauseTable*, HostFault>, int> causes;
    for (const Mention& mention : entry.mentions) {
      named.insert(mention.name);
      const CauseTable& table = is_windows_name(mention.name) ? windows : posix;
      const HostFault cause = table.cause_of(mention.name);
      const std::string where = std::string(document.path) + ":" + std::to_string(mention.line);
      if (cause == HostFault::other) {
        ADD_FAILURE() << where << ": " << mention.name << " is listed under " << entry.head
                      << ", but " << table.table << " does not name it";
        continue;
      }
      const std::set<int> numbers = numbers_of(cause);
      if (std::none_of(numbers.begin(), numbers.end(),
                       [&](int number) { return entry.numbers.count(number) != 0; })) {
        ADD_FAILURE() << where << ": " << mention.name << " is listed under " << entry.head
                      << ", but " << table.table << " sorts it as " << fault_name(cause)
                      << ", reported as " << messages_of(numbers);
        continue;
      }
      causes.emplace(std::pair{&table, cause}, mention.line);
    }
    for (const auto& [table_and_cause, line] : causes) {
      const auto& [table, cause] = table_and_cause;
      std::vector<std::string> present;
      std::vector<std::string> missing;
      for (const auto& [name, its_cause] : table->causes) {
        if (its_cause != cause) continue;
        const bool listed_here =
            std::any_of(entry.mentions.begin(), entry.mentions.end(),
                        [&](const Mention& mention) { return mention.name == name; });
        (listed_here ? present : missing).push_back(name);
      }
      for (const std::string& name : missing) {
        ADD_FAILURE() << document.path << ":" << line << ": " << entry.head << " lists "
                      << listed(present) << " of the cause " << fault_name(cause) << " in "
                      << table->table << ", but not " << name;
      }
    }
  }
  // A document read wrongly would name nothing and pass.
  EXPECT_TRUE(std::any_of(named.begin(), named.end(), is_windows_name))
      << document.path << ": DIAGNOSTICS names no Windows error";
  EXPECT_TRUE(std::any_of(named.begin(), named.end(),
                          [](const std::string& name) { return !is_windows_name(name); }))
      << document.path << ": DIAGNOSTICS names no POSIX error";
}

INSTANTIATE_TEST_SUITE_P(Documents, DocumentedErrorNamesTest, ::testing::ValuesIn(documents),
                         document_name);

class DiagnosticsTest : public ::testing::TestWithParam<Document> {};

// Each message the program can report has its row, alone or with others that share it; a
// message added to the table fails here until the manual says what it means.
TEST_P(DiagnosticsTest, HaveARowForEveryMessage) {
  const Document document = GetParam();
  std::set<int> listed_numbers;
  for (const Entry& entry : document.entries(contents(document.path), posix_table())) {
    listed_numbers.insert(entry.numbers.begin(), entry.numbers.end());
  }
  const std::string_view unknown = message_for(0);
  int messages = 0;
  for (int number = 0; number < 256; ++number) {
    const std::string_view message = message_for(static_cast<std::uint8_t>(number));
    if (message == unknown) continue;
    ++messages;
    EXPECT_TRUE(listed_numbers.count(number))
        << document.path << ": DIAGNOSTICS has no row for " << number << " \"" << message << "\"";
  }
  EXPECT_GT(messages, 0) << "message_for gives no message";
}

// The text of the prompt as a reader sees it: the constant without the line end that puts it on
// a line of its own.
std::string shown_prompt() {
  std::string_view text = key_prompt;
  while (text.starts_with("\r\n")) text.remove_prefix(2);
  return std::string(text);
}

TEST_P(DiagnosticsTest, QuoteTheKeyPromptAsTheProgramShowsIt) {
  const Document document = GetParam();
  // A sentence the source wraps reads as one; each byte knows its line.
  std::string text;
  std::vector<int> line_of;
  for (const SourceLine& line : document.diagnostics(contents(document.path))) {
    if (!text.empty()) {
      text += ' ';
      line_of.push_back(line.number);
    }
    text += line.text;
    line_of.insert(line_of.end(), line.text.size(), line.number);
  }
  const std::string expected = shown_prompt();
  ASSERT_EQ(expected.find_first_of("\r\n`\\"), std::string::npos)
      << "the key prompt holds a byte that no document can quote as it stands";
  std::smatch quote;
  ASSERT_TRUE(std::regex_search(text, quote, std::regex(document.prompt_sentence)))
      << document.path << ": DIAGNOSTICS does not say what the key prompt shows (\""
      << document.prompt_sentence << "\"); the program shows \"" << expected << "\"";
  const auto at = static_cast<std::size_t>(quote.position(1));
  EXPECT_EQ(quote[1].str(), expected)
      << document.path << ":" << line_of[std::min(at, line_of.size() - 1)]
      << ": quotes the key prompt otherwise than app/messages.h has it";
}

INSTANTIATE_TEST_SUITE_P(Documents, DiagnosticsTest, ::testing::ValuesIn(documents), document_name);

}  // namespace
}  // namespace vortalix
