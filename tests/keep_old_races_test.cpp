// --keep-old against whatever else acts on the bulletin's folder while a run is at work: a folder
// swapped for a link, a file renamed over the bulletin, a plain run, other games whose bulletins
// share a folder, a folder or a mount that refuses the rename, a file system without locks. Each
// happens at a known moment: while the run waits for its score sheet, fed through a FIFO, or while
// strace holds the run stopped right after one system call (inject=CALL:signal=STOP).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "convert/call_sites.h"
#include "support/background_run.h"
#include "support/bytes.h"
#include "support/program.h"
#include "textio/line_writer.h"

namespace vortalix::testing {
namespace {

using vortalix::testing::PrintTo;

const std::string old_bulletin = "the bulletin of the night before\r\n";
const std::string golden = example("score.ans");
const std::string new_file(new_file_name_for("score.ans").view());
const std::string refused = report_line("Permission denied", site::open_bulletin);

// The sample with its first hero renamed after the run: a sheet whose bulletin tells which run
// wrote it.
std::string sheet_of(int run) {
  std::string sheet = example("score.txt");
  const std::string hero = "Grimnar Ironhand";
  char renamed[17];
  std::snprintf(renamed, sizeof renamed, "Grimnar Iron%04d", run);
  for (std::size_t at = sheet.find(hero); at != std::string::npos; at = sheet.find(hero, at)) {
    sheet.replace(at, hero.size(), renamed);
  }
  return sheet;
}

// The bulletin of a sheet, as a plain run of its own writes it.
std::string bulletin_of(const std::string& sheet) {
  Folder folder;
  folder.write("score.txt", sheet);
  const Outcome outcome = run_program(folder);
  EXPECT_EQ(outcome.exit_status, 0);
  return folder.read("score.ans").value_or("(none)");
}

ino_t inode_of(const std::string& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

void make_link(const std::string& target, const std::string& path) {
  ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0) << path << ": " << std::strerror(errno);
}

void make_folder(const std::string& path) {
  ASSERT_EQ(::mkdir(path.c_str(), 0777), 0) << path << ": " << std::strerror(errno);
}

bool resume(const BackgroundRun& run) {
  return ::kill(run.program_pid(), SIGCONT) == 0;
}

// A game folder whose bulletin is a link, score.ans -> d/passwd, and beside d another folder
// holding a file of the same name that is not the run's to touch: what a local user who owns the
// game folder would like a run as root to write over.
struct SwappableGame {
  Folder game;
  std::string held_folder() const { return game.path_of("d.held"); }
  std::string elsewhere() const { return game.path_of("elsewhere/passwd"); }

  SwappableGame() {
    make_folder(game.path_of("d"));
    make_folder(game.path_of("elsewhere"));
    game.write("d/passwd", old_bulletin);
    game.write("elsewhere/passwd", "root:x:0:0:root:/root:/bin/sh\n");
    make_link("d/passwd", game.path_of("score.ans"));
  }
  // The user swaps the folder the link goes through for a link to the other one.
  void swap() const {
    ASSERT_EQ(::rename(game.path_of("d").c_str(), held_folder().c_str()), 0);
    make_link("elsewhere", game.path_of("d"));
  }
};

TEST(KeepOldHeldFolderTest, WorksOnInTheFolderItHeldWhenItIsSwappedDuringTheRun) {
  SwappableGame setup;
  const ino_t other = inode_of(setup.elsewhere());
  ScoreFeed feed(setup.game);
  BackgroundRun run(setup.game, {}, {"--keep-old"});
  ASSERT_TRUE(feed.open_once_read([&] { return run.running(); }));
  ASSERT_TRUE(feed.write(lines_of(example("score.txt")).at(0)));
  ASSERT_TRUE(comes_to_wait_on(run, feed)) << "the run never waited for line 2";
  ASSERT_NO_FATAL_FAILURE(setup.swap());
  ASSERT_TRUE(feed.write(example("score.txt").substr(lines_of(example("score.txt")).at(0).size())));
  feed.close();

  EXPECT_EQ(run.wait_for_exit(), Ending::exited(0));
  EXPECT_BYTES("", run.output());
  EXPECT_BYTES(golden, setup.game.read("d.held/passwd").value_or("(none)"));
  EXPECT_EQ(setup.game.read("elsewhere/passwd"), "root:x:0:0:root:/root:/bin/sh\n");
  EXPECT_EQ(inode_of(setup.elsewhere()), other) << "the other folder's file was replaced";
  EXPECT_EQ(new_files_in(setup.game.path()), std::vector<std::string>{});
}

// Swapped between the bulletin's opening and the holding of its folder, the folder found is not
// the bulletin's: the run refuses it, as a bulletin another run put in place, and makes nothing.
// Held right after the look at the link, or right after the open of the folder found.
struct SwapMoment {
  const char* name;
  const char* call;
  int nth;
};

class KeepOldSwapBeforeHoldTest : public ::testing::TestWithParam<SwapMoment> {};

TEST_P(KeepOldSwapBeforeHoldTest, RefusesTheFolderFoundAndMakesNothing) {
  if (const std::optional<std::string> why = strace_unusable()) GTEST_SKIP() << *why;
  const SwapMoment& moment = GetParam();
  SwappableGame setup;
  Folder trace;
  setup.game.write("score.txt", example("score.txt"));
  const ino_t other = inode_of(setup.elsewhere());
  BackgroundRun run(setup.game, {}, {"--keep-old"},
                    stopping_after(moment.call, moment.nth, "score.ans", trace.path_of("log")));
  ASSERT_TRUE(comes_to_a_stop(run, trace.path_of("log")))
      << "the run never stopped after " << moment.call;
  ASSERT_NO_FATAL_FAILURE(setup.swap());
  ASSERT_TRUE(resume(run));

  EXPECT_EQ(run.wait_for_exit(), Ending::exited(1));
  EXPECT_BYTES(refused, run.output());
  EXPECT_EQ(setup.game.read("d.held/passwd"), old_bulletin);
  EXPECT_EQ(setup.game.read("elsewhere/passwd"), "root:x:0:0:root:/root:/bin/sh\n");
  EXPECT_EQ(inode_of(setup.elsewhere()), other);
  EXPECT_EQ(new_files_in(setup.game.path()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    KeepOld, KeepOldSwapBeforeHoldTest,
    ::testing::Values(
        // The plain run's look, once the bulletin is locked, that its name still leads to it.
        // strace counts the looks at the file the name leads to as well: the one that tells what
        // the file opened is comes first, and the one that tells what it is to be replaced third.
        SwapMoment{"AfterTheLockedBulletinsNameIsChecked", "newfstatat", 2},
        // The look at what the name is, before its link is followed to the folder to hold.
        SwapMoment{"AfterTheLinkIsLookedAt", "newfstatat", 4},
        SwapMoment{"AfterTheLinkIsRead", "readlink", 1}),
    CaseName{});

// Another program renames a file of its own over the bulletin, or makes one where there was
// none, while the run is at work: that bulletin stands, and the run is refused as one that finds
// another at work.
class KeepOldBulletinReplacedTest : public ::testing::TestWithParam<bool> {};

std::string old_or_none(const ::testing::TestParamInfo<bool>& with_old) {
  return with_old.param ? "WithAnOldBulletin" : "WithoutOne";
}

TEST_P(KeepOldBulletinReplacedTest, LetsTheOtherProgramsBulletinStand) {
  const bool with_old = GetParam();
  Folder folder;
  if (with_old) folder.write("score.ans", old_bulletin);
  ScoreFeed feed(folder);
  BackgroundRun run(folder, {}, {"--keep-old"});
  ASSERT_TRUE(feed.open_once_read([&] { return run.running(); }));
  ASSERT_TRUE(feed.write(lines_of(example("score.txt")).at(0)));
  ASSERT_TRUE(comes_to_wait_on(run, feed));
  folder.write("other.ans", "the other program's bulletin\r\n");
  ASSERT_EQ(::rename(folder.path_of("other.ans").c_str(), folder.path_of("score.ans").c_str()), 0);
  ASSERT_TRUE(feed.write(example("score.txt").substr(lines_of(example("score.txt")).at(0).size())));
  feed.close();

  EXPECT_EQ(run.wait_for_exit(), Ending::exited(1));
  EXPECT_BYTES(refused, run.output());
  EXPECT_EQ(folder.read("score.ans"), "the other program's bulletin\r\n");
  EXPECT_EQ(new_files_in(folder.path()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(KeepOld, KeepOldBulletinReplacedTest, ::testing::Values(true, false),
                         old_or_none);

// A file that a local user made under the new file's name and keeps open for writing is removed,
// not taken over: the new bulletin is a file of the run's own, which no handle of that user's
// reaches.
class KeepOldPlantedFileTest : public ::testing::TestWithParam<bool> {};

TEST_P(KeepOldPlantedFileTest, TakesNoFileAnotherProgramHoldsUnderTheNewFilesName) {
  const bool with_old = GetParam();
  Folder folder;
  folder.write("score.txt", example("score.txt"));
  if (with_old) folder.write("score.ans", old_bulletin);
  folder.write(new_file, "planted\r\n");
  const int planted = ::open(folder.path_of(new_file).c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(planted, 0);
  RunOptions options;
  options.arguments = {"--keep-old"};
  const Outcome outcome = run_program(folder, options);
  EXPECT_EQ(outcome.exit_status, 0);
  EXPECT_BYTES("", outcome.output);
  const std::string written = "written through the planted handle\r\n";
  EXPECT_EQ(::pwrite(planted, written.data(), written.size(), 0),
            static_cast<ssize_t>(written.size()));
  ::close(planted);
  EXPECT_BYTES(golden, folder.read("score.ans").value_or("(none)"));
  EXPECT_EQ(new_files_in(folder.path()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(KeepOld, KeepOldPlantedFileTest, ::testing::Values(true, false),
                         old_or_none);

// A keep-old run in one game folder, fed through a FIFO, and a plain run in another whose
// score.ans links to the first one's: one bulletin, two runs with sheets of their own.
struct TwoGames {
  Folder kept;   // the keep-old run's
  Folder plain;  // the plain run's, its score.ans a link to kept's
  explicit TwoGames(bool with_old) {
    if (with_old) kept.write("score.ans", old_bulletin);
    plain.write("score.txt", sheet_of(2));
    make_link(kept.path_of("score.ans"), plain.path_of("score.ans"));
  }
};

// Where there was no bulletin, a plain run that makes one while the keep-old run is at work
// wins: its newer bulletin stands, and the keep-old run is refused and removes its new file.
TEST(KeepOldBesidePlainRunTest, ABulletinThePlainRunMadeMeanwhileStands) {
  TwoGames games(false);
  ScoreFeed feed(games.kept);
  BackgroundRun kept(games.kept, {}, {"--keep-old"});
  ASSERT_TRUE(feed.open_once_read([&] { return kept.running(); }));
  ASSERT_TRUE(feed.write(lines_of(example("score.txt")).at(0)));
  ASSERT_TRUE(comes_to_wait_on(kept, feed));

  const Outcome plain = run_program(games.plain);
  EXPECT_EQ(plain.exit_status, 0);
  EXPECT_BYTES("", plain.output);
  ASSERT_TRUE(feed.write(example("score.txt").substr(lines_of(example("score.txt")).at(0).size())));
  feed.close();

  EXPECT_EQ(kept.wait_for_exit(), Ending::exited(1));
  EXPECT_BYTES(refused, kept.output());
  EXPECT_BYTES(bulletin_of(sheet_of(2)), games.kept.read("score.ans").value_or("(none)"));
  EXPECT_EQ(new_files_in(games.kept.path()), std::vector<std::string>{});
}

// A plain run that opened the old bulletin just before the keep-old run renamed its new one
// over it, and locks it just after, holds a file no name leads to any more: it is refused rather
// than write its bulletin where nobody sees it and end as if it had.
TEST(KeepOldBesidePlainRunTest, APlainRunThatOpenedTheOldBulletinBeforeTheRenameIsRefused) {
  if (const std::optional<std::string> why = strace_unusable()) GTEST_SKIP() << *why;
  TwoGames games(true);
  ScoreFeed feed(games.kept);
  BackgroundRun kept(games.kept, {}, {"--keep-old"});
  ASSERT_TRUE(feed.open_once_read([&] { return kept.running(); }));
  ASSERT_TRUE(feed.write(lines_of(example("score.txt")).at(0)));
  ASSERT_TRUE(comes_to_wait_on(kept, feed));

  // Stopped after it looked at the bulletin it opened, before it locks it.
  Folder trace;
  BackgroundRun plain(
      games.plain, {}, {},
      stopping_after("newfstatat", 1, games.kept.path_of("score.ans"), trace.path_of("log")));
  ASSERT_TRUE(comes_to_a_stop(plain, trace.path_of("log")))
      << "the plain run never stopped before its lock";
  ASSERT_TRUE(feed.write(example("score.txt").substr(lines_of(example("score.txt")).at(0).size())));
  feed.close();
  EXPECT_EQ(kept.wait_for_exit(), Ending::exited(0));
  ASSERT_TRUE(resume(plain));

  EXPECT_EQ(plain.wait_for_exit(), Ending::exited(1));
  EXPECT_BYTES(refused, plain.output());
  EXPECT_BYTES(golden, games.kept.read("score.ans").value_or("(none)"));
  EXPECT_EQ(new_files_in(games.kept.path()), std::vector<std::string>{});
}

// A keep-old run and a plain run with sheets of their own, started together, over and over,
// first one and then the other started first, with and without an old bulletin: whichever way
// they meet, the bulletin is the whole one of a run that completed, a run that does not complete
// is refused as one that finds another at work, and no new file is left.
TEST(KeepOldBesidePlainRunTest, StartedTogetherLeaveTheBulletinOfARunThatCompleted) {
  const std::array<std::string, 2> sheets = {sheet_of(1), sheet_of(2)};
  const std::array<std::string, 2> bulletins = {bulletin_of(sheets[0]), bulletin_of(sheets[1])};
  Folder logs;
  // A build for the sanitizers starts slowly; fewer pairs still run its memory checks.
  const int pairs = program_is_dynamically_linked() ? 40 : 300;
  for (int pair = 0; pair < pairs; ++pair) {
    const bool with_old = pair % 2 == 0;
    const bool kept_first = pair % 4 < 2;
    TwoGames games(with_old);
    games.kept.write("score.txt", sheets[0]);
    games.plain.write("score.txt", sheets[1]);
    const CommandLine keeping({"--keep-old"});
    const CommandLine plainly;
    std::array<pid_t, 2> runs{};
    std::array<int, 2> statuses{};
    for (std::size_t i = 0; i < runs.size(); ++i) {
      const bool keeps = (i == 0) == kept_first;
      const int log = ::open(logs.path_of(std::to_string(i)).c_str(),
                             O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      runs[i] = start_program(keeps ? games.kept : games.plain, keeps ? keeping : plainly, log);
      ::close(log);
    }
    std::optional<std::string> completed_bulletins[2];
    for (std::size_t i = 0; i < runs.size(); ++i) {
      const std::size_t which = (i == 0) == kept_first ? 0 : 1;
      statuses[i] = exit_status_of(runs[i]);
      if (statuses[i] == 0) {
        completed_bulletins[which] = bulletins[which];
      } else {
        EXPECT_EQ(statuses[i], 1) << "pair " << pair;
        EXPECT_BYTES(refused, logs.read(std::to_string(i)).value_or("")) << "pair " << pair;
      }
    }
    EXPECT_TRUE(statuses[0] == 0 || statuses[1] == 0) << "pair " << pair << ": both refused";
    const std::optional<std::string> left = games.kept.read("score.ans");
    EXPECT_TRUE(left && (left == completed_bulletins[0] || left == completed_bulletins[1]))
        << "pair " << pair << ": not the bulletin of a run that completed: "
        << escaped(left.value_or("(none)").substr(0, 120));
    EXPECT_EQ(new_files_in(games.kept.path()), std::vector<std::string>{}) << "pair " << pair;
    if (::testing::Test::HasFailure()) break;
  }
}

// Four games whose bulletins are links into one shared folder, as four instances of a timer
// that all fire at the same minute: each run makes a new file named after its own bulletin, so
// none keeps another from its work.
TEST(KeepOldSharedFolderTest, GamesStartedTogetherRefuseNoneOfEachOther) {
  constexpr int games = 4;
  std::array<std::string, games> sheets;
  std::array<std::string, games> bulletins;
  for (int game = 0; game < games; ++game) {
    sheets[game] = sheet_of(game + 1);
    bulletins[game] = bulletin_of(sheets[game]);
  }
  const CommandLine command({"--keep-old"});
  const int trials = program_is_dynamically_linked() ? 20 : 100;
  for (int trial = 0; trial < trials; ++trial) {
    const bool with_old = trial % 2 == 0;
    Folder shared;
    std::array<Folder, games> folders;
    for (int game = 0; game < games; ++game) {
      const std::string target = shared.path_of("game" + std::to_string(game) + ".ans");
      folders[game].write("score.txt", sheets[game]);
      make_link(target, folders[game].path_of("score.ans"));
      if (with_old) shared.write("game" + std::to_string(game) + ".ans", old_bulletin);
    }
    Folder logs;
    std::array<pid_t, games> runs{};
    for (int game = 0; game < games; ++game) {
      const int log = ::open(logs.path_of(std::to_string(game)).c_str(),
                             O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      runs[game] = start_program(folders[game], command, log);
      ::close(log);
    }
    for (int game = 0; game < games; ++game) {
      EXPECT_EQ(exit_status_of(runs[game]), 0) << "trial " << trial << ", game " << game << ": "
                                               << logs.read(std::to_string(game)).value_or("");
      EXPECT_BYTES(bulletins[game],
                   shared.read("game" + std::to_string(game) + ".ans").value_or("(none)"))
          << "trial " << trial << ", game " << game;
    }
    EXPECT_EQ(new_files_in(shared.path()), std::vector<std::string>{}) << "trial " << trial;
    if (::testing::Test::HasFailure()) break;
  }
}

// A folder that lets a file be made but refuses every rename and removal (chattr +a): the new
// bulletin is written in place, as the plain run writes it. The new file made before the refusal
// cannot be removed; the next run finds it so and writes in place from the start.
class KeepOldAppendOnlyFolderTest : public ::testing::TestWithParam<bool> {
 protected:
  void TearDown() override {
    if (folder_) (void)std::system(("chattr -a '" + *folder_ + "' 2>/dev/null").c_str());
  }
  bool make_append_only(const Folder& folder) {
    folder_ = folder.path();
    return std::system(("chattr +a '" + folder.path() + "' 2>/dev/null").c_str()) == 0;
  }
  std::optional<std::string> folder_;
};

TEST_P(KeepOldAppendOnlyFolderTest, WritesTheBulletinInPlace) {
  const bool with_old = GetParam();
  Folder folder;
  folder.write("score.txt", example("score.txt"));
  if (with_old) folder.write("score.ans", old_bulletin);
  const ino_t before = inode_of(folder.path_of("score.ans"));
  if (!make_append_only(folder)) GTEST_SKIP() << "chattr +a is refused here (needs root and ext4)";
  RunOptions options;
  options.arguments = {"--keep-old"};
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    const Outcome outcome = run_program(folder, options);
    EXPECT_EQ(outcome.exit_status, 0);
    EXPECT_BYTES("", outcome.output);
    EXPECT_BYTES(golden, folder.read("score.ans").value_or("(none)"));
    if (with_old) {
      EXPECT_EQ(inode_of(folder.path_of("score.ans")), before);
    }
  }
  // The plain run writes there too.
  EXPECT_EQ(run_program(folder).exit_status, 0);
}

INSTANTIATE_TEST_SUITE_P(KeepOld, KeepOldAppendOnlyFolderTest, ::testing::Values(true, false),
                         old_or_none);

// A bulletin that is a mount point, a file bound over it (mount --bind): no file can be renamed
// over it, so the new bulletin is written into it in place.
TEST(KeepOldMountPointTest, WritesABulletinThatIsAMountPointInPlace) {
  if (std::system("unshare -Urm true >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "unshare -Urm is refused here: no mount namespace to bind a file in";
  }
  Folder folder;
  folder.write("score.txt", example("score.txt"));
  folder.write("score.ans", old_bulletin);
  folder.write("shown.ans", old_bulletin);
  for (const bool keeps : {true, false}) {
    SCOPED_TRACE(keeps ? "with --keep-old" : "without it");
    RunOptions options;
    if (keeps) options.arguments = {"--keep-old"};
    options.run_under = {"unshare", "-Urm", "sh", "-c",
                         "mount --bind shown.ans score.ans && exec \"$0\" \"$@\""};
    const Outcome outcome = run_program(folder, options);
    EXPECT_EQ(outcome.exit_status, 0);
    EXPECT_BYTES("", outcome.output + outcome.errors);
    EXPECT_BYTES(golden, folder.read("shown.ans").value_or("(none)"));
    EXPECT_EQ(new_files_in(folder.path()), std::vector<std::string>{});
    folder.write("shown.ans", old_bulletin);
  }
}

// Where the file system keeps no locks (flock fails with ENOLCK, as on network storage without a
// lock service), nothing tells one run's new file from another's: the bulletin is written in
// place, once every line is converted, so that a sheet that fails still leaves the old bulletin.
struct NoLocksCase {
  const char* name;
  bool with_old;
  std::string sheet;
  int status;
  std::optional<std::string> left;
};

class KeepOldWithoutLocksTest : public ::testing::TestWithParam<NoLocksCase> {};

TEST_P(KeepOldWithoutLocksTest, WritesInPlaceOnceEveryLineIsConverted) {
  if (const std::optional<std::string> why = strace_unusable()) GTEST_SKIP() << *why;
  const NoLocksCase& row = GetParam();
  Folder folder;
  folder.write("score.txt", row.sheet);
  if (row.with_old) folder.write("score.ans", old_bulletin);
  const ino_t before = inode_of(folder.path_of("score.ans"));
  RunOptions options;
  options.arguments = {"--keep-old"};
  options.run_under = under_strace({"-e", "trace=flock", "-e", "inject=flock:error=ENOLCK"});
  const Outcome outcome = run_program(folder, options);
  EXPECT_EQ(outcome.exit_status, row.status);
  EXPECT_EQ(folder.read("score.ans"), row.left);
  if (row.with_old) {
    EXPECT_EQ(inode_of(folder.path_of("score.ans")), before) << "renamed";
  }
  EXPECT_EQ(new_files_in(folder.path()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    KeepOld, KeepOldWithoutLocksTest,
    ::testing::Values(NoLocksCase{"WritesTheOldBulletinInPlace", true, example("score.txt"), 0,
                                  golden},
                      NoLocksCase{"MakesAMissingBulletin", false, example("score.txt"), 0, golden},
                      NoLocksCase{"KeepsTheOldBulletinOfASheetCutShort", true,
                                  first_lines(example("score.txt"), 19), 1, old_bulletin},
                      NoLocksCase{"MakesNoBulletinOfASheetCutShort", false,
                                  first_lines(example("score.txt"), 19), 1, std::nullopt}),
    CaseName{});

// A failure or a termination at the new file's every step after its making removes it: none is
// left behind to stand under the name.
struct LeftBehindCase {
  const char* name;
  bool with_old;
  std::string sheet;
  const char* call;
  const char* injected;  // what strace does to the first such call on the new file
  int exit_status;       // -1: ended by the signal
  std::string output;
};

class KeepOldLeavesNoNewFileTest : public ::testing::TestWithParam<LeftBehindCase> {};

TEST_P(KeepOldLeavesNoNewFileTest, RemovesItWhateverStopsTheRun) {
  if (const std::optional<std::string> why = strace_unusable()) GTEST_SKIP() << *why;
  const LeftBehindCase& row = GetParam();
  Folder folder;
  Folder trace;
  folder.write("score.txt", row.sheet);
  if (row.with_old) folder.write("score.ans", old_bulletin);
  RunOptions options;
  options.arguments = {"--keep-old"};
  options.run_under = under_strace({"-e", std::string("trace=") + row.call, "-e",
                                    std::string("inject=") + row.call + row.injected + ":when=1",
                                    "-P", folder.path_of(new_file), "-P", new_file},
                                   trace.path_of("log"));
  const Outcome outcome = run_program(folder, options);
  EXPECT_EQ(outcome.exit_status, row.exit_status);
  EXPECT_BYTES(row.output, outcome.output);
  EXPECT_NE(trace.read("log").value_or("").find("INJECTED"), std::string::npos)
      << "strace never met the call";
  EXPECT_EQ(folder.read("score.ans"),
            row.with_old ? std::optional(old_bulletin) : std::optional<std::string>());
  EXPECT_EQ(new_files_in(folder.path()), std::vector<std::string>{});
}

const std::string sample = example("score.txt");
const std::string cut_short = first_lines(example("score.txt"), 19);

INSTANTIATE_TEST_SUITE_P(
    KeepOld, KeepOldLeavesNoNewFileTest,
    ::testing::Values(
        // The look at the file just made, to learn which it is.
        LeftBehindCase{"ALookRightAfterItsMakingFails", true, sample, "newfstatat", ":error=EIO", 1,
                       report_line("Device I/O error", site::create_new_file)},
        LeftBehindCase{"ItsRenameFails", true, sample, "renameat", ":error=EIO", 1,
                       report_line("Device I/O error", site::rename_new_file)},
        LeftBehindCase{"ItsRenameWhereThereIsNoBulletinFails", false, sample, "renameat2",
                       ":error=EIO", 1, report_line("Device I/O error", site::rename_new_file)},
        // A sheet cut short, and a termination that interrupts the removal of the new file.
        LeftBehindCase{"ATerminationInterruptsItsRemoval", true, cut_short, "unlinkat",
                       ":error=EINTR:signal=TERM", -1,
                       report_line("Input past end of file", site::read_line_20)}),
    CaseName{});

// The new file reaches the disk before it is renamed, and its new name after: a loss of power
// leaves the old bulletin or the whole new one.
class KeepOldFlushTest : public ::testing::TestWithParam<bool> {};

TEST_P(KeepOldFlushTest, FlushesTheNewFileBeforeItsRenameAndTheFolderAfter) {
  if (const std::optional<std::string> why = strace_unusable()) GTEST_SKIP() << *why;
  const bool with_old = GetParam();
  Folder folder;
  Folder trace;
  folder.write("score.txt", example("score.txt"));
  if (with_old) folder.write("score.ans", old_bulletin);
  RunOptions options;
  options.arguments = {"--keep-old"};
  options.run_under =
      under_strace({"-e", "trace=openat,fsync,renameat,renameat2"}, trace.path_of("log"));
  ASSERT_EQ(run_program(folder, options).exit_status, 0);
  std::istringstream log(trace.read("log").value_or(""));
  std::vector<std::string> calls;
  for (std::string line; std::getline(log, line);) calls.push_back(line);
  // The descriptors of the folder held and of the new file, as their opens returned them.
  std::string folder_fd;
  std::string new_file_fd;
  std::vector<std::string> steps;
  for (const std::string& call : calls) {
    const std::string result = call.substr(call.rfind("= ") + 2);
    const std::string fd = result.substr(0, result.find_first_of(" \n"));
    if (call.starts_with("openat(AT_FDCWD, \".\", O_RDONLY|O_CLOEXEC|O_DIRECTORY)")) folder_fd = fd;
    if (call.find("\"" + new_file + "\", O_RDWR|O_CREAT|O_EXCL") != std::string::npos) {
      new_file_fd = fd;
    }
    if (!new_file_fd.empty() && call.starts_with("fsync(" + new_file_fd + ")")) {
      steps.emplace_back("flush the new file");
    }
    if (call.starts_with("renameat")) steps.emplace_back("rename");
    if (!folder_fd.empty() && call.starts_with("fsync(" + folder_fd + ")")) {
      steps.emplace_back("flush the folder");
    }
  }
  EXPECT_EQ(steps, (std::vector<std::string>{"flush the new file", "rename", "flush the folder"}))
      << trace.read("log").value_or("");
}

INSTANTIATE_TEST_SUITE_P(KeepOld, KeepOldFlushTest, ::testing::Values(true, false), old_or_none);

// A folder with a default access list gives the new bulletin the mode and access list the plain
// run's bulletin gets there: a new file made where there was none is made as the plain run makes
// it, and its mode is not changed afterwards.
TEST(KeepOldDefaultAccessListTest, GivesANewBulletinWhatThePlainRunsGets) {
  if (std::system("command -v setfacl >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "setfacl is not installed (Debian's acl package)";
  }
  Folder plain;
  Folder kept;
  for (const Folder* folder : {&plain, &kept}) {
    folder->write("score.txt", example("score.txt"));
    if (std::system(("setfacl -d -m u:nobody:rw '" + folder->path() + "'").c_str()) != 0) {
      GTEST_SKIP() << "the file system here takes no access lists";
    }
  }
  ASSERT_EQ(run_program(plain).exit_status, 0);
  RunOptions options;
  options.arguments = {"--keep-old"};
  ASSERT_EQ(run_program(kept, options).exit_status, 0);
  const auto standing = [](const Folder& folder) {
    struct stat status {};
    ::stat(folder.path_of("score.ans").c_str(), &status);
    char list[256];
    const ssize_t size = ::getxattr(folder.path_of("score.ans").c_str(), "system.posix_acl_access",
                                    list, sizeof list);
    return std::to_string(status.st_mode & 07777) + " " +
           (size > 0 ? escaped(std::string(list, static_cast<std::size_t>(size))) : "no list");
  };
  EXPECT_EQ(standing(kept), standing(plain));
}

}  // namespace
}  // namespace vortalix::testing
