// The Win32 host, run under Wine in an empty folder: how it sorts the system's errors, and how
// its files behave, shared with another program, cut and refused.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "host/console.h"
#include "host/files.h"
#include "host/win32/errors.h"
#include "support/error_chain.h"
#include "support/fault_names.h"
#include "textio/file_errors.h"

namespace vortalix::host {
namespace {

using vortalix::error_number_for;
using vortalix::FileOperation;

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

// Each error code the host places, and a few it does not, followed from the system's code through
// the host's cause to the number reported, for every kind of file operation.
const vortalix::testing::ErrorChainRow error_chain[] = {
    // The name, its folder, and access to it.
    VORTALIX_CHAIN(ERROR_FILE_NOT_FOUND, no_such_file),
    VORTALIX_CHAIN(ERROR_PATH_NOT_FOUND, no_such_path),
    VORTALIX_CHAIN(ERROR_BAD_NETPATH, no_such_path),
    VORTALIX_CHAIN(ERROR_BAD_NET_NAME, no_such_path),
    VORTALIX_CHAIN(ERROR_FILENAME_EXCED_RANGE, unusable_name),
    VORTALIX_CHAIN(ERROR_CANT_RESOLVE_FILENAME, unusable_name),
    VORTALIX_CHAIN(ERROR_ACCESS_DENIED, refused),
    VORTALIX_CHAIN(ERROR_SHARING_VIOLATION, locked),
    VORTALIX_CHAIN(ERROR_LOCK_VIOLATION, locked),
    VORTALIX_CHAIN(ERROR_WRITE_PROTECT, read_only_medium),
    // Handles, memory and room.
    VORTALIX_CHAIN(ERROR_TOO_MANY_OPEN_FILES, no_handles),
    VORTALIX_CHAIN(ERROR_NOT_ENOUGH_MEMORY, no_memory),
    VORTALIX_CHAIN(ERROR_OUTOFMEMORY, no_memory),
    VORTALIX_CHAIN(ERROR_DISK_FULL, no_space),
    VORTALIX_CHAIN(ERROR_HANDLE_DISK_FULL, no_space),
    // The device, network storage included.
    VORTALIX_CHAIN(ERROR_BAD_UNIT, device_gone),
    VORTALIX_CHAIN(ERROR_DEV_NOT_EXIST, device_gone),
    VORTALIX_CHAIN(ERROR_NOT_READY, not_ready),
    VORTALIX_CHAIN(ERROR_SEM_TIMEOUT, not_ready),
    VORTALIX_CHAIN(ERROR_NETNAME_DELETED, not_ready),
    VORTALIX_CHAIN(ERROR_NETWORK_UNREACHABLE, not_ready),
    VORTALIX_CHAIN(ERROR_HOST_UNREACHABLE, not_ready),
    VORTALIX_CHAIN(ERROR_UNEXP_NET_ERR, not_ready),
    VORTALIX_CHAIN(ERROR_NETWORK_BUSY, not_ready),
    VORTALIX_CHAIN(ERROR_WRONG_DISK, media_error),
    VORTALIX_CHAIN(ERROR_UNRECOGNIZED_MEDIA, media_error),
    VORTALIX_CHAIN(ERROR_WRITE_FAULT, write_fault),
    VORTALIX_CHAIN(ERROR_CRC, io_error),
    VORTALIX_CHAIN(ERROR_SEEK, io_error),
    VORTALIX_CHAIN(ERROR_SECTOR_NOT_FOUND, io_error),
    VORTALIX_CHAIN(ERROR_READ_FAULT, io_error),
    VORTALIX_CHAIN(ERROR_GEN_FAILURE, io_error),
    VORTALIX_CHAIN(ERROR_IO_DEVICE, io_error),
    // Codes no entry names.
    VORTALIX_CHAIN(ERROR_FILE_EXISTS, other),
    VORTALIX_CHAIN(ERROR_ALREADY_EXISTS, other),
    VORTALIX_CHAIN(ERROR_INVALID_NAME, other),
    VORTALIX_CHAIN(ERROR_SUCCESS, other),
};

void follows_each_system_error_to_its_number() {
  for (const vortalix::testing::ErrorChainRow& row : error_chain) {
    const HostFault fault = fault_from_error(static_cast<std::uint32_t>(row.code));
    check_fault(fault, row.fault, row.code_name);
    for (const vortalix::testing::ChainOperation& operation : vortalix::testing::chain_operations) {
      const int number = error_number_for(operation.operation, fault);
      const int expected = vortalix::testing::numbers_of(row.fault).*operation.expected;
      check(number == expected, std::string(row.code_name) + " (" + fault_name(fault) + ") " +
                                    operation.doing + ": " + std::to_string(number) +
                                    ", expected " + std::to_string(expected));
    }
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
  check(created.file.kind == FileKind::regular, "a created file is a regular one");
  check(created.identity.known(), "a created file tells its identity");
  check_fault(close_file(created.file), HostFault::none, "closing");
  const Opened again = open_for_reading("kept.ans");
  check(again.fault == HostFault::none && again.identity == created.identity,
        "the same file opened again has the same identity");
  if (again.fault == HostFault::none) close_file(again.file);
  const Opened existing = create_file("kept.ans");
  check_fault(existing.fault, HostFault::none, "creating opens a file that is there");
  if (existing.fault == HostFault::none) close_file(existing.file);
  check(::SetFileAttributesA("kept.ans", FILE_ATTRIBUTE_READONLY) != 0, "made read-only");
  check_fault(open_for_writing("kept.ans").fault, HostFault::refused, "read-only file");
  const Opened read_only = open_for_reading("kept.ans");
  check_fault(read_only.fault, HostFault::none, "read-only file, reading");
  if (read_only.fault == HostFault::none) close_file(read_only.file);
  ::SetFileAttributesA("kept.ans", FILE_ATTRIBUTE_NORMAL);

  const CaseVariants variants = find_case_variants("KEPT.ANS");
  check(variants.fault == HostFault::none && variants.matches == CaseMatches::none,
        "names ignore case, so no case variant is looked for");
  const Opened other_case = open_for_reading("KEPT.ANS");
  check_fault(other_case.fault, HostFault::none, "a name in another case opens the file");
  if (other_case.fault == HostFault::none) close_file(other_case.file);
}

void shares_a_file_for_reading_only() {
  const Opened writing = create_file("shared.ans");
  check_fault(writing.fault, HostFault::none, "creating");
  const Transferred written = write_block(writing.file, "hello", 5);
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
  check_fault(truncate_file(writing.file, 0), HostFault::none, "cutting");
  check(content_of("shared.ans").empty(), "the cut file is empty");
  const Transferred more = write_block(writing.file, "XY", 2);
  check(more.count == 2 && more.fault == HostFault::none, "writing after the cut");
  check(content_of("shared.ans") == std::string(5, '\0') + "XY", "the cut kept the position");
  check_fault(close_file(writing.file), HostFault::none, "closing");

  const Opened reading = open_for_reading("shared.ans");
  check_fault(reading.fault, HostFault::none, "opening for reading");
  check(other_program_opens("shared.ans", GENERIC_READ) == ERROR_SUCCESS,
        "another program may read the file being read");
  // The refusal still tells which file it was, so that the bulletin can be told from the sheet.
  const Opened refused = open_for_writing("shared.ans");
  check(refused.fault == HostFault::locked && refused.identity == reading.identity,
        "writing the file being read is refused, naming the same file");
  check(other_program_opens("shared.ans", GENERIC_WRITE) == ERROR_SHARING_VIOLATION,
        "another program may not write the file being read");
  char bytes[512];
  const Transferred first = read_block(reading.file, bytes, sizeof bytes);
  check(first.count == 7 && first.fault == HostFault::none, "reading the 7 bytes");
  const Transferred end = read_block(reading.file, bytes, sizeof bytes);
  check(end.count == 0 && end.fault == HostFault::none, "the end reads as 0 bytes, no fault");
  check_fault(close_file(reading.file), HostFault::none, "closing");
}

// Standard output as an answer meets it: a pipe whose reader has gone, and no stream at all.
void answers_to_a_gone_reader_and_to_no_stream() {
  const HANDLE saved = ::GetStdHandle(STD_OUTPUT_HANDLE);
  HANDLE reader = nullptr;
  HANDLE writer = nullptr;
  check(::CreatePipe(&reader, &writer, nullptr, 0) != 0, "a pipe is made");
  ::CloseHandle(reader);
  ::SetStdHandle(STD_OUTPUT_HANDLE, writer);
  const WriteResult to_pipe = write_to_output("answer\r\n");
  check(!to_pipe.written && to_pipe.reader_gone, "a pipe without a reader: the reader is gone");
  ::CloseHandle(writer);

  ::SetStdHandle(STD_OUTPUT_HANDLE, nullptr);
  const WriteResult to_nothing = write_to_output("answer\r\n");
  check(to_nothing.written, "no standard output: the answer goes nowhere, as to the null device");
  ::SetStdHandle(STD_OUTPUT_HANDLE, saved);
}

}  // namespace
}  // namespace vortalix::host

int main() {
  using namespace vortalix::host;
  prepare_file_services();
  follows_each_system_error_to_its_number();
  opens_and_refuses_like_the_posix_host();
  shares_a_file_for_reading_only();
  answers_to_a_gone_reader_and_to_no_stream();
  std::printf("win32 host: %d checks, %d failed\n", checks, failures);
  return failures == 0 ? 0 : 1;
}
