// The documents name the new file a run with --keep-old makes as the program names it: every
// mention, in the README, the manual page and the other documents a sysop or a builder reads, is
// the name the program gives the new file of one of the bulletins the documents speak of. A
// change of the name in the program fails here, naming each line to change.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "textio/line_writer.h"

namespace vortalix {
namespace {

// The bulletins whose new file the documents name: the usual one, its DOS spelling, and the
// target of a link in another folder.
const std::vector<std::string> bulletins = {"score.ans", "SCORE.ANS", "arena.ans"};

// The folder the retired keep-old script worked in, which its migration note names so that a
// sysop may remove it: not a new file of the program's.
constexpr const char* retired_scratch_folder = ".vortalix-new";

// The documents: Markdown and text files of the source tree, and the manual page's source.
std::vector<std::filesystem::path> documents() {
  const std::filesystem::path top = VORTALIX_SOURCE_DIR;
  std::vector<std::filesystem::path> found;
  for (auto entry = std::filesystem::recursive_directory_iterator(top);
       entry != std::filesystem::recursive_directory_iterator(); ++entry) {
    const std::string name = entry->path().filename().string();
    if (entry->is_directory() && (name.starts_with(".") || name.starts_with("build"))) {
      entry.disable_recursion_pending();
      continue;
    }
    const std::string extension = entry->path().extension().string();
    if (entry->is_regular_file() && (extension == ".md" || extension == ".txt" ||
                                     entry->path().filename() == "vortalix.1.in")) {
      found.push_back(entry->path());
    }
  }
  return found;
}

// The name as a reader sees it: the manual page writes a hyphen as \-.
std::string as_read(std::string token) {
  for (std::size_t at = token.find("\\-"); at != std::string::npos; at = token.find("\\-", at)) {
    token.erase(at, 1);
  }
  return token;
}

bool is_name_character(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '.' || c == '-' ||
         c == '\\';
}

// Every mention of a new file in the line, as a reader sees it: "vortalix.new" or "vortalix-new"
// in any case, and whatever name stands before it.
std::vector<std::string> mentions_in(const std::string& line) {
  std::string folded = line;
  for (char& c : folded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::vector<std::string> found;
  for (std::size_t at = folded.find("vortalix"); at != std::string::npos;
       at = folded.find("vortalix", at + 1)) {
    std::size_t end = at + 8;
    if (folded.compare(end, 2, "\\-") == 0) ++end;
    if (end >= folded.size() || (folded[end] != '.' && folded[end] != '-')) continue;
    if (folded.compare(end + 1, 3, "new") != 0) continue;
    end += 4;
    if (end < folded.size() && std::isalnum(static_cast<unsigned char>(folded[end])) != 0) continue;
    std::size_t start = at;
    while (start > 0 && is_name_character(line[start - 1])) --start;
    found.push_back(as_read(line.substr(start, end - start)));
  }
  return found;
}

TEST(NewFileDocumentsTest, NameTheNewFileAsTheProgramDoes) {
  std::vector<std::string> names;
  for (const std::string& bulletin : bulletins)
    names.push_back(std::string(new_file_name_for(bulletin).view()));
  int mentions = 0;
  for (const std::filesystem::path& path : documents()) {
    std::ifstream in(path, std::ios::binary);
    int number = 0;
    for (std::string line; std::getline(in, line);) {
      ++number;
      for (const std::string& name : mentions_in(line)) {
        if (name == retired_scratch_folder) continue;
        ++mentions;
        EXPECT_TRUE(std::find(names.begin(), names.end(), name) != names.end())
            << path.lexically_relative(VORTALIX_SOURCE_DIR).string() << ":" << number << " names "
            << name << ", which is not the program's new file for score.ans ("
            << new_file_name_for("score.ans").view() << ")";
      }
    }
  }
  EXPECT_GT(mentions, 0) << "no document names the new file";
}

}  // namespace
}  // namespace vortalix
