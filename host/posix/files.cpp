// File services on POSIX systems.
#include "host/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>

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

// Learns which file the open one is, and whether it is a regular file.
Opened described(Opened opened) {
  if (opened.fault != HostFault::none) return opened;
  struct stat status;
  if (::fstat(opened.file.number, &status) != 0) {
    const HostFault fault = fault_from_errno(errno);
    ::close(opened.file.number);
    return {{}, {}, fault};
  }
  opened.file.kind = S_ISREG(status.st_mode) ? FileKind::regular : FileKind::special;
  opened.identity = {static_cast<std::uint64_t>(status.st_dev),
                     static_cast<std::uint64_t>(status.st_ino)};
  if (S_ISDIR(status.st_mode)) {
    ::close(opened.file.number);
    return {{}, opened.identity, HostFault::refused};
  }
  return opened;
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
    if (!equal_ignoring_case(entry->d_name, name)) continue;
    if (found.matches == CaseMatches::one) {
      found = {CaseMatches::several, {}, HostFault::none};
      break;
    }
    found = {CaseMatches::one, entry->d_name, HostFault::none};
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
  // take no lock and are not held up. A file system without locks is written unlocked.
  if (::flock(opened.file.number, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    ::close(opened.file.number);
    return {{}, opened.identity, HostFault::locked};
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
  // The file is about to be closed, so its open description may keep the flag.
  if (::fcntl(file.number, F_SETFL, O_NONBLOCK) != 0) return {0, fault_from_errno(errno)};
  const ssize_t count = ::write(file.number, bytes, size);
  if (count >= 0) return {static_cast<std::size_t>(count), HostFault::none};
  // No room: giving up is what it is for.
  if (errno == EAGAIN) return {0, HostFault::interrupted};
  return {0, fault_from_errno(errno)};
}

HostFault truncate_file(FileHandle file) {
  int result = 0;
  do {
    result = ::ftruncate(file.number, 0);
  } while (result < 0 && made_again());
  return result < 0 ? fault_of_failure() : HostFault::none;
}

HostFault close_file(FileHandle file) {
  if (::close(file.number) < 0 && errno != EINTR) return fault_from_errno(errno);
  return HostFault::none;
}

}  // namespace vortalix::host
