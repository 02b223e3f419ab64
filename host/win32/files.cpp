// File services on Windows, through the Win32 file API. Files are shared as a DOS program's
// would be: another program may read them while they are open here, but not write them.
// Interrupted calls: Windows has no signals, and nothing asks this program to terminate while a
// call is under way (closing the console or logging off ends the process from outside), so no
// call here is interrupted or given up: each ends by its own outcome.
#include "host/files.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "host/win32/errors.h"

namespace vortalix::host {

// The one place where the system's errors are sorted into the causes the program reports.
// Errors of network storage are failures of the device, or a missing path where the server or
// share named does not exist.
HostFault fault_from_error(std::uint32_t code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
      return HostFault::no_such_file;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return HostFault::no_such_path;
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_CANT_RESOLVE_FILENAME:
      return HostFault::unusable_name;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return HostFault::locked;
    case ERROR_ACCESS_DENIED:
      return HostFault::refused;
    case ERROR_WRITE_PROTECT:
      return HostFault::read_only_medium;
    case ERROR_TOO_MANY_OPEN_FILES:
      return HostFault::no_handles;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return HostFault::no_memory;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return HostFault::no_space;
    case ERROR_NOT_READY:
    case ERROR_SEM_TIMEOUT:
    case ERROR_NETNAME_DELETED:
    case ERROR_NETWORK_UNREACHABLE:
    case ERROR_HOST_UNREACHABLE:
    case ERROR_UNEXP_NET_ERR:
    case ERROR_NETWORK_BUSY:
      return HostFault::not_ready;
    case ERROR_BAD_UNIT:
    case ERROR_DEV_NOT_EXIST:
      return HostFault::device_gone;
    case ERROR_WRONG_DISK:
    case ERROR_UNRECOGNIZED_MEDIA:
      return HostFault::media_error;
    case ERROR_WRITE_FAULT:
      return HostFault::write_fault;
    case ERROR_CRC:
    case ERROR_SEEK:
    case ERROR_SECTOR_NOT_FOUND:
    case ERROR_READ_FAULT:
    case ERROR_GEN_FAILURE:
    case ERROR_IO_DEVICE:
      return HostFault::io_error;
    default:
      return HostFault::other;
  }
}

namespace {

// 64-bit Windows keeps handles within 32 bits, so that they can be passed to 32-bit programs;
// a handle therefore fits the int the rest of the program holds, and comes back whole.
int number_of(HANDLE handle) {
  return static_cast<int>(HandleToLong(handle));
}

HANDLE handle_of(FileHandle file) {
  return LongToHandle(file.number);
}

HostFault last_fault() {
  return fault_from_error(::GetLastError());
}

FileIdentity identity_of(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION information{};
  if (!::GetFileInformationByHandle(handle, &information)) return {};
  return {
      information.dwVolumeSerialNumber,
      (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow};
}

// Without FILE_FLAG_BACKUP_SEMANTICS a directory cannot be opened, so it is refused as access
// denied, as on Linux.
Opened open_with(const char* name, DWORD access, DWORD disposition) {
  HANDLE handle = ::CreateFileA(name, access, FILE_SHARE_READ, nullptr, disposition,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return {{}, {}, last_fault()};
  const FileKind kind =
      ::GetFileType(handle) == FILE_TYPE_DISK ? FileKind::regular : FileKind::special;
  return {{number_of(handle), kind}, identity_of(handle), HostFault::none};
}

// Which file the name leads to, as far as a look that asks for no access at all can tell.
FileIdentity identity_of(const char* name) {
  HANDLE handle = ::CreateFileA(name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return {};
  const FileIdentity identity = identity_of(handle);
  ::CloseHandle(handle);
  return identity;
}

DWORD chunk_of(std::size_t size) {
  return static_cast<DWORD>(std::min<std::size_t>(size, MAXDWORD));
}

}  // namespace

void prepare_file_services() {
  // A drive without a medium must fail the call, not stop the program with a dialog box.
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
}

CaseVariants find_case_variants(const char*) {
  // Windows finds a file whatever the case of its name, so a name missing under its own
  // spelling is missing under every other too.
  return {CaseMatches::none, {}, HostFault::none};
}

Opened open_for_reading(const char* name) {
  return open_with(name, GENERIC_READ, OPEN_EXISTING);
}

Opened open_for_writing(const char* name) {
  Opened opened = open_with(name, GENERIC_WRITE, OPEN_EXISTING);
  // The holder may be this very program, reading the file under another name.
  if (opened.fault == HostFault::locked) opened.identity = identity_of(name);
  return opened;
}

Opened create_file(const char* name) {
  return open_with(name, GENERIC_WRITE, OPEN_ALWAYS);
}

Transferred read_block(FileHandle file, char* bytes, std::size_t size) {
  DWORD count = 0;
  if (::ReadFile(handle_of(file), bytes, chunk_of(size), &count, nullptr)) {
    return {count, HostFault::none};
  }
  const DWORD code = ::GetLastError();
  // A pipe whose writer has gone has simply ended.
  if (code == ERROR_BROKEN_PIPE) return {0, HostFault::none};
  return {0, fault_from_error(code)};
}

Transferred write_block(FileHandle file, const char* bytes, std::size_t size) {
  std::size_t taken = 0;
  while (taken < size) {
    DWORD count = 0;
    if (!::WriteFile(handle_of(file), bytes + taken, chunk_of(size - taken), &count, nullptr)) {
      return {taken + count, last_fault()};
    }
    if (count == 0) break;
    taken += count;
  }
  return {taken, HostFault::none};
}

Transferred write_without_waiting(FileHandle file, const char* bytes, std::size_t size) {
  // Nothing tells this program to terminate on Windows, so it never comes here from a wait
  // given up: one write, as far as the file takes it.
  DWORD count = 0;
  if (!::WriteFile(handle_of(file), bytes, chunk_of(size), &count, nullptr)) {
    return {count, last_fault()};
  }
  return {count, HostFault::none};
}

HostFault truncate_file(FileHandle file, std::size_t length) {
  // SetEndOfFile cuts at the current position; the position is then put back, as ftruncate
  // leaves it.
  HANDLE handle = handle_of(file);
  const LARGE_INTEGER here{};
  LARGE_INTEGER end{};
  end.QuadPart = static_cast<LONGLONG>(length);
  LARGE_INTEGER position{};
  if (!::SetFilePointerEx(handle, here, &position, FILE_CURRENT) ||
      !::SetFilePointerEx(handle, end, nullptr, FILE_BEGIN) || !::SetEndOfFile(handle) ||
      !::SetFilePointerEx(handle, position, nullptr, FILE_BEGIN)) {
    return last_fault();
  }
  return HostFault::none;
}

HostFault close_file(FileHandle file) {
  return ::CloseHandle(handle_of(file)) ? HostFault::none : last_fault();
}

Place place_of(const char* name) {
  // No link is followed here: the name is the place, spelt as its entry is. A rename over a name
  // in another case may give the entry the caller's spelling, and the bulletin would change its
  // name.
  Place place{name, identity_of(name), HostFault::none};
  if (!place.identity.known() || std::strpbrk(name, "*?") != nullptr) return place;
  WIN32_FIND_DATAA entry{};
  HANDLE search = ::FindFirstFileA(name, &entry);
  if (search == INVALID_HANDLE_VALUE) return place;
  ::FindClose(search);
  const std::size_t folder = place.path.find_last_of("\\/:");
  place.path.resize(folder == std::string::npos ? 0 : folder + 1);
  place.path.append(entry.cFileName);
  return place;
}

Standing standing_of(FileHandle file) {
  if (file.kind != FileKind::regular) return {false, 0, 0, 0, HostFault::none};
  BY_HANDLE_FILE_INFORMATION information{};
  if (!::GetFileInformationByHandle(handle_of(file), &information)) {
    return {false, 0, 0, 0, last_fault()};
  }
  // A file with other names would go on showing the old bulletin under them.
  return {information.nNumberOfLinks == 1, 0, 0, 0, HostFault::none};
}

Opened open_replacement(const char* path) {
  // Held as every file here is, against other writers; a link under the name is opened as
  // itself, to be refused. The leave to remove it is asked for now: a leftover another program
  // holds without granting it could be neither renamed nor removed at the end.
  HANDLE handle = ::CreateFileA(path, GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD code = ::GetLastError();
    // A folder under the name is not the run's to use, as a link is not.
    const DWORD attributes = ::GetFileAttributesA(path);
    if (code == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      return {{}, {}, HostFault::unusable_name};
    }
    return {{}, {}, fault_from_error(code)};
  }
  BY_HANDLE_FILE_INFORMATION information{};
  const bool plain = ::GetFileType(handle) == FILE_TYPE_DISK &&
                     ::GetFileInformationByHandle(handle, &information) &&
                     (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
  const FileHandle file{number_of(handle), FileKind::regular};
  if (!plain) {
    ::CloseHandle(handle);
    return {{}, {}, HostFault::unusable_name};
  }
  // A leftover of a run that was ended from outside: only now, held, is it emptied.
  if (const HostFault fault = truncate_file(file, 0); fault != HostFault::none) {
    ::CloseHandle(handle);
    return {{}, {}, fault};
  }
  return {file, identity_of(handle), HostFault::none};
}

HostFault give_standing(FileHandle, const Standing*) {
  // The new file takes the folder's permissions, as any file made there does; there is no mode.
  return HostFault::none;
}

HostFault flush_file(FileHandle file) {
  return ::FlushFileBuffers(handle_of(file)) ? HostFault::none : last_fault();
}

HostFault put_in_place(FileHandle replacement, const char* from, FileHandle old, const char* to) {
  // Windows renames no file over one that is open, whatever leave its holder gives: both
  // handles go first. Another run may take the replacement before the rename; the rename then
  // fails as locked, and that run, holding it, will put it in place.
  const HostFault closed = close_file(replacement);
  HostFault fault = closed;
  if (old.number >= 0) {
    if (const HostFault close_fault = close_file(old); fault == HostFault::none) {
      fault = close_fault;
    }
  }
  // A replacement whose close failed may not be all there: the old file stays.
  if (closed == HostFault::none &&
      ::MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return fault;
  }
  const DWORD code = ::GetLastError();
  (void)::DeleteFileA(from);
  if (closed != HostFault::none) return closed;
  // A caller that has the old file open, even one that lets others remove it, keeps it from
  // being replaced (access denied); another holder of the replacement keeps that from moving
  // (a sharing violation). Either is a holder the run must wait for.
  if (code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION) return HostFault::locked;
  return fault_from_error(code);
}

HostFault discard_replacement(FileHandle replacement, const char* path) {
  // Removed while it is still held, so that no other run can have taken it meanwhile; the
  // name goes when the handle is closed.
  FILE_DISPOSITION_INFO removal{TRUE};
  HostFault fault = HostFault::none;
  if (!::SetFileInformationByHandle(handle_of(replacement), FileDispositionInfo, &removal,
                                    sizeof removal)) {
    fault = last_fault();
  }
  (void)close_file(replacement);
  if (fault == HostFault::none) return HostFault::none;
  // Without the leave to remove it by its handle, by its name.
  return ::DeleteFileA(path) ? HostFault::none : last_fault();
}

}  // namespace vortalix::host
