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
#include "support/error_chain.h"
#include "support/fault_names.h"
#include "textio/file_errors.h"

namespace vortalix::host {
namespace {

using testing::fault_name;

// Each error code the host places, and a few it does not, followed from the system's code through
// the host's cause to the number reported, for every kind of file operation.
const testing::ErrorChainRow error_chain[] = {
    // The name, its folder, and access to it.
    VORTALIX_CHAIN(ENOENT, no_such_file),
    VORTALIX_CHAIN(ENOTDIR, no_such_path),
    VORTALIX_CHAIN(ELOOP, unusable_name),
    VORTALIX_CHAIN(ENAMETOOLONG, unusable_name),
    VORTALIX_CHAIN(EACCES, refused),
    VORTALIX_CHAIN(EPERM, refused),
    VORTALIX_CHAIN(EISDIR, refused),
    VORTALIX_CHAIN(EAGAIN, locked),
    VORTALIX_CHAIN(EBUSY, locked),
    VORTALIX_CHAIN(ETXTBSY, locked),
    VORTALIX_CHAIN(EROFS, read_only_medium),
    // Handles, memory and room.
    VORTALIX_CHAIN(EMFILE, no_handles),
    VORTALIX_CHAIN(ENFILE, no_handles),
    VORTALIX_CHAIN(ENOMEM, no_memory),
    VORTALIX_CHAIN(ENOSPC, no_space),
    VORTALIX_CHAIN(EDQUOT, no_space),
    VORTALIX_CHAIN(EFBIG, no_space),
    // The device, network storage included.
    VORTALIX_CHAIN(ENXIO, device_gone),
    VORTALIX_CHAIN(ENODEV, device_gone),
    VORTALIX_CHAIN(ENOMEDIUM, not_ready),
    VORTALIX_CHAIN(ETIMEDOUT, not_ready),
    VORTALIX_CHAIN(EHOSTDOWN, not_ready),
    VORTALIX_CHAIN(EHOSTUNREACH, not_ready),
    VORTALIX_CHAIN(ENETDOWN, not_ready),
    VORTALIX_CHAIN(ENETUNREACH, not_ready),
    VORTALIX_CHAIN(ENOLINK, not_ready),
    VORTALIX_CHAIN(ECOMM, not_ready),
    VORTALIX_CHAIN(EMEDIUMTYPE, media_error),
    VORTALIX_CHAIN(EIO, io_error),
    VORTALIX_CHAIN(ESTALE, io_error),
    VORTALIX_CHAIN(EREMOTEIO, io_error),
    // Codes no entry names.
    VORTALIX_CHAIN(EEXIST, exists),
    VORTALIX_CHAIN(ENOLCK, no_locks),
    VORTALIX_CHAIN(EINVAL, other),
    VORTALIX_CHAIN(EPIPE, other),
    VORTALIX_CHAIN(EOVERFLOW, other),
    VORTALIX_CHAIN(EXDEV, other),
};

// The second step looks up numbers with the fault the host returned, not the row's expected one. A
// wrongly sorted code therefore fails the first check and also each operation whose number differs
// between the two faults.
TEST(ErrorChain, EachSystemErrorIsReportedWithItsNumberForEachOperation) {
  for (const testing::ErrorChainRow& row : error_chain) {
    const HostFault fault = fault_from_errno(static_cast<int>(row.code));
    EXPECT_EQ(fault, row.fault) << row.code_name << " is sorted as " << fault_name(fault)
                                << ", expected " << fault_name(row.fault);
    for (const testing::ChainOperation& operation : testing::chain_operations) {
      // The member pointer in the operation picks, from the numbers of the row's fault, the one
      // expected for that kind of operation.
      EXPECT_EQ(error_number_for(operation.operation, fault),
                testing::numbers_of(row.fault).*operation.expected)
          << row.code_name << " (" << fault_name(fault) << ") " << operation.doing;
    }
  }
}

// One folder to build and one look-up in it. The name becomes the test's suffix, so it must be
// unique here and hold only letters, digits and underscores.
struct VariantCase {
  const char* name;
  const char* asked;
  std::vector<std::string> files;
  std::vector<std::string> directories;
  CaseMatches matches;
  // Compared only when exactly one entry matches; the other rows leave it empty.
  std::string found;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// VariantCase.
void PrintTo(const VariantCase& row, std::ostream* out) {
  *out << row.name;
}

// Gives each row a new, empty folder as working directory, because both the files made and the
// name looked up are relative. The working directory belongs to the whole process, so tests of
// this fixture cannot share a process in parallel threads.
class FindCaseVariantsTest : public ::testing::TestWithParam<VariantCase> {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the six X's in place, so it needs a writable buffer, and the string holds
    // the real path afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "vortalix-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    // Taken before the change below, since TearDown has to return there.
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(folder_);
  }
  void TearDown() override {
    // Leaves the folder before deleting it, so that later tests do not start in a directory that
    // is gone.
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(folder_);
  }

 private:
  std::filesystem::path folder_;
  std::filesystem::path previous_;
};

// The file system must tell case apart: in the row with SCORE.TXT and Score.txt, one that does not
// would hold a single entry, and the count would be one instead of several.
TEST_P(FindCaseVariantsTest, FoldsOnlyAsciiLetters) {
  const VariantCase& c = GetParam();
  // The temporary stream closes at the end of the statement, so each file exists before the
  // look-up. Its content is not checked.
  for (const std::string& file : c.files) std::ofstream{file} << file;
  for (const std::string& directory : c.directories) {
    ASSERT_EQ(::mkdir(directory.c_str(), 0755), 0);
  }
  const CaseVariants variants = find_case_variants(c.asked);
  // Finding nothing is no fault: the empty folder is expected to give a fault of none along with
  // matches of none.
  EXPECT_EQ(variants.fault, HostFault::none);
  EXPECT_EQ(variants.matches, c.matches);
  // With no match or several, no single name is the answer, so the name is left unchecked.
  if (c.matches == CaseMatches::one) {
    EXPECT_EQ(variants.name, c.found);
  }
}

// The last two rows catch folding by the 0x20 bit alone. '[' is 0x5B and '{' is 0x7B, the same
// distance as 'A' and 'a', and 0xC9 and 0xE9 are also 0x20 apart, yet neither pair may match.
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
