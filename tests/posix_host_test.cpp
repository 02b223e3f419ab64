// The POSIX host's sorting of system errors, one row per error code it knows, and its look-up of
// names regardless of case in a real folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "host/files.h"
#include "host/posix/errors.h"

namespace vortalix::host {
namespace {

TEST(FaultFromErrno, SortsEachSystemErrorIntoItsCause) {
  const struct {
    int code;
    HostFault fault;
  } rows[] = {
      {ENOENT, HostFault::no_such_file},  {EEXIST, HostFault::exists},
      {ENOTDIR, HostFault::no_such_path}, {EAGAIN, HostFault::locked},
      {EBUSY, HostFault::locked},         {ETXTBSY, HostFault::locked},
      {EACCES, HostFault::refused},       {EPERM, HostFault::refused},
      {EISDIR, HostFault::refused},       {EROFS, HostFault::read_only_medium},
      {EMFILE, HostFault::no_handles},    {ENFILE, HostFault::no_handles},
      {ENOMEM, HostFault::no_memory},     {ENOSPC, HostFault::no_space},
      {EDQUOT, HostFault::no_space},      {EFBIG, HostFault::no_space},
      {ENXIO, HostFault::device_gone},    {ENODEV, HostFault::device_gone},
      {ENOMEDIUM, HostFault::not_ready},  {EMEDIUMTYPE, HostFault::media_error},
      {EIO, HostFault::io_error},         {ELOOP, HostFault::other},
      {ENAMETOOLONG, HostFault::other},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(fault_from_errno(row.code), row.fault) << "errno " << row.code;
  }
}

struct VariantCase {
  const char* name;
  const char* asked;
  std::vector<std::string> files;
  std::vector<std::string> directories;
  CaseMatches matches;
  std::string found;
};

void PrintTo(const VariantCase& row, std::ostream* out) {
  *out << row.name;
}

class FindCaseVariantsTest : public ::testing::TestWithParam<VariantCase> {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "vortalix-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(folder_);
  }
  void TearDown() override {
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(folder_);
  }

 private:
  std::filesystem::path folder_;
  std::filesystem::path previous_;
};

TEST_P(FindCaseVariantsTest, FoldsOnlyAsciiLetters) {
  const VariantCase& c = GetParam();
  for (const std::string& file : c.files) std::ofstream{file} << file;
  for (const std::string& directory : c.directories) {
    ASSERT_EQ(::mkdir(directory.c_str(), 0755), 0);
  }
  const CaseVariants variants = find_case_variants(c.asked);
  EXPECT_EQ(variants.fault, HostFault::none);
  EXPECT_EQ(variants.matches, c.matches);
  if (c.matches == CaseMatches::one) {
    EXPECT_EQ(variants.name, c.found);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Folders, FindCaseVariantsTest,
    ::testing::Values(
        VariantCase{"EmptyFolder", "score.txt", {}, {}, CaseMatches::none, ""},
        VariantCase{"UpperCase", "score.txt", {"SCORE.TXT"}, {}, CaseMatches::one, "SCORE.TXT"},
        VariantCase{
            "ExactSpellingCounts", "score.txt", {"score.txt"}, {}, CaseMatches::one, "score.txt"},
        VariantCase{"UpperCaseAskedLowerCaseFound",
                    "SCORE.ANS",
                    {"score.ans"},
                    {},
                    CaseMatches::one,
                    "score.ans"},
        VariantCase{
            "Several", "score.txt", {"SCORE.TXT", "Score.txt", "x"}, {}, CaseMatches::several, ""},
        VariantCase{"ADirectoryIsAnEntryToo",
                    "score.ans",
                    {"score.txt"},
                    {"SCORE.ANS"},
                    CaseMatches::one,
                    "SCORE.ANS"},
        VariantCase{"PrefixesAndExtensionsAreOtherNames",
                    "score.txt",
                    {"score.tx", "SCORE.TXT.BAK", "xscore.txt", "score.txtx"},
                    {},
                    CaseMatches::none,
                    ""},
        VariantCase{
            "SignsThatDifferLikeLettersDoNotFold", "a[b]@^", {"A{B}`~"}, {}, CaseMatches::none, ""},
        VariantCase{
            "BytesAbove127DoNotFold", "caf\xe9.txt", {"CAF\xc9.TXT"}, {}, CaseMatches::none, ""}),
    [](const ::testing::TestParamInfo<VariantCase>& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace vortalix::host
