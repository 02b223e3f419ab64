// The built program's bulletin as the file system hands it over: the score sheet under another
// name, dangling links, devices and FIFOs, locks held by other processes, no free handle, link
// loops, and a start with the termination signals ignored.
#include <elf.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/background_run.h"
#include "support/bytes.h"
#include "support/fifo_reader.h"
#include "support/program.h"

namespace vortalix::testing {
namespace {

using vortalix::testing::PrintTo;

const std::vector<std::string> sheet_lines = lines_of(example("score.txt"));
const std::string old_bulletin = "the bulletin of the night before\r\n";

enum class LinkKind { symbolic, hard };

// A link made in the folder; a hard link's target is a name in the folder too.
struct Link {
  LinkKind kind;
  const char* name;
  const char* target;
};

// What a test puts in its folder before the run, in this order.
struct Layout {
  const char* sheet = "score.txt";        // the file holding the sample score sheet; nullptr: none
  const char* bulletin = nullptr;         // a file holding the old bulletin; nullptr: none
  std::vector<const char*> folders = {};  // made empty
  std::vector<const char*> fifos = {};    // made with mkfifo
  std::vector<Link> links = {};           // made last, so that a hard link finds its target
};

// Lays the folder out; skips the test when the file system will not make a FIFO.
void lay_out(const Folder& folder, const Layout& layout) {
  if (layout.sheet != nullptr) folder.write(layout.sheet, example("score.txt"));
  if (layout.bulletin != nullptr) folder.write(layout.bulletin, old_bulletin);
  for (const char* name : layout.folders) {
    ASSERT_EQ(::mkdir(folder.path_of(name).c_str(), 0755), 0) << name;
  }
  for (const char* name : layout.fifos) {
    if (::mkfifo(folder.path_of(name).c_str(), 0600) != 0) {
      GTEST_SKIP() << "no FIFO can be made here: " << std::strerror(errno);
    }
  }
  for (const Link& link : layout.links) {
    const std::string name = folder.path_of(link.name);
    if (link.kind == LinkKind::symbolic) {
      ASSERT_EQ(::symlink(link.target, name.c_str()), 0) << link.name;
    } else {
      ASSERT_EQ(::link(folder.path_of(link.target).c_str(), name.c_str()), 0) << link.name;
    }
  }
}

// Whether every link is still the one that was made: a symbolic link with the same target, a
// hard link the same file as its target.
::testing::AssertionResult links_as_made(const Folder& folder, const std::vector<Link>& links) {
  for (const Link& link : links) {
    const std::string name = folder.path_of(link.name);
    struct stat status {};
    if (::lstat(name.c_str(), &status) != 0) {
      return ::testing::AssertionFailure() << link.name << " is gone";
    }
    if (link.kind == LinkKind::symbolic) {
      char target[4096];
      const ssize_t length = ::readlink(name.c_str(), target, sizeof target);
      if (!S_ISLNK(status.st_mode) || length < 0 ||
          std::string(target, static_cast<std::size_t>(length)) != link.target) {
        return ::testing::AssertionFailure()
               << link.name << " is no longer a symbolic link to " << link.target;
      }
      continue;
    }
    struct stat target {};
    if (!S_ISREG(status.st_mode) || ::lstat(folder.path_of(link.target).c_str(), &target) != 0 ||
        target.st_dev != status.st_dev || target.st_ino != status.st_ino) {
      return ::testing::AssertionFailure()
             << link.name << " is no longer a hard link to " << link.target;
    }
  }
  return ::testing::AssertionSuccess();
}

// The bytes of a regular file by that name, links not followed; nothing for anything else.
std::optional<std::string> regular_contents(const Folder& folder, const std::string& name) {
  struct stat status {};
  if (::lstat(folder.path_of(name).c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
    return std::nullopt;
  }
  return folder.read(name);
}

// Every name in the folder and below it, sorted, links not followed.
std::vector<std::string> entries_of(const Folder& folder) {
  std::vector<std::string> entries;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.path())) {
    entries.push_back(entry.path().lexically_relative(folder.path()).string());
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

// The score sheet under another name

struct SameFileCase {
  const char* name;
  Layout layout;
};

class SameFileTest : public ::testing::TestWithParam<SameFileCase> {};

TEST_P(SameFileTest, IsRefusedAndTheScoreSheetKeptWhole) {
  const SameFileCase& row = GetParam();
  Folder folder;
  ASSERT_NO_FATAL_FAILURE(lay_out(folder, row.layout));
  const Outcome outcome = run_program(folder);

  EXPECT_EQ(outcome.exit_status, 1);
  EXPECT_BYTES(report_line("File already open", site::open_bulletin), outcome.output);
  EXPECT_BYTES("", outcome.errors);
  EXPECT_BYTES(example("score.txt"),
               regular_contents(folder, row.layout.sheet).value_or("(not a regular file)"));
  EXPECT_TRUE(links_as_made(folder, row.layout.links));
}

INSTANTIATE_TEST_SUITE_P(
    Links, SameFileTest,
    ::testing::Values(
        SameFileCase{"SymbolicLink", {.links = {{LinkKind::symbolic, "score.ans", "score.txt"}}}},
        SameFileCase{
            "SymbolicLinkThroughAnotherPath",
            {.folders = {"sub"}, .links = {{LinkKind::symbolic, "score.ans", "sub/../score.txt"}}}},
        SameFileCase{"ChainOfSymbolicLinks",
                     {.links = {{LinkKind::symbolic, "other.ans", "score.txt"},
                                {LinkKind::symbolic, "score.ans", "other.ans"}}}},
        SameFileCase{"HardLink", {.links = {{LinkKind::hard, "score.ans", "score.txt"}}}},
        // Found only by the look-up of the name's case variants.
        SameFileCase{"SymbolicLinkUnderACaseVariant",
                     {.links = {{LinkKind::symbolic, "SCORE.ANS", "score.txt"}}}},
        SameFileCase{"HardLinkUnderACaseVariant",
                     {.links = {{LinkKind::hard, "Score.Ans", "score.txt"}}}},
        // The other way round: the sheet is read through the link, from the bulletin's file.
        SameFileCase{
            "ScoreSheetLinkedToTheBulletin",
            {.sheet = "score.ans", .links = {{LinkKind::symbolic, "score.txt", "score.ans"}}}}),
    CaseName{});

// Dangling symbolic links

struct DanglingCase {
  const char* name;
  Layout layout;
  const char* created;  // the file the link leads to, holding the bulletin; nullptr: none
  std::string output;
  std::vector<std::string> entries;  // all there is in the folder afterwards
};

class DanglingLinkTest : public ::testing::TestWithParam<DanglingCase> {};

TEST_P(DanglingLinkTest, IsFollowedToCreateItsTarget) {
  const DanglingCase& row = GetParam();
  Folder folder;
  ASSERT_NO_FATAL_FAILURE(lay_out(folder, row.layout));
  const Outcome outcome = run_program(folder);

  EXPECT_EQ(outcome.exit_status, row.output.empty() ? 0 : 1);
  EXPECT_BYTES(row.output, outcome.output);
  EXPECT_BYTES("", outcome.errors);
  if (row.created != nullptr) {
    EXPECT_BYTES(example("score.ans"),
                 regular_contents(folder, row.created).value_or("(not a regular file)"));
  }
  EXPECT_TRUE(links_as_made(folder, row.layout.links));
  EXPECT_EQ(entries_of(folder), row.entries);
}

INSTANTIATE_TEST_SUITE_P(
    Links, DanglingLinkTest,
    ::testing::Values(DanglingCase{"IntoTheFolder",
                                   {.links = {{LinkKind::symbolic, "score.ans", "target.ans"}}},
                                   "target.ans",
                                   "",
                                   {"score.ans", "score.txt", "target.ans"}},
                      DanglingCase{"IntoAnotherFolder",
                                   {.folders = {"old"},
                                    .links = {{LinkKind::symbolic, "score.ans", "old/target.ans"}}},
                                   "old/target.ans",
                                   "",
                                   {"old", "old/target.ans", "score.ans", "score.txt"}},
                      DanglingCase{"ThroughAnotherDanglingLink",
                                   {.links = {{LinkKind::symbolic, "score.ans", "next.ans"},
                                              {LinkKind::symbolic, "next.ans", "target.ans"}}},
                                   "target.ans",
                                   "",
                                   {"next.ans", "score.ans", "score.txt", "target.ans"}},
                      // The one spelling there is, in capitals: followed as score.ans is.
                      DanglingCase{"UnderACaseVariant",
                                   {.folders = {"sub"},
                                    .links = {{LinkKind::symbolic, "SCORE.ANS", "sub/bull.ans"}}},
                                   "sub/bull.ans",
                                   "",
                                   {"SCORE.ANS", "score.txt", "sub", "sub/bull.ans"}},
                      DanglingCase{
                          "IntoAMissingFolder",
                          {.links = {{LinkKind::symbolic, "score.ans", "gone/target.ans"}}},
                          nullptr,
                          report_line("Path not found", site::open_bulletin),
                          {"score.ans", "score.txt"}}),
    CaseName{});

// Bulletins that are not regular files

// A lock another process holds; released with it.
class HeldFlock {
 public:
  HeldFlock(const std::string& path, int operation)
      : fd_(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {
    held_ = fd_ >= 0 && ::flock(fd_, operation | LOCK_NB) == 0;
  }
  ~HeldFlock() {
    if (fd_ >= 0) ::close(fd_);
  }
  HeldFlock(const HeldFlock&) = delete;
  HeldFlock& operator=(const HeldFlock&) = delete;

  bool held() const { return held_; }

 private:
  int fd_;
  bool held_ = false;
};

// A name in the folder, or an absolute path as it is.
std::string path_in(const Folder& folder, const char* name) {
  return name[0] == '/' ? name : folder.path_of(name);
}

struct SpecialCase {
  const char* name;
  Layout layout;
  const char* drained;  // the FIFO the test reads the bulletin from; nullptr: none
  const char* locked;   // what the test holds an exclusive flock on; nullptr: nothing
};

class SpecialBulletinTest : public ::testing::TestWithParam<SpecialCase> {};

TEST_P(SpecialBulletinTest, IsWrittenNeitherEmptiedNorLocked) {
  const SpecialCase& row = GetParam();
  struct stat null_device {};
  if (::stat("/dev/null", &null_device) != 0 || !S_ISCHR(null_device.st_mode)) {
    GTEST_SKIP() << "/dev/null is not a device here";
  }
  Folder folder;
  ASSERT_NO_FATAL_FAILURE(lay_out(folder, row.layout));
  if (::testing::Test::IsSkipped()) return;
  std::optional<FifoReader> reader;
  if (row.drained != nullptr) {
    reader.emplace(folder.path_of(row.drained));
    ASSERT_TRUE(reader->opened()) << std::strerror(errno);
  }
  std::optional<HeldFlock> lock;
  if (row.locked != nullptr) {
    lock.emplace(path_in(folder, row.locked), LOCK_EX);
    if (!lock->held()) GTEST_SKIP() << "no lock can be held on " << row.locked;
  }
  const Outcome outcome = run_program(folder);

  EXPECT_EQ(outcome.exit_status, 0);
  EXPECT_BYTES("", outcome.output);
  EXPECT_BYTES("", outcome.errors);
  if (reader) {
    EXPECT_BYTES(example("score.ans"), reader->finish());
  }
  EXPECT_TRUE(links_as_made(folder, row.layout.links));
  for (const char* name : row.layout.fifos) {
    struct stat status {};
    EXPECT_TRUE(::lstat(folder.path_of(name).c_str(), &status) == 0 && S_ISFIFO(status.st_mode))
        << name << " is no longer a FIFO";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, SpecialBulletinTest,
    ::testing::Values(
        SpecialCase{"NullDevice",
                    {.links = {{LinkKind::symbolic, "score.ans", "/dev/null"}}},
                    nullptr,
                    nullptr},
        SpecialCase{"NullDeviceLockedByAnother",
                    {.links = {{LinkKind::symbolic, "score.ans", "/dev/null"}}},
                    nullptr,
                    "/dev/null"},
        SpecialCase{"Fifo", {.fifos = {"score.ans"}}, "score.ans", nullptr},
        SpecialCase{"FifoLockedByAnother", {.fifos = {"score.ans"}}, "score.ans", "score.ans"},
        SpecialCase{"LinkToAFifo",
                    {.fifos = {"pipe"}, .links = {{LinkKind::symbolic, "score.ans", "pipe"}}},
                    "pipe",
                    nullptr}),
    CaseName{});

// Locks other processes hold on a regular bulletin or score sheet

enum class LockKind {
  whole_file_exclusive,  // flock
  whole_file_shared,     // flock
  record_write,          // fcntl, owned by the process
  record_read,           // fcntl, owned by the process
  open_file_write,       // fcntl, owned by the open file
};

// Takes the lock on the open file without waiting; false when it cannot be had.
bool take(int fd, LockKind kind) {
  switch (kind) {
    case LockKind::whole_file_exclusive:
      return ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    case LockKind::whole_file_shared:
      return ::flock(fd, LOCK_SH | LOCK_NB) == 0;
    case LockKind::record_write:
    case LockKind::record_read:
    case LockKind::open_file_write: {
      struct flock range {};
      range.l_type = kind == LockKind::record_read ? F_RDLCK : F_WRLCK;
      range.l_whence = SEEK_SET;
      return ::fcntl(fd, kind == LockKind::open_file_write ? F_OFD_SETLK : F_SETLK, &range) == 0;
    }
  }
  return false;
}

struct LockCase {
  const char* name;
  const char* locked;  // the file the test holds the lock on
  LockKind kind;
  bool refused;
};

class LockHolderTest : public ::testing::TestWithParam<LockCase> {};

TEST_P(LockHolderTest, OnlyAWholeFileLockOnTheBulletinRefusesTheRun) {
  const LockCase& row = GetParam();
  Folder folder;
  ASSERT_NO_FATAL_FAILURE(lay_out(folder, {.bulletin = "score.ans"}));
  const int fd = ::open(folder.path_of(row.locked).c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  if (!take(fd, row.kind)) {
    ::close(fd);
    GTEST_SKIP() << "the lock cannot be held here: " << std::strerror(errno);
  }
  const Outcome outcome = run_program(folder);
  // Reading a file back releases a process's record locks on it: only after the run.
  ::close(fd);

  EXPECT_EQ(outcome.exit_status, row.refused ? 1 : 0);
  EXPECT_BYTES(row.refused ? report_line("Permission denied", site::open_bulletin) : "",
               outcome.output);
  EXPECT_BYTES("", outcome.errors);
  EXPECT_BYTES(row.refused ? old_bulletin : example("score.ans"),
               regular_contents(folder, "score.ans").value_or("(not a regular file)"));
  EXPECT_BYTES(example("score.txt"),
               regular_contents(folder, "score.txt").value_or("(not a regular file)"));
}

INSTANTIATE_TEST_SUITE_P(
    Locks, LockHolderTest,
    ::testing::Values(LockCase{"ExclusiveFlock", "score.ans", LockKind::whole_file_exclusive, true},
                      LockCase{"SharedFlock", "score.ans", LockKind::whole_file_shared, true},
                      LockCase{"RecordWriteLock", "score.ans", LockKind::record_write, false},
                      LockCase{"RecordReadLock", "score.ans", LockKind::record_read, false},
                      LockCase{"OpenFileWriteLock", "score.ans", LockKind::open_file_write, false},
                      // The sheet is read without a lock, so no writer of it holds the run up.
                      LockCase{"ExclusiveFlockOnTheScoreSheet", "score.txt",
                               LockKind::whole_file_exclusive, false}),
    CaseName{});

// Files that cannot be opened: no free handle, a name that loops

struct OpenFailureCase {
  const char* name;
  Layout layout;
  std::optional<rlim_t> handle_limit;  // RLIMIT_NOFILE for the program
  std::string output;
  std::optional<std::string> bulletin;  // score.ans afterwards, when a regular file
};

class OpenFailureTest : public ::testing::TestWithParam<OpenFailureCase> {};

TEST_P(OpenFailureTest, IsReportedAtTheFileItStopsAt) {
  const OpenFailureCase& row = GetParam();
  if (row.handle_limit && *row.handle_limit <= 3 && program_is_dynamically_linked()) {
    GTEST_SKIP() << "a dynamically linked program cannot start with no handle free";
  }
  Folder folder;
  ASSERT_NO_FATAL_FAILURE(lay_out(folder, row.layout));
  RunOptions options;
  options.in_child = [&] {
    if (!row.handle_limit) return;
    // Whatever this process inherited stays out of the count: the program starts with its
    // three standard streams alone.
    ::close_range(3, ~0U, 0);
    const rlimit limit{*row.handle_limit, *row.handle_limit};
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(125);
  };
  const Outcome outcome = run_program(folder, options);

  EXPECT_EQ(outcome.exit_status, 1);
  EXPECT_BYTES(row.output, outcome.output);
  EXPECT_BYTES("", outcome.errors);
  EXPECT_EQ(regular_contents(folder, "score.ans"), row.bulletin);
  if (row.layout.sheet != nullptr) {
    EXPECT_BYTES(example("score.txt"),
                 regular_contents(folder, row.layout.sheet).value_or("(not a regular file)"));
  }
  EXPECT_TRUE(links_as_made(folder, row.layout.links));
}

INSTANTIATE_TEST_SUITE_P(
    Files, OpenFailureTest,
    ::testing::Values(OpenFailureCase{"NoHandleForTheScoreSheet",
                                      {.bulletin = "score.ans"},
                                      3,
                                      report_line("Too many files", site::open_score_sheet),
                                      old_bulletin},
                      OpenFailureCase{"NoHandleForTheBulletin",
                                      {.bulletin = "score.ans"},
                                      4,
                                      report_line("Too many files", site::open_bulletin),
                                      old_bulletin},
                      OpenFailureCase{"NoHandleToCreateTheBulletin",
                                      {},
                                      4,
                                      report_line("Too many files", site::open_bulletin),
                                      std::nullopt},
                      OpenFailureCase{"BulletinLinkLoop",
                                      {.links = {{LinkKind::symbolic, "score.ans", "loop.ans"},
                                                 {LinkKind::symbolic, "loop.ans", "score.ans"}}},
                                      std::nullopt,
                                      report_line("Path/File access error", site::open_bulletin),
                                      std::nullopt},
                      OpenFailureCase{"BulletinLinkedToItself",
                                      {.links = {{LinkKind::symbolic, "score.ans", "score.ans"}}},
                                      std::nullopt,
                                      report_line("Path/File access error", site::open_bulletin),
                                      std::nullopt},
                      OpenFailureCase{"ScoreSheetLinkLoop",
                                      {.sheet = nullptr,
                                       .bulletin = "score.ans",
                                       .links = {{LinkKind::symbolic, "score.txt", "loop.txt"},
                                                 {LinkKind::symbolic, "loop.txt", "score.txt"}}},
                                      std::nullopt,
                                      report_line("Path/File access error", site::open_score_sheet),
                                      old_bulletin}),
    CaseName{});

// A start with a termination signal ignored, as under nohup

enum class Moment {
  before_the_sheet_opens,  // nobody has the FIFO open for writing yet
  between_lines,           // five whole lines written
};

struct IgnoredSignalCase {
  const char* name;
  int signal;
  Moment moment;
};

class IgnoredSignalTest : public ::testing::TestWithParam<IgnoredSignalCase> {};

TEST_P(IgnoredSignalTest, StaysIgnoredAndTheRunCompletes) {
  if (!process_file(::getpid(), "syscall")) {
    GTEST_SKIP() << "the kernel does not tell what a process is blocked in";
  }
  const IgnoredSignalCase& row = GetParam();
  Folder folder;
  folder.write("score.ans", old_bulletin);
  std::optional<ScoreFeed> made;
  try {
    made.emplace(folder);
  } catch (const std::runtime_error& refused) {
    GTEST_SKIP() << refused.what();
  }
  ScoreFeed& feed = *made;
  BackgroundRun run(folder, {row.signal});
  const std::string sheet = example("score.txt");
  std::string fed;

  if (row.moment == Moment::before_the_sheet_opens) {
    ASSERT_TRUE(eventually([&] { return waits_to_open(run.pid()); }))
        << "the program never came to open the score sheet";
  } else {
    ASSERT_TRUE(feed.open_once_read([&] { return run.running(); }));
    fed = first_lines(sheet_lines, 5);
    ASSERT_TRUE(feed.write(fed));
    ASSERT_TRUE(comes_to_wait_on(run, feed))
        << "the program never came to wait for more of the score sheet";
  }
  ASSERT_TRUE(run.signal(row.signal));
  EXPECT_EQ(ignores_signal(run.pid(), row.signal), std::optional<bool>(true));
  if (row.moment == Moment::before_the_sheet_opens) {
    ASSERT_TRUE(feed.open_once_read([&] { return run.running(); }))
        << "the program ended on the signal";
  } else {
    ASSERT_TRUE(comes_to_wait_on(run, feed)) << "the program ended on the signal";
  }
  ASSERT_TRUE(feed.write(sheet.substr(fed.size())));
  feed.close();

  EXPECT_EQ(run.wait_for_exit(), Ending::exited(0));
  EXPECT_BYTES("", run.output());
  EXPECT_BYTES("", run.error_output());
  EXPECT_BYTES(example("score.ans"), folder.read("score.ans").value_or("(none)"));
}

INSTANTIATE_TEST_SUITE_P(
    Signals, IgnoredSignalTest,
    ::testing::Values(
        IgnoredSignalCase{"TermBeforeTheSheetOpens", SIGTERM, Moment::before_the_sheet_opens},
        IgnoredSignalCase{"TermBetweenLines", SIGTERM, Moment::between_lines},
        IgnoredSignalCase{"HangUpBeforeTheSheetOpens", SIGHUP, Moment::before_the_sheet_opens},
        IgnoredSignalCase{"HangUpBetweenLines", SIGHUP, Moment::between_lines}),
    CaseName{});

}  // namespace
}  // namespace vortalix::testing
