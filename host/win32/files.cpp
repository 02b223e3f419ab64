// File services on Windows, through the Win32 file API. Files are shared as a DOS program's
// would be: another program may read them while they are open here, but not write them; that
// sharing is what holds the bulletin against other runs. A new file made to replace the bulletin
// is shared with nobody.
// Interrupted calls: Windows has no signals, and nothing asks this program to terminate while a
// call is under way (closing the console or logging off ends the process from outside), so no
// call here is interrupted or given up: each ends by its own outcome.
#include "host/files.h"

#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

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
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return HostFault::exists;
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

// Whether the name leads to the file (with the identity unknown: to none); replaced when not.
HostFault still_there(const EntryName& name, const FileIdentity& file) {
  return identity_of(name.c_str()) == file ? HostFault::none : HostFault::replaced;
}

// The path the system resolves the name to, every link and junction on the way followed; empty
// when it cannot tell.
std::string final_path_of(const char* name) {
  HANDLE handle = ::CreateFileA(name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return {};
  std::string path(MAX_PATH, '\0');
  DWORD length = ::GetFinalPathNameByHandleA(handle, path.data(), static_cast<DWORD>(path.size()),
                                             FILE_NAME_NORMALIZED);
  if (length >= path.size()) {
    path.resize(length);
    length = ::GetFinalPathNameByHandleA(handle, path.data(), static_cast<DWORD>(path.size()),
                                         FILE_NAME_NORMALIZED);
  }
  ::CloseHandle(handle);
  if (length == 0 || length >= path.size()) return {};
  path.resize(length);
  return path;
}

// Whether the entry of the folder is the file it names, not a link to one elsewhere: the file's
// own path, as the system resolves it, is the folder's, resolved the same way, and the entry's
// name. Wine shows a Linux symbolic link as a plain file, with no reparse point to tell it by,
// but resolves it here. Where either path cannot be had, the entry is taken for a link.
bool is_the_file_itself(std::string_view folder, const char* entry, const char* path) {
  const std::string file = final_path_of(path);
  std::string expected = final_path_of(folder.empty() ? "." : std::string(folder).c_str());
  if (file.empty() || expected.empty()) return false;
  if (!expected.ends_with('\\')) expected += '\\';
  expected += entry;
  return ::lstrcmpiA(expected.c_str(), file.c_str()) == 0;
}

// Marks a file held with the leave to remove it for removal: its name goes with the handle.
HostFault remove_by_handle(HANDLE file) {
  FILE_DISPOSITION_INFO removal{TRUE};
  if (!::SetFileInformationByHandle(file, FileDispositionInfo, &removal, sizeof removal)) {
    return last_fault();
  }
  return HostFault::none;
}

// The name as a move by handle takes it: a full path in the system's own form, under \??\.
// Empty when the name cannot be made into one.
std::wstring system_path_of(const EntryName& name) {
  const UINT code_page = ::AreFileApisANSI() ? CP_ACP : CP_OEMCP;
  const int length = ::MultiByteToWideChar(code_page, 0, name.c_str(), -1, nullptr, 0);
  if (length <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  if (::MultiByteToWideChar(code_page, 0, name.c_str(), -1, wide.data(), length) != length) {
    return {};
  }
  const DWORD size = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (size == 0) return {};
  std::wstring full(size, L'\0');
  const DWORD written = ::GetFullPathNameW(wide.c_str(), size, full.data(), nullptr);
  if (written == 0 || written >= size) return {};
  full.resize(written);
  if (full.starts_with(L"\\\\?\\")) return L"\\??\\" + full.substr(4);
  if (full.starts_with(L"\\\\")) return L"\\??\\UNC\\" + full.substr(2);
  return L"\\??\\" + full;
}

// Moves the file held by the handle to the name, over a file there only where replace is set.
HostFault moved(HANDLE file, const EntryName& to, bool replace) {
  const std::wstring target = system_path_of(to);
  if (target.empty()) return last_fault();
  const std::size_t name_size = target.size() * sizeof(wchar_t);
  const std::size_t name_at = offsetof(FILE_RENAME_INFO, FileName);
  std::vector<FILE_RENAME_INFO> request(
      (name_at + name_size + sizeof(wchar_t)) / sizeof(FILE_RENAME_INFO) + 1);
  request[0].ReplaceIfExists = replace ? TRUE : FALSE;
  request[0].RootDirectory = nullptr;
  request[0].FileNameLength = static_cast<DWORD>(name_size);
  std::memcpy(reinterpret_cast<std::byte*>(request.data()) + name_at, target.data(), name_size);
  if (!::SetFileInformationByHandle(
          file, FileRenameInfo, request.data(),
          static_cast<DWORD>(request.size() * sizeof(FILE_RENAME_INFO)))) {
    return last_fault();
  }
  return HostFault::none;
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
  // Opened, a file on a disk is held: no other run can open it for writing, nor move a file
  // over it, until it is closed.
  opened.held = opened.fault == HostFault::none && opened.file.kind == FileKind::regular;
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

Place hold_place(const char* name, const FileIdentity& held) {
  // No folder is held: the place is the name, spelt as its entry is, since a rename over a name
  // in another case may give the entry the caller's spelling. A link is not followed, so the
  // bulletin it leads to is written in place, through the handle that holds it.
  Place place{{}, EntryName(name), held, true, HostFault::none};
  // No file's name holds a wildcard, which would find other files.
  if (std::strpbrk(name, "*?") == nullptr) {
    WIN32_FIND_DATAA entry{};
    HANDLE search = ::FindFirstFileA(name, &entry);
    if (search != INVALID_HANDLE_VALUE) {
      ::FindClose(search);
      const std::string_view path = name;
      const std::size_t slash = path.find_last_of("\\/:");
      const std::string_view folder =
          path.substr(0, slash == std::string_view::npos ? 0 : slash + 1);
      place.entry = EntryName(folder);
      place.entry.append(entry.cFileName);
      place.renamable = (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 &&
                        is_the_file_itself(folder, entry.cFileName, name);
    } else {
      // Nothing found is no fault; Wine finds no more files where a link leads nowhere.
      const DWORD code = ::GetLastError();
      if (code != ERROR_FILE_NOT_FOUND && code != ERROR_NO_MORE_FILES) {
        place.fault = fault_from_error(code);
        return place;
      }
    }
  }
  place.fault = still_there(place.entry, held);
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

HostFault remove_leftover(const Place&, const char* name) {
  // DeleteFileA removes a link itself, never what it leads to; another program that holds the
  // file without leave to remove it keeps it (a sharing violation: locked). Wine removes what a
  // Linux symbolic link leads to instead: such a link, which shows no reparse point, is left, and
  // the bulletin written in place.
  const DWORD found = ::GetFileAttributesA(name);
  if (found != INVALID_FILE_ATTRIBUTES && (found & FILE_ATTRIBUTE_REPARSE_POINT) == 0 &&
      !is_the_file_itself({}, name, name)) {
    return HostFault::refused;
  }
  if (::DeleteFileA(name)) return HostFault::none;
  const DWORD code = ::GetLastError();
  // Nothing can be under a name the file system cannot hold.
  if (code == ERROR_FILE_NOT_FOUND || code == ERROR_FILENAME_EXCED_RANGE) return HostFault::none;
  if (code == ERROR_ACCESS_DENIED) {
    // A folder is not the run's to remove; a read-only file, or one already being removed,
    // leaves the name to whoever has it.
    const DWORD attributes = ::GetFileAttributesA(name);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      return HostFault::unusable_name;
    }
    return HostFault::refused;
  }
  return fault_from_error(code);
}

NewFile create_new_file(const Place&, const EntryName& name, NewFileAccess) {
  // Shared with nobody, so that no other program can open it, let alone remove or rename it,
  // between its writing and its move: made and held in one step. It takes the folder's
  // permissions, as any file made there does. The leave to remove it is asked for now, so that
  // the run can remove it by its handle.
  HANDLE handle =
      ::CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return {{}, {}, name, false, last_fault()};
  return {{number_of(handle), FileKind::regular}, identity_of(handle), name, true, HostFault::none};
}

HostFault give_standing(FileHandle, const Standing&) {
  // There is no owner or mode to give: the new file has the folder's permissions.
  return HostFault::none;
}

HostFault flush_file(FileHandle file) {
  return ::FlushFileBuffers(handle_of(file)) ? HostFault::none : last_fault();
}

Transferred read_block_at(FileHandle file, std::size_t offset, char* bytes, std::size_t size) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
  DWORD count = 0;
  if (::ReadFile(handle_of(file), bytes, chunk_of(size), &count, &at)) {
    return {count, HostFault::none};
  }
  const DWORD code = ::GetLastError();
  if (code == ERROR_HANDLE_EOF) return {0, HostFault::none};
  return {0, fault_from_error(code)};
}

HostFault put_in_place(const Place& place, const NewFile& made, FileHandle bulletin) {
  HANDLE file = handle_of(made.file);
  HostFault closing = HostFault::none;
  const auto given_up = [&](HostFault fault) {
    (void)remove_by_handle(file);
    (void)::CloseHandle(file);
    if (bulletin.number >= 0) (void)close_file(bulletin);
    return fault;
  };
  // Both names once more, just before: the gap between this look and the move remains.
  HostFault fault = still_there(place.entry, place.held);
  if (fault == HostFault::none) fault = still_there(made.name, made.identity);
  if (fault != HostFault::none) return given_up(fault);
  // Windows moves no file over one that is open, whatever leave its holder gives: the old
  // bulletin's handle goes first. A caller that opens it before the move keeps it.
  if (bulletin.number >= 0) {
    closing = close_file(bulletin);
    bulletin = {};
  }
  fault = moved(file, place.entry, place.held.known());
  // A caller that has the bulletin open, even one that lets others remove it, keeps it from
  // being replaced (access denied); a file that appeared where there was none stands.
  if (fault == HostFault::refused) return given_up(HostFault::locked);
  if (fault == HostFault::exists) return given_up(HostFault::replaced);
  if (fault != HostFault::none) return given_up(fault);
  // Moved: a loss of power must not bring the old bulletin back.
  const HostFault flushed = flush_file(made.file);
  const HostFault closed = close_file(made.file);
  for (const HostFault step : {closing, flushed, closed}) {
    if (step != HostFault::none) return step;
  }
  return HostFault::none;
}

HostFault discard_new_file(const Place&, const NewFile& made) {
  // Removed by the handle that holds it, which nobody else can have opened: the name goes when
  // the handle is closed.
  const HostFault fault = remove_by_handle(handle_of(made.file));
  const HostFault closed = close_file(made.file);
  return fault != HostFault::none ? fault : closed;
}

}  // namespace vortalix::host
