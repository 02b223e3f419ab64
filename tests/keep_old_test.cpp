// --keep-old on the built program: the old bulletin stays byte for byte whenever the run fails,
// and a run that completes leaves the bulletin the plain run writes, renamed into place where a
// rename changes nothing else that others see, written in place where it would. No new file is
// ever left behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "convert/call_sites.h"
#include "support/background_run.h"
#include "support/bytes.h"
#include "support/fifo_reader.h"
#include "support/line_sites.h"
#include "support/program.h"
#include "textio/line_writer.h"

namespace vortalix::testing {
namespace {

using vortalix::testing::PrintTo;

const std::string old_bulletin = "the bulletin of the night before\r\n";
const std::string new_file(new_file_name_for("score.ans").view());

// The sample cut short: line 19 holds a colon, so the read of line 20 fails.
std::string short_sheet() {
  return first_lines(example("score.txt"), 19);
}

// The sample with a blank line 16, which its layout refuses.
std::string blank_line_16() {
  std::vector<std::string> lines = lines_of(example("score.txt"));
  lines.at(15) = "\r\n";
  return first_lines(lines, lines.size());
}

// The sample with a line 2 longer than a line may be.
std::string overlong_line_2() {
  std::vector<std::string> lines = lines_of(example("score.txt"));
  lines.at(1) = std::string(40'000, 'x') + "\r\n";
  return first_lines(lines, lines.size());
}

struct FileFacts {
  bool exists = false;
  ino_t inode = 0;
  mode_t mode = 0;
  uid_t owner = 0;
};

FileFacts facts_of(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return {};
  return {true, status.st_ino, static_cast<mode_t>(status.st_mode & 07777), status.st_uid};
}

// What a run leaves where the bulletin was.
enum class Left {
  untouched,        // the old bulletin byte for byte, the same file; or none where there was none
  renamed,          // the golden bulletin in a new file, with the old one's mode and owner
  written_in_place  // the golden bulletin in the old file itself
};

struct KeepOldCase {
  const char* name;
  std::function<void(const Folder&)> lay_out;
  const char* bulletin;  // where the bulletin is looked at, relative to the folder
  Left left;
  int exit_status;
  std::string output;  // the report, if any
  bool unprivileged = false;
  // What stood under the new file's name stays, since the run may not remove it.
  bool leftover_stays = false;
};

void sample(const Folder& folder) {
  folder.write("score.txt", example("score.txt"));
}

void sample_and_old(const Folder& folder) {
  sample(folder);
  folder.write("score.ans", old_bulletin);
}

void sheet_and_old(const Folder& folder, const std::string& sheet) {
  folder.write("score.txt", sheet);
  folder.write("score.ans", old_bulletin);
}

void make_link(const Folder& folder, const char* target, const char* name) {
  ASSERT_EQ(::symlink(target, folder.path_of(name).c_str()), 0) << std::strerror(errno);
}

void make_folder(const Folder& folder, const char* name, mode_t mode = 0777) {
  ASSERT_EQ(::mkdir(folder.path_of(name).c_str(), mode), 0) << std::strerror(errno);
  ::chmod(folder.path_of(name).c_str(), mode);
}

const std::string golden = example("score.ans");

std::vector<KeepOldCase> keep_old_cases() {
  using site::open_bulletin;
  return {
      // Completed runs.
      {"ReplacesARegularBulletinByARename", sample_and_old, "score.ans", Left::renamed, 0, ""},
      {"CreatesAMissingBulletin", sample, "score.ans", Left::renamed, 0, ""},
      {"KeepsTheModeOfTheOldBulletin",
       [](const Folder& folder) {
         sample_and_old(folder);
         ::chmod(folder.path_of("score.ans").c_str(), 0640);
       },
       "score.ans", Left::renamed, 0, ""},
      {"ReplacesTheOnlySpellingUnderItsName",
       [](const Folder& folder) {
         folder.write("SCORE.TXT", example("score.txt"));
         folder.write("SCORE.ANS", old_bulletin);
       },
       "SCORE.ANS", Left::renamed, 0, ""},
      {"ReplacesTheTargetOfALinkIntoAnotherFolder",
       [](const Folder& folder) {
         sample(folder);
         make_folder(folder, "text");
         folder.write("text/arena.ans", old_bulletin);
         make_link(folder, "text/arena.ans", "score.ans");
       },
       "text/arena.ans", Left::renamed, 0, ""},
      {"CreatesTheTargetOfADanglingLink",
       [](const Folder& folder) {
         sample(folder);
         make_folder(folder, "text");
         make_link(folder, "text/arena.ans", "score.ans");
       },
       "text/arena.ans", Left::renamed, 0, ""},
      {"FollowsAChainOfLinks",
       [](const Folder& folder) {
         sample(folder);
         folder.write("arena.ans", old_bulletin);
         make_link(folder, "arena.ans", "middle.ans");
         make_link(folder, "middle.ans", "score.ans");
       },
       "arena.ans", Left::renamed, 0, ""},
      {"WritesABulletinWithOtherNamesInPlace",
       [](const Folder& folder) {
         sample_and_old(folder);
         ASSERT_EQ(::link(folder.path_of("score.ans").c_str(), folder.path_of("other.ans").c_str()),
                   0);
       },
       "score.ans", Left::written_in_place, 0, ""},
      {"WritesInPlaceInAFolderItMayNotWrite",
       [](const Folder& folder) {
         sample_and_old(folder);
         ::chmod(folder.path_of("score.ans").c_str(), 0666);
         ::chmod(folder.path().c_str(), 0555);
       },
       "score.ans", Left::written_in_place, 0, "", true},
      {"WritesInPlaceInAFolderItMaySearchButNotRead",
       [](const Folder& folder) {
         sample_and_old(folder);
         ::chmod(folder.path_of("score.ans").c_str(), 0666);
         ::chmod(folder.path().c_str(), 0333);
       },
       "score.ans", Left::written_in_place, 0, "", true},
      {"WritesInPlaceABulletinOfAnotherOwner",
       [](const Folder& folder) {
         sample_and_old(folder);
         ::chmod(folder.path_of("score.ans").c_str(), 0666);
       },
       "score.ans", Left::written_in_place, 0, "", true},

      // Failed runs.
      {"ASheetCutShortKeepsTheOldBulletin",
       [](const Folder& folder) { sheet_and_old(folder, short_sheet()); }, "score.ans",
       Left::untouched, 1, report_line("Input past end of file", site::read_line_20)},
      {"ABlankLine16KeepsTheOldBulletin",
       [](const Folder& folder) { sheet_and_old(folder, blank_line_16()); }, "score.ans",
       Left::untouched, 1, report_line("Illegal function call", site::step(site::record_with, 0))},
      {"AnOverlongLineKeepsTheOldBulletin",
       [](const Folder& folder) { sheet_and_old(folder, overlong_line_2()); }, "score.ans",
       Left::untouched, 1, report_line("Out of string space", site::read_line_2)},
      {"AnEmptySheetKeepsTheOldBulletin", [](const Folder& folder) { sheet_and_old(folder, ""); },
       "score.ans", Left::untouched, 1, report_line("Input past end of file", site::read_title)},
      {"NoSheetKeepsTheOldBulletin",
       [](const Folder& folder) { folder.write("score.ans", old_bulletin); }, "score.ans",
       Left::untouched, 1, report_line("File not found", site::open_score_sheet)},
      {"AFailedRunMakesNoBulletinWhereThereWasNone",
       [](const Folder& folder) { folder.write("score.txt", short_sheet()); }, "score.ans",
       Left::untouched, 1, report_line("Input past end of file", site::read_line_20)},
      {"AFailedRunKeepsALinksTarget",
       [](const Folder& folder) {
         folder.write("score.txt", short_sheet());
         make_folder(folder, "text");
         folder.write("text/arena.ans", old_bulletin);
         make_link(folder, "text/arena.ans", "score.ans");
       },
       "text/arena.ans", Left::untouched, 1,
       report_line("Input past end of file", site::read_line_20)},

      // Refused as the plain run refuses them, before any line is read.
      {"AReadOnlyBulletin",
       [](const Folder& folder) {
         sample_and_old(folder);
         ::chmod(folder.path_of("score.ans").c_str(), 0444);
       },
       "score.ans", Left::untouched, 1, report_line("Path/File access error", open_bulletin), true},
      {"ALinkToTheSheet",
       [](const Folder& folder) {
         sample(folder);
         make_link(folder, "score.txt", "score.ans");
       },
       "score.txt", Left::untouched, 1, report_line("File already open", open_bulletin)},
      {"SeveralSpellings",
       [](const Folder& folder) {
         sample(folder);
         folder.write("SCORE.ANS", old_bulletin);
         folder.write("Score.ans", old_bulletin);
       },
       "SCORE.ANS", Left::untouched, 1, report_line("File not found", open_bulletin)},
      {"ALinkIntoAMissingFolder",
       [](const Folder& folder) {
         sample(folder);
         make_link(folder, "missing/arena.ans", "score.ans");
       },
       "missing/arena.ans", Left::untouched, 1, report_line("Path not found", open_bulletin)},
      {"ALinkLoop",
       [](const Folder& folder) {
         sample(folder);
         make_link(folder, "score.ans", "score.ans");
       },
       "other.ans", Left::untouched, 1, report_line("Path/File access error", open_bulletin)},

      {"NoBulletinInAFolderItMayNotWrite",
       [](const Folder& folder) {
         sample(folder);
         ::chmod(folder.path().c_str(), 0555);
       },
       "score.ans", Left::untouched, 1, report_line("Path/File access error", open_bulletin), true},

      // Whatever stands under the new file's name is removed, never followed, opened for writing
      // or taken over; only a folder there stops the run.
      {"RemovesALeftoverOfAKilledRun",
       [](const Folder& folder) {
         sample_and_old(folder);
         folder.write(new_file, std::string(5000, 'z'));
       },
       "score.ans", Left::renamed, 0, ""},
      {"RemovesALeftoverWhereThereIsNoBulletin",
       [](const Folder& folder) {
         sample(folder);
         folder.write(new_file, std::string(5000, 'z'));
       },
       "score.ans", Left::renamed, 0, ""},
      {"RemovesAHardLinkToTheSheetUnderItsName",
       [](const Folder& folder) {
         sample_and_old(folder);
         ASSERT_EQ(::link(folder.path_of("score.txt").c_str(), folder.path_of(new_file).c_str()),
                   0);
       },
       "score.ans", Left::renamed, 0, ""},
      {"RemovesAHardLinkToTheSheetWhereThereIsNoBulletin",
       [](const Folder& folder) {
         sample(folder);
         ASSERT_EQ(::link(folder.path_of("score.txt").c_str(), folder.path_of(new_file).c_str()),
                   0);
       },
       "score.ans", Left::renamed, 0, ""},
      {"RemovesALinkUnderItsName",
       [](const Folder& folder) {
         sample_and_old(folder);
         folder.write("elsewhere", "not to be written");
         make_link(folder, "elsewhere", new_file.c_str());
       },
       "score.ans", Left::renamed, 0, ""},
      {"RemovesAFifoUnderItsName",
       [](const Folder& folder) {
         sample_and_old(folder);
         ASSERT_EQ(::mkfifo(folder.path_of(new_file).c_str(), 0600), 0);
       },
       "score.ans", Left::renamed, 0, ""},
      {"RefusesAFolderUnderItsName",
       [](const Folder& folder) {
         sample_and_old(folder);
         make_folder(folder, new_file.c_str());
       },
       "score.ans", Left::untouched, 1,
       report_line("Path/File access error", site::create_new_file), false, true},
      {"WritesInPlaceWhereALeftoverMayNotBeRemoved",
       [](const Folder& folder) {
         sample_and_old(folder);
         ::chmod(folder.path_of("score.ans").c_str(), 0666);
         folder.write(new_file, "the part a killed run wrote");
         ::chmod(folder.path_of(new_file).c_str(), 0666);
         ::chmod(folder.path().c_str(), 0555);
       },
       "score.ans", Left::written_in_place, 0, "", true, true},
      {"ReplacesALinksTargetNamedLikeANewFile",
       [](const Folder& folder) {
         sample(folder);
         folder.write(new_file, old_bulletin);
         make_link(folder, new_file.c_str(), "score.ans");
       },
       new_file.c_str(), Left::renamed, 0, ""},
  };
}

class KeepOldTest : public ::testing::TestWithParam<KeepOldCase> {};

TEST_P(KeepOldTest, LeavesTheOldBulletinOrTheWholeNewOne) {
  const KeepOldCase& row = GetParam();
  if (row.unprivileged && ::geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
  Folder folder;
  ASSERT_NO_FATAL_FAILURE(row.lay_out(folder));
  const std::string bulletin = folder.path_of(row.bulletin);
  const FileFacts before = facts_of(bulletin);
  const std::optional<std::string> bytes_before = folder.read(row.bulletin);
  struct stat planted {};
  const bool planted_before = ::lstat(folder.path_of(new_file).c_str(), &planted) == 0;
  // A link named score.ans stays a link to the same place.
  char link_before[4096];
  const ssize_t link_length =
      ::readlink(folder.path_of("score.ans").c_str(), link_before, sizeof link_before);
  // What the folder held under names other than the bulletin's, which the run must not touch.
  std::map<std::string, std::optional<std::string>> others;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
    const std::string name = entry.path().filename().string();
    std::error_code ignored;
    if (entry.is_regular_file(ignored) && !entry.is_symlink()) others[name] = folder.read(name);
  }

  RunOptions options;
  options.arguments = {"--keep-old"};
  options.unprivileged = row.unprivileged;
  const Outcome outcome = run_program(folder, options);
  ::chmod(folder.path().c_str(), 0777);

  EXPECT_EQ(outcome.exit_status, row.exit_status);
  EXPECT_BYTES(row.output, outcome.output);
  EXPECT_BYTES("", outcome.errors);
  const FileFacts after = facts_of(bulletin);
  switch (row.left) {
    case Left::untouched:
      EXPECT_EQ(folder.read(row.bulletin), bytes_before) << "the old bulletin changed";
      EXPECT_EQ(after.inode, before.inode) << "the old bulletin was replaced";
      break;
    case Left::renamed:
      EXPECT_BYTES(golden, folder.read(row.bulletin).value_or("(none)"));
      if (before.exists) {
        EXPECT_NE(after.inode, before.inode) << "written in place, not renamed";
        EXPECT_EQ(after.mode, before.mode) << "the old bulletin's mode";
        EXPECT_EQ(after.owner, before.owner) << "the old bulletin's owner";
      } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        EXPECT_EQ(after.mode, 0666 & ~mask) << "the mode of a new file";
      }
      break;
    case Left::written_in_place:
      EXPECT_BYTES(golden, folder.read(row.bulletin).value_or("(none)"));
      EXPECT_EQ(after.inode, before.inode) << "renamed, not written in place";
      EXPECT_EQ(after.owner, before.owner);
      break;
  }
  for (const auto& [name, bytes] : others) {
    if (folder.path_of(name) == bulletin || name == new_file) continue;
    // A hard link to a bulletin written in place shows the new bulletin, as it should.
    if (row.left == Left::written_in_place && name == "other.ans") continue;
    EXPECT_EQ(folder.read(name), bytes) << name << " changed";
  }
  if (link_length >= 0) {
    char link_after[4096];
    const ssize_t length =
        ::readlink(folder.path_of("score.ans").c_str(), link_after, sizeof link_after);
    EXPECT_EQ(std::string(link_after, static_cast<std::size_t>(std::max<ssize_t>(length, 0))),
              std::string(link_before, static_cast<std::size_t>(link_length)))
        << "score.ans is no longer the link it was";
  }
  // What stood under the new file's name goes, unless it may not; the run's own never stays.
  if (row.leftover_stays) {
    EXPECT_TRUE(planted_before);
    EXPECT_EQ(::lstat(folder.path_of(new_file).c_str(), &planted), 0) << "removed";
  } else {
    std::vector<std::string> left = new_files_in(folder.path());
    std::erase(left, bulletin);
    EXPECT_EQ(left, std::vector<std::string>{}) << "a new file is left";
  }
}

INSTANTIATE_TEST_SUITE_P(KeepOld, KeepOldTest, ::testing::ValuesIn(keep_old_cases()), CaseName{});

// The same failing sheet without the option leaves the lines written before the failure, as it
// always has: the option changes nothing unless it is given.
TEST(KeepOldContrastTest, WithoutTheOptionAFailedRunLeavesTheLinesWritten) {
  Folder folder;
  sheet_and_old(folder, short_sheet());
  const Outcome outcome = run_program(folder);
  EXPECT_EQ(outcome.exit_status, 1);
  EXPECT_BYTES(report_line("Input past end of file", site::read_line_20), outcome.output);
  EXPECT_BYTES(first_lines(golden, 19), folder.read("score.ans").value_or("(none)"));
}

// Two runs at once in one folder, the first held on a score sheet that comes through a FIFO: it
// holds the bulletin, or where there is none the replacement, from its opening on, so the second
// is refused before it reads a line and the first completes.
std::string old_or_none(const ::testing::TestParamInfo<bool>& with_old) {
  return with_old.param ? "WithAnOldBulletin" : "WithoutOne";
}

class KeepOldHeldRunTest : public ::testing::TestWithParam<bool> {};

TEST_P(KeepOldHeldRunTest, RefusesASecondRunAndCompletes) {
  const bool with_old = GetParam();
  Folder folder;
  if (with_old) folder.write("score.ans", old_bulletin);
  ScoreFeed feed(folder);
  BackgroundRun first(folder, {}, {"--keep-old"});
  ASSERT_TRUE(feed.open_once_read([&] { return first.running(); }));
  ASSERT_TRUE(feed.write(lines_of(example("score.txt")).at(0)));
  ASSERT_TRUE(comes_to_wait_on(first, feed)) << "the first run never waited for line 2";

  RunOptions options;
  options.arguments = {"-k"};
  const Outcome second = run_program(folder, options);
  EXPECT_EQ(second.exit_status, 1);
  EXPECT_BYTES(report_line("Permission denied", site::open_bulletin), second.output);
  EXPECT_EQ(folder.read("score.ans"), with_old ? std::optional(old_bulletin) : std::nullopt);

  ASSERT_TRUE(feed.write(example("score.txt").substr(lines_of(example("score.txt")).at(0).size())));
  feed.close();
  EXPECT_EQ(first.wait_for_exit(), Ending::exited(0));
  EXPECT_BYTES("", first.output());
  EXPECT_BYTES(golden, folder.read("score.ans").value_or("(none)"));
  EXPECT_EQ(new_files_in(folder.path()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(KeepOld, KeepOldHeldRunTest, ::testing::Values(true, false), old_or_none);

// Started together, two runs leave the old bulletin or one whole new one, and no replacement;
// at least one of them completes, and the other is refused as a run at work.
TEST(KeepOldRunsStartedTogetherTest, LeaveAWholeBulletinAndNoReplacement) {
  Folder folder;
  Folder logs;
  folder.write("score.txt", example("score.txt"));
  const CommandLine command({"--keep-old"});
  const std::string refused = report_line("Permission denied", site::open_bulletin);
  // A build for the sanitizers starts slowly; fewer pairs still run its memory checks.
  const int pairs = program_is_dynamically_linked() ? 40 : 300;
  for (int pair = 0; pair < pairs; ++pair) {
    const bool with_old = pair % 2 == 0;
    if (with_old) {
      folder.write("score.ans", old_bulletin);
    } else {
      std::filesystem::remove(folder.path_of("score.ans"));
    }
    std::array<pid_t, 2> runs{};
    std::array<int, 2> statuses{};
    for (std::size_t i = 0; i < runs.size(); ++i) {
      const int log = ::open(logs.path_of(std::to_string(i)).c_str(),
                             O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      runs[i] = start_program(folder, command, log);
      ::close(log);
    }
    for (std::size_t i = 0; i < runs.size(); ++i) {
      statuses[i] = exit_status_of(runs[i]);
      if (statuses[i] != 0) {
        EXPECT_EQ(statuses[i], 1) << "pair " << pair;
        EXPECT_BYTES(refused, logs.read(std::to_string(i)).value_or("")) << "pair " << pair;
      }
    }
    EXPECT_TRUE(statuses[0] == 0 || statuses[1] == 0) << "pair " << pair << ": both refused";
    EXPECT_BYTES(golden, folder.read("score.ans").value_or("(none)")) << "pair " << pair;
    EXPECT_EQ(new_files_in(folder.path()), std::vector<std::string>{}) << "pair " << pair;
    if (::testing::Test::HasFailure()) break;
  }
}

// A write the file-size limit refuses: where the bulletin is renamed into place, the old one
// stays and the new file is removed; written in place, the bulletin holds what the limit let
// through, as after any failed write. Into the new file the blocks go as the lines come, so the
// failure is the write of the line that sends out the block the limit cuts; in place, every
// block goes at the close.
struct FileSizeCase {
  const char* name;
  bool other_name;  // a hard link, which makes the run write in place
  bool with_old;
  std::optional<std::string> left;
  CallSite failing;
};

class KeepOldFileSizeLimitTest : public ::testing::TestWithParam<FileSizeCase> {};

TEST_P(KeepOldFileSizeLimitTest, LeavesTheOldBulletinWhereItRenames) {
  const FileSizeCase& row = GetParam();
  Folder folder;
  folder.write("score.txt", example("score.txt"));
  if (row.with_old) folder.write("score.ans", old_bulletin);
  if (row.other_name) {
    ASSERT_EQ(::link(folder.path_of("score.ans").c_str(), folder.path_of("other.ans").c_str()), 0);
  }
  RunOptions options;
  options.arguments = {"--keep-old"};
  options.file_size_limit = 1000;
  const Outcome outcome = run_program(folder, options);
  EXPECT_EQ(outcome.exit_status, 1);
  EXPECT_BYTES(report_line("Disk full", row.failing), outcome.output);
  EXPECT_EQ(folder.read("score.ans"), row.left);
  EXPECT_EQ(new_files_in(folder.path()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(KeepOld, KeepOldFileSizeLimitTest,
                         ::testing::Values(FileSizeCase{"Renamed", false, true, old_bulletin,
                                                        step_sending_block(lines_of(golden), 2)},
                                           FileSizeCase{"Created", false, false, std::nullopt,
                                                        step_sending_block(lines_of(golden), 2)},
                                           FileSizeCase{"InPlace", true, true,
                                                        golden.substr(0, 1000),
                                                        site::close_bulletin}),
                         CaseName{});

// A FIFO is written in place, its reader getting the whole bulletin.
TEST(KeepOldFifoTest, IsWrittenInPlace) {
  Folder folder;
  folder.write("score.txt", example("score.txt"));
  ASSERT_EQ(::mkfifo(folder.path_of("score.ans").c_str(), 0600), 0) << std::strerror(errno);
  FifoReader reader(folder.path_of("score.ans"));
  ASSERT_TRUE(reader.opened());
  RunOptions options;
  options.arguments = {"--keep-old"};
  const Outcome outcome = run_program(folder, options);
  EXPECT_EQ(outcome.exit_status, 0);
  EXPECT_BYTES(golden, reader.finish());
  EXPECT_EQ(new_files_in(folder.path()), std::vector<std::string>{});
}

// The system calls of a clean run with the option, each known by its name and its number among
// the calls of that name, from the opening of the score sheet on: what comes before is the
// loader's and the C library's start.
std::vector<std::pair<std::string, int>> calls_of_a_clean_run(const Folder& folder) {
  Folder trace;
  RunOptions options;
  options.arguments = {"--keep-old"};
  options.run_under = under_strace({"-o", trace.path_of("log")});
  const Outcome outcome = run_program(folder, options);
  EXPECT_EQ(outcome.exit_status, 0);
  std::vector<std::pair<std::string, int>> calls;
  std::map<std::string, int> seen;
  bool started = false;
  std::istringstream log(trace.read("log").value_or(""));
  for (std::string line; std::getline(log, line);) {
    const std::size_t paren = line.find('(');
    if (paren == std::string::npos || line.starts_with("+++") || line.starts_with("---")) continue;
    const std::string name = line.substr(0, paren);
    const int nth = ++seen[name];
    if (line.find("\"score.txt\"") != std::string::npos) started = true;
    if (started) calls.emplace_back(name, nth);
  }
  // The run's last call closes the bulletin; what follows is the program's exit, where a signal
  // comes after everything it does (a build for the sanitizers makes calls of its own there).
  while (!calls.empty() && calls.back().first != "close") calls.pop_back();
  return calls;
}

class KeepOldTerminationAtEveryCallTest : public ::testing::TestWithParam<bool> {};

TEST_P(KeepOldTerminationAtEveryCallTest, LeavesTheOldBulletinOrTheWholeNewOne) {
  if (const std::optional<std::string> why = strace_unusable()) GTEST_SKIP() << *why;
  const bool with_old = GetParam();
  const auto lay_out = [&](const Folder& folder) {
    folder.write("score.txt", example("score.txt"));
    if (with_old) folder.write("score.ans", old_bulletin);
  };
  std::vector<std::pair<std::string, int>> calls;
  {
    Folder folder;
    lay_out(folder);
    calls = calls_of_a_clean_run(folder);
  }
  ASSERT_GT(calls.size(), 20U) << "the trace shows too few calls";
  for (const auto& [name, nth] : calls) {
    SCOPED_TRACE("SIGTERM on entering " + name + " #" + std::to_string(nth));
    Folder folder;
    lay_out(folder);
    RunOptions options;
    options.arguments = {"--keep-old"};
    options.run_under =
        under_strace({"-e", "trace=" + name, "-e",
                      "inject=" + name + ":signal=TERM:when=" + std::to_string(nth)});
    const Outcome outcome = run_program(folder, options);
    EXPECT_EQ(outcome.exit_status, -1) << "not ended by the signal";
    EXPECT_BYTES("", outcome.output);
    const std::optional<std::string> left = folder.read("score.ans");
    const bool old = left == (with_old ? std::optional(old_bulletin) : std::nullopt);
    EXPECT_TRUE(old || left == golden)
        << "neither the old bulletin nor the new one: " << escaped(left.value_or("(none)"));
    EXPECT_EQ(new_files_in(folder.path()), std::vector<std::string>{});
  }
}

INSTANTIATE_TEST_SUITE_P(KeepOld, KeepOldTerminationAtEveryCallTest, ::testing::Values(true, false),
                         old_or_none);

}  // namespace
}  // namespace vortalix::testing
