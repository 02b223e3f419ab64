/*
 * Runs the built program as a child process and collects what it wrote and how it ended. Both ways
 * of starting it build the CommandLine first, then fork, and the child goes straight into
 * exec_program, which ends in an exec or an exit. run_program empties both pipes before it waits
 * for the child; start_program returns at once and leaves the waiting to exit_status_of. A Folder
 * serves as the working directory and must outlive the run, since its destructor deletes the tree.
 */
#include "support/program.h"

#include <elf.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "textio/line_writer.h"

namespace vortalix::testing {
namespace {

// Used as both the user and the group number when a run gives up root.
constexpr uid_t nobody = 65534;

// A file that cannot be opened gives an empty string, just as an empty file does, so a caller that
// must tell them apart checks first.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Reads both pipes to their end without letting either fill up.
void drain(int output, int errors, Outcome& outcome) {
  pollfd fds[2] = {{output, POLLIN, 0}, {errors, POLLIN, 0}};
  std::string* sinks[2] = {&outcome.output, &outcome.errors};
  int open = 2;
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) continue;
    for (int i = 0; i < 2; ++i) {
      // A hang-up sets revents although only POLLIN was asked for; the read below then returns 0
      // and ends that pipe.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t count = ::read(fds[i].fd, buffer, sizeof buffer);
      if (count <= 0) {
        ::close(fds[i].fd);
        // poll passes over a negative descriptor, so the finished pipe no longer wakes the loop
        // while the other is still open.
        fds[i].fd = -1;
        --open;
      } else {
        sinks[i]->append(buffer, static_cast<std::size_t>(count));
      }
    }
  }
}

}  // namespace

Folder::Folder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "vortalix-XXXXXX").string();
  // mkdtemp writes the unique name over the X's in place, so pattern holds the real path only
  // after the call.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  // Open to everyone, so that a test can run the program as an unprivileged user here.
  ::chmod(path_.c_str(), 0777);
}

Folder::~Folder() {
  // The overload with an error code does not throw for a file system error, which would end the
  // test program if it left a destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string Folder::path_of(std::string_view name) const {
  return path_ + "/" + std::string(name);
}

void Folder::write(std::string_view name, std::string_view bytes) const {
  std::ofstream out(path_of(name), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path_of(name));
}

std::optional<std::string> Folder::read(std::string_view name) const {
  const std::string path = path_of(name);
  // Follows links, and turns away folders and FIFOs too; opening a FIFO here could block until a
  // writer came.
  if (!std::filesystem::is_regular_file(path)) return std::nullopt;
  return slurp(path);
}

CommandLine::CommandLine(const std::vector<std::string>& arguments) : CommandLine({}, arguments) {}

CommandLine::CommandLine(const std::vector<std::string>& run_under,
                         const std::vector<std::string>& arguments)
    : words_(run_under), searched_(!run_under.empty()) {
  words_.emplace_back(program_path);
  words_.insert(words_.end(), arguments.begin(), arguments.end());
  // Pointers are taken only once words_ is complete: a later insertion could move the strings and
  // leave the earlier pointers dangling.
  for (std::string& word : words_) pointers_.push_back(word.data());
  pointers_.push_back(nullptr);
}

void exec_program(const ChildStreams& streams, const char* folder, const CommandLine& command,
                  const std::function<void()>& last_steps) {
  // First out of the way above the standard streams, so that no stream is overwritten by
  // another before it is moved, and none keeps a close-on-exec flag by already being in place.
  const int moved[3] = {::fcntl(streams.input, F_DUPFD_CLOEXEC, 3),
                        ::fcntl(streams.output, F_DUPFD_CLOEXEC, 3),
                        ::fcntl(streams.errors, F_DUPFD_CLOEXEC, 3)};
  // Each copy is numbered 3 or higher, so dup2 makes a real duplicate without the close-on-exec
  // flag, and the copies themselves close at the exec. A stream that could not be copied ends the
  // child with 126.
  for (int stream = 0; stream < 3; ++stream) {
    if (moved[stream] < 0 || ::dup2(moved[stream], stream) != stream) ::_exit(126);
  }
  // The signal mask survives both fork and exec, so a signal blocked in the test's thread would
  // stay blocked in the program.
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  if (::chdir(folder) != 0) ::_exit(126);
  // Runs after the streams and the folder are in place, so it can close a stream or give up rights
  // without spoiling the steps above.
  if (last_steps) last_steps();
  if (command.searched()) {
    ::execvp(command.argv()[0], command.argv());
  } else {
    ::execv(program_path, command.argv());
  }
  ::_exit(127);
}

std::vector<std::string> new_files_in(const std::string& folder) {
  // What the rule puts before and after a bulletin's entry, found around a mark.
  const std::string marked(new_file_name_for("\x01").view());
  const std::string before = marked.substr(0, marked.find('\x01'));
  const std::string after = marked.substr(marked.find('\x01') + 1);
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    // The name must be longer than both parts together, so that they cannot overlap and something
    // stands between them. With "ab" before and "bc" after, "abc" would pass both tests below, but
    // 3 is not more than 4.
    if (name.size() > before.size() + after.size() && name.starts_with(before) &&
        name.ends_with(after)) {
      found.push_back(entry.path().string());
    }
  }
  return found;
}

// The caller keeps its own output descriptor open; the child works on duplicates.
pid_t start_program(const Folder& folder, const CommandLine& command, int output) {
  const int input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (input < 0) throw std::runtime_error("cannot open /dev/null");
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) exec_program({input, output, output}, folder.path().c_str(), command);
  ::close(input);
  return child;
}

int exit_status_of(pid_t program) {
  int status = 0;
  while (::waitpid(program, &status, 0) < 0) {
    // A wait cut short by a signal is tried again; any other failure, such as a child already
    // waited for, gives -2, distinct from -1 for death by signal.
    if (errno != EINTR) return -2;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool program_is_dynamically_linked() {
  std::ifstream file(program_path, std::ios::binary);
  Elf64_Ehdr header{};
  if (!file.read(reinterpret_cast<char*>(&header), sizeof header)) return false;
  for (int i = 0; i < header.e_phnum; ++i) {
    Elf64_Phdr segment{};
    // The step between entries comes from the header, not from sizeof. With a table at 64 and
    // entries of 56 bytes, entry 2 is read at 64 + 2 * 56 = 176.
    file.seekg(static_cast<std::streamoff>(header.e_phoff + i * std::uint64_t{header.e_phentsize}));
    if (!file.read(reinterpret_cast<char*>(&segment), sizeof segment)) return false;
    // This segment names the loader, so finding one settles the answer. A file that cannot be read
    // counts as not dynamically linked.
    if (segment.p_type == PT_INTERP) return true;
  }
  return false;
}

std::optional<std::string> strace_unusable() {
  // Traces a trivial command instead of just looking for strace, so a refused ptrace shows up as
  // well.
  if (std::system("strace -o /dev/null true >/dev/null 2>&1") != 0) {
    return "strace is missing, or ptrace is refused here";
  }
  return std::nullopt;
}

std::vector<std::string> under_strace(const std::vector<std::string>& options,
                                      const std::string& log) {
  // env comes first because the exec runs without a shell, which would otherwise handle the
  // assignment. The options go last, directly before the program path that CommandLine adds.
  std::vector<std::string> command = {"env", "ASAN_OPTIONS=detect_leaks=0", "strace", "-qq", "-o",
                                      log};
  command.insert(command.end(), options.begin(), options.end());
  return command;
}

Outcome run_program(const Folder& folder, const RunOptions& options) {
  int output[2];
  int errors[2];
  if (::pipe2(output, O_CLOEXEC) != 0 || ::pipe2(errors, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  const int null_device = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (null_device < 0) throw std::runtime_error("cannot open /dev/null");
  if (options.output_reader_gone) {
    // Gone before the program starts, so that its first write already finds no reader.
    ::close(output[0]);
    // Puts a valid descriptor back for drain, which reads end of file from it at once.
    output[0] = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  }
  const CommandLine command(options.run_under, options.arguments);
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    exec_program({null_device, output[1], errors[1]}, folder.path().c_str(), command, [&] {
      if (options.file_size_limit) {
        const rlimit limit{*options.file_size_limit, *options.file_size_limit};
        ::setrlimit(RLIMIT_FSIZE, &limit);
      }
      if (options.in_child) options.in_child();
      // Comes after in_child, which therefore still has the rights of the user running the tests.
      // The groups go before the user, because once setuid has succeeded the process may no longer
      // change them.
      if (options.unprivileged && ::geteuid() == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0) {
          ::_exit(125);
        }
      }
    });
  }
  ::close(null_device);
  ::close(output[1]);
  ::close(errors[1]);
  Outcome outcome{};
  // Works only because the parent's write ends are closed by now; otherwise the pipes would never
  // reach their end. Waiting for the child first could hang, as a program that fills a pipe blocks
  // until someone reads. drain also closes both read ends.
  drain(output[0], errors[0], outcome);
  int status = 0;
  ::waitpid(child, &status, 0);
  outcome.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return outcome;
}

}  // namespace vortalix::testing
