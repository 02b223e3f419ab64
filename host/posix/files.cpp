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
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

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
    case ENOLCK:
      return HostFault::no_locks;
    case EEXIST:
      return HostFault::exists;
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

// Whether a call's result is its failure: -1 for every call made here.
template <typename Result>
bool failed(Result result) {
  return result < 0;
}

// The one rule for interrupted calls (see host/files.h): the call is made again when a signal
// interrupted it and no termination is noted. Every call but a close goes through here.
template <typename Call>
auto made_again_on_interruption(Call call) {
  for (;;) {
    const auto result = call();
    if (!failed(result) || errno != EINTR || anything_noted()) return result;
  }
}

// Removing the run's own new file is made again whatever is noted.
template <typename Call>
auto made_again_whatever_noted(Call call) {
  for (;;) {
    const auto result = call();
    if (!failed(result) || errno != EINTR) return result;
  }
}

// The cause of a call's failure once it is not made again: an interruption is then a
// termination, which the call gives up for.
HostFault fault_of_failure() {
  return errno == EINTR ? HostFault::interrupted : fault_from_errno(errno);
}

// Closes by the rule for closes: done, even when interrupted.
HostFault closed(int file) {
  if (::close(file) < 0 && errno != EINTR) return fault_from_errno(errno);
  return HostFault::none;
}

// Closes a file given up on the way, and returns the fault it was given up for.
HostFault given_up(int file, HostFault fault) {
  (void)::close(file);
  return fault;
}

FileIdentity identity_of(const struct stat& status) {
  return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

// A name missing from a current folder that has itself been removed: the folder is what is
// missing. A removed folder has no links left.
HostFault fault_of_missing_name() {
  struct stat folder;
  if (made_again_on_interruption([&] { return ::stat(".", &folder); }) == 0 &&
      folder.st_nlink == 0) {
    return HostFault::no_such_path;
  }
  return HostFault::no_such_file;
}

Opened open_with(const char* name, int flags) {
  int file = -1;
  {
    // An open of a FIFO waits for its other end and cannot be made to wait for a signal too.
    const posix::EndingOnTheSpot ending_on_the_spot;
    if (anything_noted()) return {{}, {}, HostFault::interrupted};
    file = made_again_on_interruption([&] { return ::open(name, flags | O_CLOEXEC, 0666); });
  }
  if (file >= 0) return {{file, FileKind::regular}, {}, HostFault::none};
  if (errno == ENOENT) return {{}, {}, fault_of_missing_name()};
  return {{}, {}, fault_of_failure()};
}

int status_of(int file, struct stat& status) {
  return made_again_on_interruption([&] { return ::fstat(file, &status); });
}

// The status of a name in a folder, the name itself when it is a link.
int status_in(int folder, const char* name, struct stat& status) {
  return made_again_on_interruption(
      [&] { return ::fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW); });
}

// Learns which file the open one is, and whether it is a regular file.
Opened described(Opened opened) {
  if (opened.fault != HostFault::none) return opened;
  struct stat status;
  if (status_of(opened.file.number, status) != 0) {
    return {{}, {}, given_up(opened.file.number, fault_of_failure())};
  }
  opened.file.kind = S_ISREG(status.st_mode) ? FileKind::regular : FileKind::special;
  opened.identity = identity_of(status);
  if (S_ISDIR(status.st_mode)) {
    return {{}, opened.identity, given_up(opened.file.number, HostFault::refused)};
  }
  return opened;
}

// Holds the open file against every other run, without waiting: locked when another holds it,
// no_locks when the file system keeps none, or refuses them.
HostFault hold(int file) {
  if (made_again_on_interruption([&] { return ::flock(file, LOCK_EX | LOCK_NB); }) == 0) {
    return HostFault::none;
  }
  if (errno == EWOULDBLOCK) return HostFault::locked;
  if (errno == EINTR) return HostFault::interrupted;
  return HostFault::no_locks;
}

// Whether the entry of the folder is the file (with the identity unknown: whether nothing is
// there); replaced when not.
HostFault still_there(int folder, const char* entry, const FileIdentity& file) {
  struct stat status;
  if (status_in(folder, entry, status) != 0) {
    if (errno == ENOENT) return file.known() ? HostFault::replaced : HostFault::none;
    return fault_of_failure();
  }
  return identity_of(status) == file ? HostFault::none : HostFault::replaced;
}

// The folder a path lies in, slash and all; empty for the current folder.
std::string folder_part(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Removes the run's own new file, where its name still leads to it.
HostFault remove_own(int folder, const char* name, const FileIdentity& file) {
  struct stat status;
  if (made_again_whatever_noted(
          [&] { return ::fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW); }) != 0) {
    return errno == ENOENT ? HostFault::none : fault_from_errno(errno);
  }
  if (identity_of(status) != file) return HostFault::none;
  if (made_again_whatever_noted([&] { return ::unlinkat(folder, name, 0); }) != 0) {
    return fault_from_errno(errno);
  }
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
  if (made_again_on_interruption([&] {
        folder = ::opendir(".");
        return folder == nullptr ? -1 : 0;
      }) != 0) {
    return {CaseMatches::none, {}, fault_of_failure()};
  }
  CaseVariants found{CaseMatches::none, {}, HostFault::none};
  for (;;) {
    const dirent* entry = nullptr;
    // The end of the folder is a null entry without an error.
    if (made_again_on_interruption([&] {
          errno = 0;
          entry = ::readdir(folder);
          return entry == nullptr && errno != 0 ? -1 : 0;
        }) != 0) {
      found = {CaseMatches::none, {}, fault_of_failure()};
      break;
    }
    if (entry == nullptr) break;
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
  Opened opened = described(open_with(name, O_WRONLY));
  if (opened.fault != HostFault::none || opened.file.kind != FileKind::regular) return opened;
  // One writer at a time: a second run would splice its lines into the first one's. Readers
  // take no lock and are not held up. A file system without locks is no reason to give up.
  const HostFault fault = hold(opened.file.number);
  if (fault == HostFault::no_locks) return opened;
  if (fault != HostFault::none) return {{}, opened.identity, given_up(opened.file.number, fault)};
  opened.held = true;
  // A run that held the file before this one may have put a new bulletin in its place and let
  // it go: the file held here is then one that no name leads to.
  struct stat named;
  if (made_again_on_interruption([&] { return ::stat(name, &named); }) != 0) {
    return {
        {},
        opened.identity,
        given_up(opened.file.number, errno == ENOENT ? HostFault::replaced : fault_of_failure())};
  }
  if (identity_of(named) != opened.identity) {
    return {{}, opened.identity, given_up(opened.file.number, HostFault::replaced)};
  }
  return opened;
}

Opened create_file(const char* name) {
  return open_with(name, O_WRONLY | O_CREAT);
}

Transferred read_block(FileHandle file, char* bytes, std::size_t size) {
  const ssize_t count = made_again_on_interruption([&]() -> ssize_t {
    // A wait given up is an interruption with a termination noted.
    if (file.kind == FileKind::special && !posix::wait_until_ready(file.number, POLLIN)) {
      errno = EINTR;
      return -1;
    }
    return ::read(file.number, bytes, size);
  });
  if (count < 0) return {0, fault_of_failure()};
  return {static_cast<std::size_t>(count), HostFault::none};
}

Transferred write_block(FileHandle file, const char* bytes, std::size_t size) {
  std::size_t taken = 0;
  while (taken < size) {
    const ssize_t count = made_again_on_interruption([&]() -> ssize_t {
      if (file.kind == FileKind::special && !posix::wait_until_ready(file.number, POLLOUT)) {
        errno = EINTR;
        return -1;
      }
      return ::write(file.number, bytes + taken, size - taken);
    });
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
    const int capacity =
        made_again_on_interruption([&] { return ::fcntl(file.number, F_GETPIPE_SZ); });
    int queued = 0;
    if (capacity > 0 &&
        made_again_on_interruption([&] { return ::ioctl(file.number, FIONREAD, &queued); }) == 0) {
      const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
      const std::size_t used = (static_cast<std::size_t>(queued) / page + 1) * page;
      const auto total = static_cast<std::size_t>(capacity);
      if (used >= total || total - used < size) return {0, HostFault::would_wait};
    }
  }
  // The file is about to be closed, so its open description may keep the flag.
  if (made_again_on_interruption([&] { return ::fcntl(file.number, F_SETFL, O_NONBLOCK); }) != 0) {
    return {0, fault_of_failure()};
  }
  const ssize_t count =
      made_again_on_interruption([&] { return ::write(file.number, bytes, size); });
  if (count >= 0) return {static_cast<std::size_t>(count), HostFault::none};
  // No room: giving up is what it is for.
  if (errno == EAGAIN) return {0, HostFault::would_wait};
  return {0, fault_of_failure()};
}

HostFault truncate_file(FileHandle file, std::size_t length) {
  if (made_again_on_interruption(
          [&] { return ::ftruncate(file.number, static_cast<off_t>(length)); }) != 0) {
    return fault_of_failure();
  }
  return HostFault::none;
}

HostFault close_file(FileHandle file) {
  return closed(file.number);
}

Place hold_place(const char* name, const FileIdentity& held) {
  std::string path = name;
  // As many links as the system follows before it calls the name a loop.
  constexpr int most_links = 40;
  for (int links = 0;; ++links) {
    struct stat status;
    if (made_again_on_interruption([&] { return ::lstat(path.c_str(), &status); }) != 0) {
      if (errno == ENOENT) break;
      return {{}, {}, held, false, fault_of_failure()};
    }
    if (!S_ISLNK(status.st_mode)) break;
    if (links == most_links) return {{}, {}, held, false, HostFault::unusable_name};
    char target[PATH_MAX];
    const ssize_t length =
        made_again_on_interruption([&] { return ::readlink(path.c_str(), target, sizeof target); });
    if (length < 0) return {{}, {}, held, false, fault_of_failure()};
    if (static_cast<std::size_t>(length) == sizeof target) {
      return {{}, {}, held, false, HostFault::unusable_name};
    }
    const std::string_view leads_to(target, static_cast<std::size_t>(length));
    path = leads_to.starts_with('/') ? std::string(leads_to) : folder_part(path).append(leads_to);
  }
  // The entry is the last part of the path; the folder, what comes before it, slash and all.
  const std::size_t slash = path.rfind('/');
  Place place{{}, EntryName(std::string_view(path).substr(slash + 1)), held, true, HostFault::none};
  path.resize(slash + 1);
  const int folder = made_again_on_interruption([&] {
    return ::open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  });
  if (folder < 0) {
    place.fault =
        errno == ENOENT || errno == ENOTDIR ? HostFault::no_such_path : fault_of_failure();
    return place;
  }
  // The folder opened is the one the name led to only if the file held is there; from here on
  // nobody can change which folder the run works in.
  place.fault = still_there(folder, place.entry.c_str(), held);
  if (place.fault != HostFault::none) {
    (void)closed(folder);
    return place;
  }
  place.folder = {folder, FileKind::special};
  return place;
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
    const ssize_t names =
        made_again_on_interruption([&] { return ::flistxattr(file.number, nullptr, 0); });
    if (names < 0 && errno == EINTR) return {false, 0, 0, 0, HostFault::interrupted};
    standing.replaceable = names == 0 || (names < 0 && errno == ENOTSUP);
  }
  return standing;
}

HostFault remove_leftover(const Place& place, const char* name) {
  const int folder = place.folder.number;
  // Opened only to be looked at and locked: never written, never followed, never waited for.
  const int found = made_again_on_interruption([&] {
    return ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  });
  if (found < 0) {
    // Nothing can be under a name the file system cannot hold.
    if (errno == ENOENT || errno == ENAMETOOLONG) return HostFault::none;
    // A link, or something the run may not open: no other run's new file, which is the run's
    // user's own and a regular file.
    if (errno != ELOOP && errno != EACCES && errno != EPERM && errno != ENXIO) {
      return fault_of_failure();
    }
  } else {
    struct stat status;
    if (status_of(found, status) != 0) return given_up(found, fault_of_failure());
    if (S_ISDIR(status.st_mode)) return given_up(found, HostFault::unusable_name);
    // Another run's new file is held until that run has renamed it or given it up.
    if (S_ISREG(status.st_mode)) {
      if (const HostFault fault = hold(found); fault != HostFault::none) {
        return given_up(found, fault);
      }
    }
  }
  // Removed while it is held, so that no other run takes it for its own meanwhile.
  HostFault fault = HostFault::none;
  if (made_again_on_interruption([&] { return ::unlinkat(folder, name, 0); }) != 0 &&
      errno != ENOENT) {
    fault = errno == EISDIR ? HostFault::unusable_name : fault_of_failure();
  }
  if (found >= 0) (void)closed(found);
  return fault;
}

NewFile create_new_file(const Place& place, const EntryName& name, NewFileAccess access) {
  const int folder = place.folder.number;
  const mode_t mode = access == NewFileAccess::owner_only ? 0600 : 0666;
  NewFile file{{}, {}, name, false, HostFault::none};
  const int made = made_again_on_interruption([&] {
    return ::openat(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  });
  if (made < 0) {
    file.fault = errno == EEXIST ? HostFault::exists : fault_of_failure();
    return file;
  }
  const auto removed = [&](HostFault fault) {
    (void)made_again_whatever_noted([&] { return ::unlinkat(folder, name.c_str(), 0); });
    file.fault = given_up(made, fault);
    return file;
  };
  const HostFault holding = hold(made);
  // Held by another run, which took it for a leftover and is removing it.
  if (holding == HostFault::locked) {
    file.fault = given_up(made, HostFault::replaced);
    return file;
  }
  if (holding == HostFault::interrupted) return removed(HostFault::interrupted);
  const bool held = holding == HostFault::none;
  struct stat status;
  if (status_of(made, status) != 0) {
    // Held, the name is still the run's own: no other run removes a file that is held.
    if (held) return removed(fault_of_failure());
    file.fault = given_up(made, fault_of_failure());
    return file;
  }
  // Another run may have taken it for a leftover and removed it between its making and its
  // holding here, and made its own under the name.
  if (const HostFault fault = still_there(folder, name.c_str(), identity_of(status));
      fault != HostFault::none) {
    file.fault = given_up(made, fault);
    return file;
  }
  file.file = {made, FileKind::regular};
  file.identity = identity_of(status);
  file.held = held;
  return file;
}

HostFault give_standing(FileHandle file, const Standing& old) {
  // Changing the owner is the administrator's alone, and the group to one of the user's own.
  if (made_again_on_interruption([&] { return ::fchown(file.number, old.owner, old.group); }) !=
      0) {
    return fault_of_failure();
  }
  if (made_again_on_interruption(
          [&] { return ::fchmod(file.number, static_cast<mode_t>(old.mode)); }) != 0) {
    return fault_of_failure();
  }
  return HostFault::none;
}

HostFault flush_file(FileHandle file) {
  // A file system that cannot flush has nothing held back to flush.
  if (made_again_on_interruption([&] { return ::fsync(file.number); }) != 0 && errno != EINVAL) {
    return fault_of_failure();
  }
  return HostFault::none;
}

Transferred read_block_at(FileHandle file, std::size_t offset, char* bytes, std::size_t size) {
  const ssize_t count = made_again_on_interruption(
      [&] { return ::pread(file.number, bytes, size, static_cast<off_t>(offset)); });
  if (count < 0) return {0, fault_of_failure()};
  return {static_cast<std::size_t>(count), HostFault::none};
}

namespace {

// Renames the new file to the entry where nothing is there, and fails with replaced where
// something is: RENAME_NOREPLACE, or where the file system knows no such rename, a second link
// made under the entry, which is refused where something is there too, and the new name removed.
// A file system without either refuses: the caller then writes the bulletin in place.
int rename_where_none(int folder, const char* from, const char* to) {
  const int renamed = made_again_on_interruption(
      [&] { return ::renameat2(folder, from, folder, to, RENAME_NOREPLACE); });
  if (renamed == 0 || (errno != EINVAL && errno != ENOSYS)) return renamed;
  if (made_again_on_interruption([&] { return ::linkat(folder, from, folder, to, 0); }) != 0) {
    if (errno == EPERM || errno == EOPNOTSUPP) errno = EPERM;
    return -1;
  }
  // The new bulletin is in place; its second name goes, and one left is a leftover for the next
  // run to remove.
  (void)made_again_whatever_noted([&] { return ::unlinkat(folder, from, 0); });
  return 0;
}

}  // namespace

HostFault put_in_place(const Place& place, const NewFile& made, FileHandle bulletin) {
  const int folder = place.folder.number;
  const auto ended = [&](HostFault fault) {
    if (fault != HostFault::none) (void)remove_own(folder, made.name.c_str(), made.identity);
    HostFault closing = closed(made.file.number);
    if (bulletin.number >= 0) {
      if (const HostFault other = closed(bulletin.number); closing == HostFault::none) {
        closing = other;
      }
    }
    return fault != HostFault::none ? fault : closing;
  };
  // Both names once more, just before: the gap between this look and the rename remains.
  HostFault fault = still_there(folder, place.entry.c_str(), place.held);
  if (fault == HostFault::none) fault = still_there(folder, made.name.c_str(), made.identity);
  if (fault != HostFault::none) return ended(fault);
  const int renamed =
      place.held.known() ? made_again_on_interruption([&] {
        return ::renameat(folder, made.name.c_str(), folder, place.entry.c_str());
      })
                         : rename_where_none(folder, made.name.c_str(), place.entry.c_str());
  if (renamed == 0) return ended(HostFault::none);
  // The folder's rights, an append-only folder or a mount point under the entry: the caller may
  // still write the bulletin in place, by the handles it holds.
  if (errno == EACCES || errno == EPERM || errno == EBUSY) return HostFault::refused;
  if (errno == EEXIST) return ended(HostFault::replaced);
  return ended(fault_of_failure());
}

HostFault discard_new_file(const Place& place, const NewFile& made) {
  const HostFault fault = remove_own(place.folder.number, made.name.c_str(), made.identity);
  (void)closed(made.file.number);
  return fault;
}

}  // namespace vortalix::host
