// File services on POSIX systems.
#include "host/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "host/console.h"
#include "host/posix/errors.h"

namespace vortalix::host {

// The one place where the operating system's errors are sorted into the causes the program
// reports.
HostFault fault_from_errno(int code) {
  switch (code) {
    case ENOENT:
      return HostFault::no_such_file;
    case EEXIST:
      return HostFault::exists;
    case ENOTDIR:
      return HostFault::no_such_path;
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
      return HostFault::not_ready;
    case EMEDIUMTYPE:
      return HostFault::media_error;
    case EIO:
      return HostFault::io_error;
    default:
      return HostFault::other;
  }
}

namespace {

// Whether a call that the system interrupted is to be made again: not once the program has
// been asked to terminate, which is what a wait for a slow file (a FIFO) is given up for.
bool call_again() {
  return errno == EINTR && termination_requested() == 0;
}

HostFault fault_of_failed_call() {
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
  do {
    file = ::open(name, flags | O_CLOEXEC, 0666);
  } while (file < 0 && call_again());
  if (file >= 0) return {file, HostFault::none};
  if (errno == ENOENT) return {-1, fault_of_missing_name()};
  return {-1, fault_of_failed_call()};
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
  // A write past the file-size limit must come back as a full disk, not stop the program.
  (void)std::signal(SIGXFSZ, SIG_IGN);
}

CaseVariants find_case_variants(const char* name) {
  DIR* folder = ::opendir(".");
  if (folder == nullptr) return {CaseMatches::none, {}, fault_from_errno(errno)};
  CaseVariants found{CaseMatches::none, {}, HostFault::none};
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(folder);
    if (entry == nullptr) {
      if (errno != 0) found = {CaseMatches::none, {}, fault_from_errno(errno)};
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
  Opened opened = open_with(name, O_RDONLY);
  if (opened.fault != HostFault::none) return opened;
  struct stat status;
  if (::fstat(opened.handle, &status) == 0 && S_ISDIR(status.st_mode)) {
    ::close(opened.handle);
    return {-1, HostFault::refused};
  }
  return opened;
}

Opened open_for_writing(const char* name) {
  Opened opened = open_with(name, O_WRONLY);
  if (opened.fault != HostFault::none) return opened;
  // One writer at a time: a second run would splice its lines into the first one's. Readers
  // take no lock and are not held up. A file system without locks is written unlocked.
  if (::flock(opened.handle, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    ::close(opened.handle);
    return {-1, HostFault::locked};
  }
  return opened;
}

Opened create_file(const char* name) {
  return open_with(name, O_WRONLY | O_CREAT | O_EXCL);
}

Transferred read_block(FileHandle file, char* bytes, std::size_t size) {
  for (;;) {
    const ssize_t count = ::read(file, bytes, size);
    if (count >= 0) return {static_cast<std::size_t>(count), HostFault::none};
    if (!call_again()) return {0, fault_of_failed_call()};
  }
}

Transferred write_block(FileHandle file, const char* bytes, std::size_t size) {
  std::size_t taken = 0;
  while (taken < size) {
    const ssize_t count = ::write(file, bytes + taken, size - taken);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return {taken, fault_from_errno(errno)};
    if (count == 0) break;
    taken += static_cast<std::size_t>(count);
  }
  return {taken, HostFault::none};
}

HostFault truncate_file(FileHandle file) {
  int result = 0;
  do {
    result = ::ftruncate(file, 0);
  } while (result < 0 && errno == EINTR);
  return result < 0 ? fault_from_errno(errno) : HostFault::none;
}

HostFault close_file(FileHandle file) {
  // Linux releases the handle even when close is interrupted, so it is never retried.
  if (::close(file) < 0 && errno != EINTR) return fault_from_errno(errno);
  return HostFault::none;
}

}  // namespace vortalix::host
