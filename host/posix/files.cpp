// File services on POSIX systems.
#include "host/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstring>

#include "host/posix/errors.h"
#include "host/posix/signals.h"

namespace vortalix::host {

// The one place where the operating system's errors are sorted into the causes the program
// reports. Errors of network storage are failures of the device, as their words say.
HostFault fault_from_errno(int code) {
  switch (code) {
    case ENOENT:
      return HostFault::no_such_file;
    case ENOTDIR:
      return HostFault::no_such_path;
    case ELOOP:
    case ENAMETOOLONG:
      return HostFault::unusable_name;
    case EAGAIN:
    case EBUSY:
    case ETXTBSY:
      return HostFault::locked;
    case EACCES:
    case EPERM:
    case EISDIR:
      return HostFault::refused;
    case EROFS:
      return HostFault::read_only_medium;
    case EMFILE:
    case ENFILE:
      return HostFault::no_handles;
    case ENOMEM:
      return HostFault::no_memory;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return HostFault::no_space;
    case ENXIO:
    case ENODEV:
      return HostFault::device_gone;
    case ENOMEDIUM:
    case ETIMEDOUT:
    case EHOSTDOWN:
    case EHOSTUNREACH:
    case ENETDOWN:
    case ENETUNREACH:
    case ENOLINK:
    case ECOMM:
      return HostFault::not_ready;
    case EMEDIUMTYPE:
      return HostFault::media_error;
    case EIO:
    case ESTALE:
    case EREMOTEIO:
      return HostFault::io_error;
    default:
      return HostFault::other;
  }
}

namespace {

using posix::anything_noted;

// Whether a system call that failed is to be made again: a signal interrupted it, and no
// termination is noted. The rule of host/files.h for every call but the close.
bool made_again() {
  return errno == EINTR && !anything_noted();
}

// The cause of a system call's failure that is not made again: an interruption is then a
// termination, which the call gives up for.
HostFault fault_of_failure() {
  return errno == EINTR ? HostFault::interrupted : fault_from_errno(errno);
}

// A name missing from a current folder that has itself been removed: the folder is what is
// missing. A removed folder has no links left.
HostFault fault_of_missing_name() {
  struct stat folder;
  if (::stat(".", &folder) == 0 && folder.st_nlink == 0) return HostFault::no_such_path;
  return HostFault::no_such_file;
}

Opened open_with(const char* name, int flags) {
  int file = -1;
  {
    // An open of a FIFO waits for its other end and cannot be made to wait for a signal too.
    const posix::EndingOnTheSpot ending_on_the_spot;
    if (anything_noted()) return {{}, {}, HostFault::interrupted};
    do {
      file = ::open(name, flags | O_CLOEXEC, 0666);
    } while (file < 0 && made_again());
  }
  if (file >= 0) return {{file, FileKind::regular}, {}, HostFault::none};
  if (errno == ENOENT) return {{}, {}, fault_of_missing_name()};
  return {{}, {}, fault_of_failure()};
}

FileIdentity identity_of(const struct stat& status) {
  return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

// fstat and lstat by the rule for calls that do not wait.
int status_of(int file, struct stat& status) {
  int result = 0;
  do {
    result = ::fstat(file, &status);
  } while (result != 0 && made_again());
  return result;
}

int status_of_name(const char* name, struct stat& status) {
  int result = 0;
  do {
    result = ::lstat(name, &status);
  } while (result != 0 && made_again());
  return result;
}

// Learns which file the open one is, and whether it is a regular file.
Opened described(Opened opened) {
  if (opened.fault != HostFault::none) return opened;
  struct stat status;
  if (status_of(opened.file.number, status) != 0) {
    const HostFault fault = fault_of_failure();
    ::close(opened.file.number);
    return {{}, {}, fault};
  }
  opened.file.kind = S_ISREG(status.st_mode) ? FileKind::regular : FileKind::special;
  opened.identity = identity_of(status);
  if (S_ISDIR(status.st_mode)) {
    ::close(opened.file.number);
    return {{}, opened.identity, HostFault::refused};
  }
  return opened;
}

// Holds the open file against every other run, without waiting: locked when another holds it.
// A file system that has no locks, or refuses them, leaves the file unlocked, which is no reason
// to give up the run.
HostFault hold(int file) {
  int result = 0;
  do {
    result = ::flock(file, LOCK_EX | LOCK_NB);
  } while (result != 0 && made_again());
  if (result == 0) return HostFault::none;
  if (errno == EWOULDBLOCK) return HostFault::locked;
  if (errno == EINTR) return HostFault::interrupted;
  return HostFault::none;
}

// The folder a path lies in, slash and all; empty for the current folder.
std::string folder_part(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Whether the folder that a missing name would be made in is there.
HostFault folder_of_missing(const std::string& path) {
  const std::string folder = folder_part(path);
  if (folder.empty())
    return fault_of_missing_name() == HostFault::no_such_file ? HostFault::none
                                                              : HostFault::no_such_path;
  struct stat status;
  int result = 0;
  do {
    result = ::stat(folder.c_str(), &status);
  } while (result != 0 && made_again());
  if (result != 0) {
    return errno == ENOENT || errno == ENOTDIR ? HostFault::no_such_path : fault_of_failure();
  }
  return S_ISDIR(status.st_mode) ? HostFault::none : HostFault::no_such_path;
}

// Unlinks the name, made again whatever is noted: removing it is part of ending in good order.
HostFault unlink_name(const char* path) {
  int result = 0;
  do {
    result = ::unlink(path);
  } while (result != 0 && errno == EINTR);
  return result != 0 ? fault_from_errno(errno) : HostFault::none;
}

// Closes by the rule for closes: done, even when interrupted.
HostFault closed(int file) {
  if (::close(file) < 0 && errno != EINTR) return fault_from_errno(errno);
  return HostFault::none;
}

char folded(char letter) {
  return letter >= 'A' && letter <= 'Z' ? static_cast<char>(letter - 'A' + 'a') : letter;
}

bool equal_ignoring_case(const char* left, const char* right) {
  for (; *left != 0 && *right != 0; ++left, ++right) {
    if (folded(*left) != folded(*right)) return false;
  }
  return *left == *right;
}

}  // namespace

void prepare_file_services() {
  // A write past the file-size limit must come back as a full disk, and one to a pipe or FIFO
  // without a reader as a failure, not stop the program.
  posix::ignore_for_the_run(SIGXFSZ);
  posix::ignore_for_the_run(SIGPIPE);
}

CaseVariants find_case_variants(const char* name) {
  DIR* folder = nullptr;
  do {
    folder = ::opendir(".");
  } while (folder == nullptr && made_again());
  if (folder == nullptr) return {CaseMatches::none, {}, fault_of_failure()};
  CaseVariants found{CaseMatches::none, {}, HostFault::none};
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(folder);
    if (entry == nullptr && errno != 0 && made_again()) continue;
    if (entry == nullptr) {
      if (errno != 0) found = {CaseMatches::none, {}, fault_of_failure()};
      break;
    }
    // The exact name wins over every variant, also as a link that leads nowhere.
    if (std::strcmp(entry->d_name, name) == 0) {
      found = {CaseMatches::one, name, HostFault::none};
      break;
    }
    if (!equal_ignoring_case(entry->d_name, name)) continue;
    found = found.matches == CaseMatches::none
                ? CaseVariants{CaseMatches::one, entry->d_name, HostFault::none}
                : CaseVariants{CaseMatches::several, {}, HostFault::none};
  }
  ::closedir(folder);
  return found;
}

Opened open_for_reading(const char* name) {
  return described(open_with(name, O_RDONLY));
}

Opened open_for_writing(const char* name) {
  const Opened opened = described(open_with(name, O_WRONLY));
  if (opened.fault != HostFault::none || opened.file.kind != FileKind::regular) return opened;
  // One writer at a time: a second run would splice its lines into the first one's. Readers
  // take no lock and are not held up.
  if (const HostFault fault = hold(opened.file.number); fault != HostFault::none) {
    ::close(opened.file.number);
    return {{}, opened.identity, fault};
  }
  return opened;
}

Opened create_file(const char* name) {
  return open_with(name, O_WRONLY | O_CREAT);
}

Transferred read_block(FileHandle file, char* bytes, std::size_t size) {
  for (;;) {
    if (file.kind == FileKind::special && !posix::wait_until_ready(file.number, POLLIN)) {
      return {0, HostFault::interrupted};
    }
    const ssize_t count = ::read(file.number, bytes, size);
    if (count >= 0) return {static_cast<std::size_t>(count), HostFault::none};
    if (!made_again()) return {0, fault_of_failure()};
  }
}

Transferred write_block(FileHandle file, const char* bytes, std::size_t size) {
  std::size_t taken = 0;
  while (taken < size) {
    if (file.kind == FileKind::special && !posix::wait_until_ready(file.number, POLLOUT)) {
      return {taken, HostFault::interrupted};
    }
    const ssize_t count = ::write(file.number, bytes + taken, size - taken);
    if (count < 0 && made_again()) continue;
    if (count < 0) return {taken, fault_of_failure()};
    if (count == 0) break;
    taken += static_cast<std::size_t>(count);
  }
  return {taken, HostFault::none};
}

Transferred write_without_waiting(FileHandle file, const char* bytes, std::size_t size) {
  // A pipe takes a write of up to PIPE_BUF bytes whole or not at all; a longer one is made only
  // when the pipe has room for all of it, reckoned in whole pages, as the pipe fills them.
  if (size > PIPE_BUF) {
    const int capacity = ::fcntl(file.number, F_GETPIPE_SZ);
    int queued = 0;
    if (capacity > 0 && ::ioctl(file.number, FIONREAD, &queued) == 0) {
      const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
      const std::size_t used = (static_cast<std::size_t>(queued) / page + 1) * page;
      const auto total = static_cast<std::size_t>(capacity);
      if (used >= total || total - used < size) return {0, HostFault::interrupted};
    }
  }
  // The file is about to be closed, so its open description may keep the flag.
  if (::fcntl(file.number, F_SETFL, O_NONBLOCK) != 0) return {0, fault_from_errno(errno)};
  const ssize_t count = ::write(file.number, bytes, size);
  if (count >= 0) return {static_cast<std::size_t>(count), HostFault::none};
  // No room: giving up is what it is for.
  if (errno == EAGAIN) return {0, HostFault::interrupted};
  return {0, fault_from_errno(errno)};
}

HostFault truncate_file(FileHandle file, std::size_t length) {
  int result = 0;
  do {
    result = ::ftruncate(file.number, static_cast<off_t>(length));
  } while (result < 0 && made_again());
  return result < 0 ? fault_of_failure() : HostFault::none;
}

HostFault close_file(FileHandle file) {
  return closed(file.number);
}

Place place_of(const char* name) {
  std::string path = name;
  // As many links as the system follows before it calls the name a loop.
  constexpr int most_links = 40;
  for (int links = 0;; ++links) {
    struct stat status;
    if (status_of_name(path.c_str(), status) != 0) {
      if (errno == ENOENT) {
        const HostFault fault = folder_of_missing(path);
        return {fault == HostFault::none ? path : std::string(), {}, fault};
      }
      return {{}, {}, fault_of_failure()};
    }
    if (!S_ISLNK(status.st_mode)) return {path, identity_of(status), HostFault::none};
    if (links == most_links) return {{}, {}, HostFault::unusable_name};
    char target[PATH_MAX];
    ssize_t length = 0;
    do {
      length = ::readlink(path.c_str(), target, sizeof target);
    } while (length < 0 && made_again());
    if (length < 0) return {{}, {}, fault_of_failure()};
    if (static_cast<std::size_t>(length) == sizeof target)
      return {{}, {}, HostFault::unusable_name};
    const std::string_view leads_to(target, static_cast<std::size_t>(length));
    path = leads_to.starts_with('/') ? std::string(leads_to) : folder_part(path).append(leads_to);
  }
}

Standing standing_of(FileHandle file) {
  if (file.kind != FileKind::regular) return {false, 0, 0, 0, HostFault::none};
  struct stat status;
  if (status_of(file.number, status) != 0) return {false, 0, 0, 0, fault_of_failure()};
  Standing standing{status.st_nlink == 1, status.st_uid, status.st_gid,
                    static_cast<std::uint32_t>(status.st_mode & 07777), HostFault::none};
  if (standing.replaceable) {
    // An access list or any other extended attribute would not pass to a new file. One that
    // cannot be listed is taken to be there.
    ssize_t names = 0;
    do {
      names = ::flistxattr(file.number, nullptr, 0);
    } while (names < 0 && made_again());
    if (names < 0 && errno == EINTR) return {false, 0, 0, 0, HostFault::interrupted};
    standing.replaceable = names == 0 || (names < 0 && errno == ENOTSUP);
  }
  return standing;
}

Opened open_replacement(const char* path) {
  // Not waiting: a FIFO under the name would otherwise hold the run until it had a reader.
  int file = -1;
  do {
    file = ::open(path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  } while (file < 0 && made_again());
  if (file < 0) {
    // A link, a folder or a FIFO without a reader under the name: it is not the run's to use.
    if (errno == ELOOP || errno == EISDIR || errno == ENXIO) {
      return {{}, {}, HostFault::unusable_name};
    }
    return {{}, {}, fault_of_failure()};
  }
  const auto given_up = [file](HostFault fault) {
    ::close(file);
    return Opened{{}, {}, fault};
  };
  if (const HostFault fault = hold(file); fault != HostFault::none) return given_up(fault);
  struct stat status;
  if (status_of(file, status) != 0) return given_up(fault_of_failure());
  if (!S_ISREG(status.st_mode)) return given_up(HostFault::unusable_name);
  // A run that held it before may have removed it or put another file under the name since this
  // one opened it: that run is still at work.
  struct stat named;
  if (status_of_name(path, named) != 0) {
    return given_up(errno == ENOENT ? HostFault::locked : fault_of_failure());
  }
  if (identity_of(named) != identity_of(status)) return given_up(HostFault::locked);
  // A leftover of a run that was killed or lost its power: only now, held, is it emptied.
  if (status.st_size > 0) {
    if (const HostFault fault = truncate_file({file, FileKind::regular}, 0);
        fault != HostFault::none) {
      return given_up(fault);
    }
  }
  return {{file, FileKind::regular}, identity_of(status), HostFault::none};
}

HostFault give_standing(FileHandle replacement, const Standing* old) {
  int result = 0;
  if (old != nullptr) {
    // Changing the owner is the administrator's alone, and the group to one of the user's own.
    do {
      result = ::fchown(replacement.number, old->owner, old->group);
    } while (result != 0 && made_again());
    if (result != 0) return fault_of_failure();
  }
  mode_t mode = 0;
  if (old != nullptr) {
    mode = static_cast<mode_t>(old->mode);
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  do {
    result = ::fchmod(replacement.number, mode);
  } while (result != 0 && made_again());
  return result != 0 ? fault_of_failure() : HostFault::none;
}

HostFault flush_file(FileHandle file) {
  int result = 0;
  do {
    result = ::fsync(file.number);
  } while (result != 0 && made_again());
  // A file system that cannot flush has nothing held back to flush.
  if (result != 0 && errno != EINVAL) return fault_of_failure();
  return HostFault::none;
}

HostFault put_in_place(FileHandle replacement, const char* from, FileHandle old, const char* to) {
  int result = 0;
  do {
    result = ::rename(from, to);
  } while (result != 0 && made_again());
  HostFault fault = HostFault::none;
  if (result != 0) {
    fault = fault_of_failure();
    (void)unlink_name(from);
  }
  // The handles are given up only now, so that no other run could take the replacement before.
  if (const HostFault close_fault = closed(replacement.number); fault == HostFault::none) {
    fault = close_fault;
  }
  if (old.number >= 0) {
    if (const HostFault close_fault = closed(old.number); fault == HostFault::none) {
      fault = close_fault;
    }
  }
  return fault;
}

HostFault discard_replacement(FileHandle replacement, const char* path) {
  // Removed while it is still held, so that no other run can have taken it meanwhile.
  const HostFault fault = unlink_name(path);
  (void)closed(replacement.number);
  return fault;
}

}  // namespace vortalix::host
