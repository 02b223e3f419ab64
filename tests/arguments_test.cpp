// The command line: no argument converts; help and version are answered; anything else is
// refused. An answer or a refusal touches no file and awaits no key.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/bytes.h"
#include "support/program.h"

namespace vortalix::testing {
namespace {

using vortalix::testing::PrintTo;

const std::string usage =
    "usage: vortalix [-k | --keep-old]\n"
    "       vortalix [-h | --help | --version]\n";

struct ArgumentsCase {
  const char* name;
  std::vector<std::string> arguments;
  int exit_status;
  std::string output;  // what standard output must hold, or its first line for the help
  std::string errors;
};

const std::vector<ArgumentsCase> argument_cases = {
    {"Help", {"--help"}, 0, usage, ""},
    {"ShortHelp", {"-h"}, 0, usage, ""},
    {"Version", {"--version"}, 0, "vortalix " VORTALIX_VERSION "\n", ""},
    {"UnknownOption", {"--verbose"}, 2, "", "vortalix: unknown argument '--verbose'\n" + usage},
    {"AFileName", {"other.txt"}, 2, "", "vortalix: unknown argument 'other.txt'\n" + usage},
    {"AnEmptyArgument", {""}, 2, "", "vortalix: unknown argument ''\n" + usage},
    {"DosHelpOutsideWindows", {"/?"}, 2, "", "vortalix: unknown argument '/?'\n" + usage},
    {"HelpAndMore", {"--help", "x"}, 2, "", "vortalix: unknown argument 'x'\n" + usage},
    {"TwoKnownOnes", {"--version", "--help"}, 2, "", "vortalix: one argument at most\n" + usage},
    {"HelpTwice", {"-h", "--help"}, 2, "", "vortalix: one argument at most\n" + usage},
    {"KnownThenUnknown", {"-h", "--help", "x"}, 2, "", "vortalix: unknown argument 'x'\n" + usage},
    {"UnknownFirst", {"x", "--help"}, 2, "", "vortalix: unknown argument 'x'\n" + usage},
    // Keeping the old bulletin is a conversion of its own, alone on the command line.
    {"KeepOldAndAFileName", {"-k", "x"}, 2, "", "vortalix: unknown argument 'x'\n" + usage},
    {"KeepOldTwice", {"-k", "--keep-old"}, 2, "", "vortalix: one argument at most\n" + usage},
    {"KeepOldAndHelp", {"--keep-old", "--help"}, 2, "", "vortalix: one argument at most\n" + usage},
    {"KeepOldMisspelt", {"--keep_old"}, 2, "", "vortalix: unknown argument '--keep_old'\n" + usage},
};

class ArgumentsTest : public ::testing::TestWithParam<ArgumentsCase> {};

TEST_P(ArgumentsTest, AreAnsweredWithoutTouchingAFile) {
  const ArgumentsCase& row = GetParam();
  Folder folder;
  folder.write("score.txt", example("score.txt"));
  folder.write("score.ans", "old");
  RunOptions options;
  options.arguments = row.arguments;
  const Outcome outcome = run_program(folder, options);
  EXPECT_EQ(outcome.exit_status, row.exit_status);
  if (row.output == usage) {
    EXPECT_BYTES(usage, outcome.output.substr(0, usage.size()));
    EXPECT_NE(outcome.output.find("see vortalix(1)"), std::string::npos) << outcome.output;
    EXPECT_NE(outcome.output.find("Exit status"), std::string::npos) << outcome.output;
  } else {
    EXPECT_BYTES(row.output, outcome.output);
  }
  EXPECT_BYTES(row.errors, outcome.errors);
  EXPECT_BYTES("old", folder.read("score.ans").value_or("(none)"));
  EXPECT_BYTES(example("score.txt"), folder.read("score.txt").value_or("(none)"));
}

INSTANTIATE_TEST_SUITE_P(CommandLines, ArgumentsTest, ::testing::ValuesIn(argument_cases),
                         CaseName{});

// An answer that cannot be written is a failure, said on standard error; one whose reader has
// gone ends quietly, as a filter's does; one to a closed stream goes to the null device the
// program puts in its place.
enum class Destination { full_device, gone_reader, closed };

struct AnswerCase {
  const char* name;
  const char* argument;
  Destination destination;
  int exit_status;  // -1: ended by the broken pipe's signal, or with status 1 where it is ignored
  std::string errors;
};

class UnwrittenAnswerTest : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(UnwrittenAnswerTest, FailsOrEndsQuietly) {
  const AnswerCase& row = GetParam();
  Folder folder;
  RunOptions options;
  options.arguments = {row.argument};
  switch (row.destination) {
    case Destination::full_device:
      options.in_child = [] {
        const int full = ::open("/dev/full", O_WRONLY);
        if (full >= 0) ::dup2(full, STDOUT_FILENO);
      };
      break;
    case Destination::gone_reader:
      options.output_reader_gone = true;
      break;
    case Destination::closed:
      options.in_child = [] { ::close(STDOUT_FILENO); };
      break;
  }
  const Outcome outcome = run_program(folder, options);
  if (row.exit_status < 0) {
    EXPECT_TRUE(outcome.exit_status == -1 || outcome.exit_status == 1) << outcome.exit_status;
  } else {
    EXPECT_EQ(outcome.exit_status, row.exit_status);
  }
  EXPECT_BYTES(row.errors, outcome.errors);
}

const std::string disk_full = "vortalix: write error: No space left on device\n";
INSTANTIATE_TEST_SUITE_P(
    Answers, UnwrittenAnswerTest,
    ::testing::Values(
        AnswerCase{"HelpToAFullDevice", "--help", Destination::full_device, 1, disk_full},
        AnswerCase{"VersionToAFullDevice", "--version", Destination::full_device, 1, disk_full},
        AnswerCase{"HelpToAGoneReader", "--help", Destination::gone_reader, -1, ""},
        AnswerCase{"VersionToAGoneReader", "--version", Destination::gone_reader, -1, ""},
        AnswerCase{"HelpToAClosedOutput", "--help", Destination::closed, 0, ""},
        AnswerCase{"VersionToAClosedOutput", "--version", Destination::closed, 0, ""}),
    CaseName{});

TEST(ArgumentsTest, NoArgumentConverts) {
  Folder folder;
  folder.write("score.txt", example("score.txt"));
  const Outcome outcome = run_program(folder);
  EXPECT_EQ(outcome.exit_status, 0);
  EXPECT_BYTES(example("score.ans"), folder.read("score.ans").value_or("(none)"));
}

}  // namespace
}  // namespace vortalix::testing
