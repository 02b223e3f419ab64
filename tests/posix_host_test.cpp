// The POSIX host's sorting of system errors, followed to the numbers reported, one row per error
// code; and its look-up of names regardless of case in a real folder.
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
#include "support/fault_names.h"
#include "textio/file_errors.h"

namespace vortalix::host {
namespace {

using testing::fault_name;

// Each error code the host places, and a few it does not, followed from the system's code through
// the host's cause to the number reported, for every kind of file operation.
struct ErrorChainRow {
  int code;
  const char* code_name;
  HostFault fault;
  int open_input;   // opening the score sheet
  int open_output;  // opening the bulletin
  int create;       // creating it
  int transfer;     // reading, writing, cutting or closing
};

#define CHAIN(code, fault, open_input, open_output, create, transfer)        \
  ErrorChainRow {                                                            \
    code, #code, HostFault::fault, open_input, open_output, create, transfer \
  }

const ErrorChainRow error_chain[] = {
    // The name, its folder, and access to it.
    CHAIN(ENOENT, no_such_file, 53, 53, 76, 75),
    CHAIN(ENOTDIR, no_such_path, 76, 76, 76, 75),
    CHAIN(ELOOP, unusable_name, 75, 75, 75, 75),
    CHAIN(ENAMETOOLONG, unusable_name, 75, 75, 75, 75),
    CHAIN(EACCES, refused, 75, 75, 75, 75),
    CHAIN(EPERM, refused, 75, 75, 75, 75),
    CHAIN(EISDIR, refused, 75, 75, 75, 75),
    CHAIN(EAGAIN, locked, 70, 70, 70, 70),
    CHAIN(EBUSY, locked, 70, 70, 70, 70),
    CHAIN(ETXTBSY, locked, 70, 70, 70, 70),
    CHAIN(EROFS, read_only_medium, 70, 70, 70, 70),
    // Handles, memory and room.
    CHAIN(EMFILE, no_handles, 67, 67, 67, 75),
    CHAIN(ENFILE, no_handles, 67, 67, 67, 75),
    CHAIN(ENOMEM, no_memory, 7, 7, 7, 75),
    CHAIN(ENOSPC, no_space, 67, 67, 67, 61),
    CHAIN(EDQUOT, no_space, 67, 67, 67, 61),
    CHAIN(EFBIG, no_space, 67, 67, 67, 61),
    // The device, network storage included.
    CHAIN(ENXIO, device_gone, 68, 68, 68, 68),
    CHAIN(ENODEV, device_gone, 68, 68, 68, 68),
    CHAIN(ENOMEDIUM, not_ready, 71, 71, 71, 71),
    CHAIN(ETIMEDOUT, not_ready, 71, 71, 71, 71),
    CHAIN(EHOSTDOWN, not_ready, 71, 71, 71, 71),
    CHAIN(EHOSTUNREACH, not_ready, 71, 71, 71, 71),
    CHAIN(ENETDOWN, not_ready, 71, 71, 71, 71),
    CHAIN(ENETUNREACH, not_ready, 71, 71, 71, 71),
    CHAIN(ENOLINK, not_ready, 71, 71, 71, 71),
    CHAIN(ECOMM, not_ready, 71, 71, 71, 71),
    CHAIN(EMEDIUMTYPE, media_error, 72, 72, 72, 72),
    CHAIN(EIO, io_error, 57, 57, 57, 57),
    CHAIN(ESTALE, io_error, 57, 57, 57, 57),
    CHAIN(EREMOTEIO, io_error, 57, 57, 57, 57),
    // Codes no entry names: an open fails as a device would, anything else as refused.
    CHAIN(EEXIST, other, 57, 57, 75, 75),
    CHAIN(EINVAL, other, 57, 57, 75, 75),
    CHAIN(EPIPE, other, 57, 57, 75, 75),
    CHAIN(EOVERFLOW, other, 57, 57, 75, 75),
    CHAIN(EXDEV, other, 57, 57, 75, 75),
};

#undef CHAIN

TEST(ErrorChain, EachSystemErrorIsReportedWithItsNumberForEachOperation) {
  const struct {
    FileOperation operation;
    const char* doing;
    int ErrorChainRow::*expected;
  } operations[] = {
      {FileOperation::open_input, "opening the score sheet", &ErrorChainRow::open_input},
      {FileOperation::open_output, "opening the bulletin", &ErrorChainRow::open_output},
      {FileOperation::create, "creating the bulletin", &ErrorChainRow::create},
      {FileOperation::transfer, "reading, writing or closing", &ErrorChainRow::transfer},
  };
  for (const ErrorChainRow& row : error_chain) {
    const HostFault fault = fault_from_errno(row.code);
    EXPECT_EQ(fault, row.fault) << row.code_name << " is sorted as " << fault_name(fault)
                                << ", expected " << fault_name(row.fault);
    for (const auto& operation : operations) {
      EXPECT_EQ(error_number_for(operation.operation, fault), row.*operation.expected)
          << row.code_name << " (" << fault_name(fault) << ") " << operation.doing;
    }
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
