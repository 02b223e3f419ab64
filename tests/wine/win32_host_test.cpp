// The Win32 host, run under Wine in an empty folder: how it sorts the system's errors, and how
// its files behave, shared with another program, cut and refused.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "host/files.h"
#include "host/win32/errors.h"
#include "support/fault_names.h"

namespace vortalix::host {
namespace {

int checks = 0;
int failures = 0;

void check(bool holds, const std::string& what) {
  ++checks;
  if (holds) return;
  ++failures;
  std::printf("FAILED: %s\n", what.c_str());
}

using vortalix::testing::fault_name;

void check_fault(HostFault actual, HostFault expected, const std::string& what) {
  check(actual == expected,
        what + ": " + fault_name(actual) + ", expected " + fault_name(expected));
}

void sorts_each_system_error_into_its_cause() {
  const struct {
    std::uint32_t code;
    HostFault fault;
  } rows[] = {
      {ERROR_FILE_NOT_FOUND, HostFault::no_such_file},
      {ERROR_PATH_NOT_FOUND, HostFault::no_such_path},
      {ERROR_FILE_EXISTS, HostFault::exists},
      {ERROR_ALREADY_EXISTS, HostFault::exists},
      {ERROR_SHARING_VIOLATION, HostFault::locked},
      {ERROR_LOCK_VIOLATION, HostFault::locked},
      {ERROR_ACCESS_DENIED, HostFault::refused},
      {ERROR_WRITE_PROTECT, HostFault::read_only_medium},
      {ERROR_TOO_MANY_OPEN_FILES, HostFault::no_handles},
      {ERROR_NOT_ENOUGH_MEMORY, HostFault::no_memory},
      {ERROR_OUTOFMEMORY, HostFault::no_memory},
      {ERROR_DISK_FULL, HostFault::no_space},
      {ERROR_HANDLE_DISK_FULL, HostFault::no_space},
      {ERROR_NOT_READY, HostFault::not_ready},
      {ERROR_BAD_UNIT, HostFault::device_gone},
      {ERROR_DEV_NOT_EXIST, HostFault::device_gone},
      {ERROR_WRONG_DISK, HostFault::media_error},
      {ERROR_UNRECOGNIZED_MEDIA, HostFault::media_error},
      {ERROR_WRITE_FAULT, HostFault::write_fault},
      {ERROR_CRC, HostFault::io_error},
      {ERROR_SEEK, HostFault::io_error},
      {ERROR_SECTOR_NOT_FOUND, HostFault::io_error},
      {ERROR_READ_FAULT, HostFault::io_error},
      {ERROR_GEN_FAILURE, HostFault::io_error},
      {ERROR_IO_DEVICE, HostFault::io_error},
      {ERROR_INVALID_NAME, HostFault::other},
      {ERROR_SUCCESS, HostFault::other},
  };
  for (const auto& row : rows) {
    check_fault(fault_from_error(row.code), row.fault, "error " + std::to_string(row.code));
  }
}

std::string content_of(const char* name) {
  const HANDLE file = ::CreateFileA(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "(cannot be read)";
  char bytes[256];
  DWORD count = 0;
  ::ReadFile(file, bytes, sizeof bytes, &count, nullptr);
  ::CloseHandle(file);
  return std::string(bytes, count);
}

// Another program's attempt to open the file, allowing every sharing on its own side.
DWORD other_program_opens(const char* name, DWORD access) {
  const HANDLE file = ::CreateFileA(name, access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return ::GetLastError();
  ::CloseHandle(file);
  return ERROR_SUCCESS;
}

void opens_and_refuses_like_the_posix_host() {
  check_fault(open_for_reading("missing.txt").fault, HostFault::no_such_file, "missing file");
  check_fault(open_for_writing("missing.ans").fault, HostFault::no_such_file,
              "missing file for writing");
  check_fault(open_for_reading("missing\\score.txt").fault, HostFault::no_such_path,
              "missing folder");
  check(::CreateDirectoryA("folder", nullptr) != 0, "a folder is made");
  check_fault(open_for_reading("folder").fault, HostFault::refused, "folder opened for reading");
  check_fault(open_for_writing("folder").fault, HostFault::refused, "folder opened for writing");

  const Opened created = create_file("kept.ans");
  check_fault(created.fault, HostFault::none, "creating");
  check(created.handle >= 0, "a created file has a handle of 0 or more");
  check(create_file("kept.ans").fault != HostFault::none, "creating an existing file fails");
  check_fault(close_file(created.handle), HostFault::none, "closing");
  check(::SetFileAttributesA("kept.ans", FILE_ATTRIBUTE_READONLY) != 0, "made read-only");
  check_fault(open_for_writing("kept.ans").fault, HostFault::refused, "read-only file");
  const Opened read_only = open_for_reading("kept.ans");
  check_fault(read_only.fault, HostFault::none, "read-only file, reading");
  if (read_only.fault == HostFault::none) close_file(read_only.handle);
  ::SetFileAttributesA("kept.ans", FILE_ATTRIBUTE_NORMAL);

  const CaseVariants variants = find_case_variants("KEPT.ANS");
  check(variants.fault == HostFault::none && variants.matches == CaseMatches::none,
        "names ignore case, so no case variant is looked for");
  const Opened other_case = open_for_reading("KEPT.ANS");
  check_fault(other_case.fault, HostFault::none, "a name in another case opens the file");
  if (other_case.fault == HostFault::none) close_file(other_case.handle);
}

void shares_a_file_for_reading_only() {
  const Opened writing = create_file("shared.ans");
  check_fault(writing.fault, HostFault::none, "creating");
  const Transferred written = write_block(writing.handle, "hello", 5);
  check(written.count == 5 && written.fault == HostFault::none, "writing 5 bytes");
  check(other_program_opens("shared.ans", GENERIC_READ) == ERROR_SUCCESS,
        "another program may read the file being written");
  check(other_program_opens("shared.ans", GENERIC_WRITE) == ERROR_SHARING_VIOLATION,
        "another program may not write the file being written");
  check_fault(open_for_writing("shared.ans").fault, HostFault::locked,
              "a second writer of the same file");
  check_fault(open_for_reading("shared.ans").fault, HostFault::locked,
              "reading a file another holder writes");

  // The cut keeps the position, as ftruncate does: the next bytes land after a gap of zeros.
  check_fault(truncate_file(writing.handle), HostFault::none, "cutting");
  check(content_of("shared.ans").empty(), "the cut file is empty");
  const Transferred more = write_block(writing.handle, "XY", 2);
  check(more.count == 2 && more.fault == HostFault::none, "writing after the cut");
  check(content_of("shared.ans") == std::string(5, '\0') + "XY", "the cut kept the position");
  check_fault(close_file(writing.handle), HostFault::none, "closing");

  const Opened reading = open_for_reading("shared.ans");
  check_fault(reading.fault, HostFault::none, "opening for reading");
  check(other_program_opens("shared.ans", GENERIC_READ) == ERROR_SUCCESS,
        "another program may read the file being read");
  check(other_program_opens("shared.ans", GENERIC_WRITE) == ERROR_SHARING_VIOLATION,
        "another program may not write the file being read");
  char bytes[512];
  const Transferred first = read_block(reading.handle, bytes, sizeof bytes);
  check(first.count == 7 && first.fault == HostFault::none, "reading the 7 bytes");
  const Transferred end = read_block(reading.handle, bytes, sizeof bytes);
  check(end.count == 0 && end.fault == HostFault::none, "the end reads as 0 bytes, no fault");
  check_fault(close_file(reading.handle), HostFault::none, "closing");
}

}  // namespace
}  // namespace vortalix::host

int main() {
  using namespace vortalix::host;
  prepare_file_services();
  sorts_each_system_error_into_its_cause();
  opens_and_refuses_like_the_posix_host();
  shares_a_file_for_reading_only();
  std::printf("win32 host: %d checks, %d failed\n", checks, failures);
  return failures == 0 ? 0 : 1;
}
