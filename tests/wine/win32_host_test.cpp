// The Win32 host, run under Wine in an empty folder: how it sorts the system's errors, and how
// its files behave, shared with another program, cut and refused, and how a new file is made
// beside a bulletin and put in its place.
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
#include "textio/line_writer.h"

namespace vortalix::host {
namespace {

using vortalix::error_number_for;
using vortalix::FileOperation;

// Both counters are shared by every test function through check; main prints them at the end and
// turns failures into the exit status.
int checks = 0;
int failures = 0;

// A failed check is counted and printed but does not stop its function, so steps that need an
// earlier one to have worked must test for that themselves, as the early returns and the guarded
// closes below do. The text is built before the call even when the check holds, so a content_of
// inside a message opens and reads the file a second time.
void check(bool holds, const std::string& what) {
  ++checks;
  if (holds) return;
  ++failures;
  std::printf("FAILED: %s\n", what.c_str());
}

using vortalix::testing::fault_name;

// Names both causes in the message, so a failed line shows what the host answered as well as what
// was expected.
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
    VORTALIX_CHAIN(ERROR_FILE_EXISTS, exists),
    VORTALIX_CHAIN(ERROR_ALREADY_EXISTS, exists),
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
    VORTALIX_CHAIN(ERROR_INVALID_NAME, other),
    VORTALIX_CHAIN(ERROR_SUCCESS, other),
};

// Tests the two stages separately for each row: fault_from_error must give the row's cause, then
// error_number_for must give the number for every operation. ERROR_FILE_NOT_FOUND, for instance,
// becomes no_such_file, which is file_not_found for an open, path_not_found for create and
// path_file_access_error for transfer. ERROR_SHARING_VIOLATION becomes locked, which is
// permission_denied for all of them. No file is touched.
void follows_each_system_error_to_its_number() {
  for (const vortalix::testing::ErrorChainRow& row : error_chain) {
    const HostFault fault = fault_from_error(static_cast<std::uint32_t>(row.code));
    check_fault(fault, row.fault, row.code_name);
    for (const vortalix::testing::ChainOperation& operation : vortalix::testing::chain_operations) {
      // The number is worked out from the cause the host really gave, while the expected one comes
      // from the row's cause. A wrongly sorted code therefore fails the cause check and also each
      // operation whose number changes with it.
      const int number = error_number_for(operation.operation, fault);
      // operation.expected is a pointer to member: it picks this operation's field out of the
      // numbers listed for the cause.
      const int expected = vortalix::testing::numbers_of(row.fault).*operation.expected;
      check(number == expected, std::string(row.code_name) + " (" + fault_name(fault) + ") " +
                                    operation.doing + ": " + std::to_string(number) +
                                    ", expected " + std::to_string(expected));
    }
  }
}

// Reads a file while the host may still hold it for writing. Without FILE_SHARE_WRITE here the
// open would meet a sharing violation, since this side must also allow the access the other handle
// already has. One read takes at most 256 bytes, enough for the short contents used here. An open
// that fails gives a text that is neither empty nor equal to an expected content, so the check
// fails and its message shows why.
std::string content_of(const char* name) {
  const HANDLE file =
      ::CreateFileA(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "(cannot be read)";
  char bytes[256];
  DWORD count = 0;
  ::ReadFile(file, bytes, sizeof bytes, &count, nullptr);
  ::CloseHandle(file);
  // The count is passed on because the bytes may hold NULs, which would end a string built from
  // the pointer alone.
  return std::string(bytes, count);
}

// Another program's attempt to open the file, allowing every sharing on its own side.
DWORD other_program_opens(const char* name, DWORD access) {
  // Sharing is judged both ways: the access asked for here against what the host's handle allows,
  // and the host's access against what is allowed here. Allowing writes on this side means a
  // refusal to read a file being written would come from the host's handle.
  const HANDLE file = ::CreateFileA(name, access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
  // The code is fetched at once, before another system call can replace it.
  if (file == INVALID_HANDLE_VALUE) return ::GetLastError();
  ::CloseHandle(file);
  return ERROR_SUCCESS;
}

// Needs a folder without these names: the missing files must be missing, and CreateDirectoryA
// fails on a folder that exists, so a second run in the same folder would report failures.
void opens_and_refuses_like_the_posix_host() {
  check_fault(open_for_reading("missing.txt").fault, HostFault::no_such_file, "missing file");
  check_fault(open_for_writing("missing.ans").fault, HostFault::no_such_file,
              "missing file for writing");
  // A missing folder must be told from a missing file, because error_number_for gives
  // path_not_found for the one and file_not_found for the other when opening.
  check_fault(open_for_reading("missing\\score.txt").fault, HostFault::no_such_path,
              "missing folder");
  check(::CreateDirectoryA("folder", nullptr) != 0, "a folder is made");
  // Windows answers a plain open of a folder with ERROR_ACCESS_DENIED, the code the table above
  // places as refused.
  check_fault(open_for_reading("folder").fault, HostFault::refused, "folder opened for reading");
  check_fault(open_for_writing("folder").fault, HostFault::refused, "folder opened for writing");

  const Opened created = create_file("kept.ans");
  check_fault(created.fault, HostFault::none, "creating");
  check(created.file.kind == FileKind::regular, "a created file is a regular one");
  check(created.identity.known(), "a created file tells its identity");
  check_fault(close_file(created.file), HostFault::none, "closing");
  const Opened again = open_for_reading("kept.ans");
  // The first handle is closed by now, so this also shows that an identity stays usable for
  // comparison after its file is closed.
  check(again.fault == HostFault::none && again.identity == created.identity,
        "the same file opened again has the same identity");
  // Only a successful open has a file to close. It must be closed before the next step, since a
  // reading handle left open would make the following open for writing fail as locked.
  if (again.fault == HostFault::none) close_file(again.file);
  const Opened existing = create_file("kept.ans");
  check_fault(existing.fault, HostFault::none, "creating opens a file that is there");
  if (existing.fault == HostFault::none) close_file(existing.file);
  check(::SetFileAttributesA("kept.ans", FILE_ATTRIBUTE_READONLY) != 0, "made read-only");
  // The attribute on one file counts as refused, not as read_only_medium, which stands for
  // ERROR_WRITE_PROTECT. The reported numbers differ: path_file_access_error here,
  // permission_denied there.
  check_fault(open_for_writing("kept.ans").fault, HostFault::refused, "read-only file");
  const Opened read_only = open_for_reading("kept.ans");
  check_fault(read_only.fault, HostFault::none, "read-only file, reading");
  if (read_only.fault == HostFault::none) close_file(read_only.file);
  ::SetFileAttributesA("kept.ans", FILE_ATTRIBUTE_NORMAL);

  // The entry is kept.ans, which differs from the name only in case, yet the answer is no match
  // and no fault. case_variant_of then returns nothing and the result of the exact open stands.
  const CaseVariants variants = find_case_variants("KEPT.ANS");
  check(variants.fault == HostFault::none && variants.matches == CaseMatches::none,
        "names ignore case, so no case variant is looked for");
  const Opened other_case = open_for_reading("KEPT.ANS");
  check_fault(other_case.fault, HostFault::none, "a name in another case opens the file");
  if (other_case.fault == HostFault::none) close_file(other_case.file);
}

// Holds one file first for writing and then for reading, and tries other opens against each.
// Sharing is counted for each handle, not each process, so this one process can play both the host
// and the other program.
void shares_a_file_for_reading_only() {
  const Opened writing = create_file("shared.ans");
  check_fault(writing.fault, HostFault::none, "creating");
  const Transferred written = write_block(writing.file, "hello", 5);
  check(written.count == 5 && written.fault == HostFault::none, "writing 5 bytes");
  check(other_program_opens("shared.ans", GENERIC_READ) == ERROR_SUCCESS,
        "another program may read the file being written");
  check(other_program_opens("shared.ans", GENERIC_WRITE) == ERROR_SHARING_VIOLATION,
        "another program may not write the file being written");
  // The host turns the same violation that the raw open above met into locked.
  check_fault(open_for_writing("shared.ans").fault, HostFault::locked,
              "a second writer of the same file");
  // The raw read above succeeded because it let others write. The host's own open for reading does
  // not get past a writer.
  check_fault(open_for_reading("shared.ans").fault, HostFault::locked,
              "reading a file another holder writes");

  // The cut keeps the position, as ftruncate does: the next bytes land after a gap of zeros.
  check_fault(truncate_file(writing.file, 0), HostFault::none, "cutting");
  // The file now has length 0 while the write position is still 5, after "hello".
  check(content_of("shared.ans").empty(), "the cut file is empty");
  const Transferred more = write_block(writing.file, "XY", 2);
  check(more.count == 2 && more.fault == HostFault::none, "writing after the cut");
  // XY lands at offsets 5 and 6, which makes 7 bytes with five zeros in front. The zeros are built
  // by count because a literal would end at its first NUL.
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
  // The buffer is larger than the file, so one read takes all 7 bytes; a read shorter than asked
  // for is no fault.
  const Transferred first = read_block(reading.file, bytes, sizeof bytes);
  check(first.count == 7 && first.fault == HostFault::none, "reading the 7 bytes");
  const Transferred end = read_block(reading.file, bytes, sizeof bytes);
  // LineReader::fetch depends on this: it takes a count of 0 without a fault as the end of the
  // input.
  check(end.count == 0 && end.fault == HostFault::none, "the end reads as 0 bytes, no fault");
  check_fault(close_file(reading.file), HostFault::none, "closing");
}

// Asks for attributes instead of opening the file, so it also answers for folders and leaves no
// handle behind. Failure for whatever cause counts as absent.
bool exists(const char* name) {
  return ::GetFileAttributesA(name) != INVALID_FILE_ATTRIBUTES;
}

// A file of the folder with the bytes, made as another program would make it.
void put(const char* name, const std::string& bytes) {
  // Sharing 0 makes this open fail while another handle reads or writes the file, so holders must
  // be opened after the call. CREATE_ALWAYS empties an existing file, which lets a test put the
  // same name again to start afresh.
  const HANDLE file =
      ::CreateFileA(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD count = 0;
  // The order matters: the write is tried only with a valid handle, and its count is compared last
  // so that a short write fails too.
  check(file != INVALID_HANDLE_VALUE &&
            ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &count, nullptr) &&
            count == bytes.size(),
        std::string("putting ") + name);
  ::CloseHandle(file);
}

// Another program reading the file, with the leave it gives others, until it is let go.
HANDLE other_program_reads(const char* name, DWORD sharing) {
  // Unlike other_program_opens, this leaves the handle open, and the caller must close it to let
  // the file go.
  return ::CreateFileA(name, GENERIC_READ, sharing, nullptr, OPEN_EXISTING, 0, nullptr);
}

// Cuts to a length other than 0, where both the kept bytes and the gap can be seen. Ten bytes put
// the position at 10, the cut leaves 5, and one more byte at offset 10 makes 11: five digits, five
// zeros and X.
void cuts_a_file_to_a_length() {
  const Opened opened = create_file("cut.ans");
  check_fault(opened.fault, HostFault::none, "creating the file to cut");
  if (opened.fault != HostFault::none) return;
  const Transferred written = write_block(opened.file, "0123456789", 10);
  check(written.count == 10 && written.fault == HostFault::none, "writing 10 bytes");
  check_fault(truncate_file(opened.file, 5), HostFault::none, "cutting to 5 bytes");
  check(content_of("cut.ans") == "01234",
        "the cut keeps the first 5 bytes: " + content_of("cut.ans"));
  // The position stays where the writes left it, past the new end.
  const Transferred more = write_block(opened.file, "X", 1);
  check(more.count == 1 && more.fault == HostFault::none, "writing after the cut");
  check(content_of("cut.ans") == "01234" + std::string(5, '\0') + "X",
        "the byte after the cut lands where the writes had got to");
  // 11 is the present length, so nothing may be lost or added.
  check_fault(truncate_file(opened.file, 11), HostFault::none, "a cut at the end");
  check(content_of("cut.ans").size() == 11, "a cut at the end changes nothing");
  check_fault(close_file(opened.file), HostFault::none, "closing the cut file");
}

void holds_a_place_and_tells_the_standing_of_a_file() {
  put("PLACE.ANS", "old");
  const Opened opened = open_for_writing("place.ans");
  check_fault(opened.fault, HostFault::none, "opening the file to place");
  if (opened.fault != HostFault::none) return;
  check(opened.held && opened.file.kind == FileKind::regular,
        "a file on a disk opened for writing is held");
  const Place place = hold_place("place.ans", opened.identity);
  check(place.fault == HostFault::none && place.entry.view() == "PLACE.ANS" && place.renamable &&
            place.folder.number == -1,
        "a name in another case is placed under the entry's own spelling, no folder held: " +
            std::string(place.entry.view()));
  check(::CreateDirectoryA("sub", nullptr) != 0, "a folder is made");
  put("sub\\INNER.ANS", "old");
  const Opened inner = open_for_writing("sub\\inner.ans");
  const Place inner_place = hold_place("sub\\inner.ans", inner.identity);
  check(inner_place.fault == HostFault::none && inner_place.entry.view() == "sub\\INNER.ANS",
        "the folder is kept before the entry's spelling: " + std::string(inner_place.entry.view()));
  if (inner.fault == HostFault::none) close_file(inner.file);

  // Whether the name still leads to the file held there, or still to none.
  struct PlaceCase {
    const char* what;
    const char* name;
    bool holding;  // whether the caller holds PLACE.ANS there, or none
    HostFault fault;
  };
  put("other.ans", "other");
  constexpr PlaceCase place_cases[] = {
      {"a missing file, none held", "gone.ans", false, HostFault::none},
      {"a file where none was held", "PLACE.ANS", false, HostFault::replaced},
      {"a missing file where one was held", "gone.ans", true, HostFault::replaced},
      {"another file than the one held", "other.ans", true, HostFault::replaced},
      {"a missing folder", "missing\\score.ans", false, HostFault::no_such_path},
  };
  for (const PlaceCase& row : place_cases) {
    const Place found = hold_place(row.name, row.holding ? opened.identity : FileIdentity{});
    check_fault(found.fault, row.fault, row.what);
    if (row.fault == HostFault::none) {
      check(found.entry.view() == row.name,
            std::string(row.what) + ": placed under " + std::string(found.entry.view()));
    }
  }

  const Standing alone = standing_of(opened.file);
  check(alone.fault == HostFault::none && alone.replaceable, "a file of one name is replaceable");
  check(::CreateHardLinkA("second.ans", "PLACE.ANS", nullptr) != 0, "a second name is made");
  const Standing linked = standing_of(opened.file);
  check(linked.fault == HostFault::none && !linked.replaceable,
        "a file of two names is not replaceable");
  close_file(opened.file);

  // A device is no file of the folder's: it is not held, and a rename would not replace it.
  const Opened device = open_for_writing("NUL");
  check(device.fault == HostFault::none && device.file.kind == FileKind::special && !device.held,
        "a device opened for writing is not held");
  if (device.fault == HostFault::none) close_file(device.file);
}

// What a killed run, or another program, may have left under a new file's name.
void nothing_there(const char*) {}
void a_plain_file(const char* name) {
  put(name, "leftover");
}
void a_read_only_file(const char* name) {
  put(name, "leftover");
  check(::SetFileAttributesA(name, FILE_ATTRIBUTE_READONLY) != 0, "made read-only");
}
void a_folder(const char* name) {
  check(::CreateDirectoryA(name, nullptr) != 0, "a folder is made");
}

void clears_the_name_for_a_new_file() {
  struct LeftoverCase {
    const char* what;
    void (*make)(const char* name);
    DWORD holder_sharing;  // the leave another program that has it open gives; 0: none has
    HostFault fault;
    bool stays;  // whether it is still there once its holder has let it go
  };
  constexpr LeftoverCase leftover_cases[] = {
      {"nothing there", nothing_there, 0, HostFault::none, false},
      {"a leftover", a_plain_file, 0, HostFault::none, false},
      {"a read-only leftover", a_read_only_file, 0, HostFault::refused, true},
      {"a folder", a_folder, 0, HostFault::unusable_name, true},
      {"a leftover another program reads, letting others read", a_plain_file, FILE_SHARE_READ,
       HostFault::locked, true},
      {"a leftover another program reads, letting others write", a_plain_file,
       FILE_SHARE_READ | FILE_SHARE_WRITE, HostFault::locked, true},
      {"a leftover another program reads, letting others remove it", a_plain_file,
       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, HostFault::none, false},
  };
  int number = 0;
  for (const LeftoverCase& row : leftover_cases) {
    const std::string name = ".leftover-" + std::to_string(++number) + ".vortalix-new";
    row.make(name.c_str());
    const HANDLE holder = row.holder_sharing == 0
                              ? INVALID_HANDLE_VALUE
                              : other_program_reads(name.c_str(), row.holder_sharing);
    check(row.holder_sharing == 0 || holder != INVALID_HANDLE_VALUE,
          std::string(row.what) + ": held");
    check_fault(remove_leftover({}, name.c_str()), row.fault, row.what);
    if (holder != INVALID_HANDLE_VALUE) ::CloseHandle(holder);
    check(exists(name.c_str()) == row.stays,
          std::string(row.what) + (row.stays ? ": removed" : ": left there"));
  }
  check_fault(remove_leftover({}, (std::string(300, 'x') + ".vortalix-new").c_str()),
              HostFault::none, "a name too long for any file");
}

bool is_symbolic_link(const char* name) {
  const DWORD attributes = ::GetFileAttributesA(name);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

void removes_a_link_not_what_it_leads_to() {
  put("led-to.ans", "kept");
  check(::CreateHardLinkA(".hard.vortalix-new", "led-to.ans", nullptr) != 0,
        "a second name is made");
  check_fault(remove_leftover({}, ".hard.vortalix-new"), HostFault::none,
              "a second name of another file");
  check(!exists(".hard.vortalix-new") && content_of("led-to.ans") == "kept",
        "the second name is removed, the file keeps its other name and bytes");

  // Wine's CreateSymbolicLinkA reports success and makes nothing: what a link does is checked
  // only where one is made.
  if (::CreateSymbolicLinkA(".link.vortalix-new", "led-to.ans",
                            SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) == 0 ||
      !is_symbolic_link(".link.vortalix-new")) {
    std::printf("skipped: this system makes no symbolic link, so none is removed or placed\n");
    return;
  }
  check_fault(remove_leftover({}, ".link.vortalix-new"), HostFault::none,
              "a symbolic link under a new file's name");
  check(!exists(".link.vortalix-new") && content_of("led-to.ans") == "kept",
        "the link is removed, not the file it leads to");
  check(::CreateSymbolicLinkA("linked.ans", "led-to.ans",
                              SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) != 0,
        "a link is made");
  const Opened opened = open_for_writing("linked.ans");
  const Place place = hold_place("linked.ans", opened.identity);
  check(opened.fault == HostFault::none && place.fault == HostFault::none && !place.renamable,
        "a bulletin reached through a link is not to be renamed over");
  if (opened.fault == HostFault::none) close_file(opened.file);
}

void makes_a_new_file_shared_with_nobody() {
  const Place here = hold_place("made.ans", {});
  check_fault(here.fault, HostFault::none, "placing a missing file");
  const EntryName name = vortalix::new_file_name_for(here.entry.view());
  const NewFile made = create_new_file(here, name, NewFileAccess::owner_only);
  check_fault(made.fault, HostFault::none, "making a new file");
  if (made.fault != HostFault::none) return;
  check(made.held && made.identity.known() && made.file.kind == FileKind::regular &&
            made.name.view() == name.view(),
        "made new and held, it tells its identity");
  for (const DWORD access : {DWORD{GENERIC_READ}, DWORD{GENERIC_WRITE}, DWORD{DELETE}}) {
    check(other_program_opens(name.c_str(), access) == ERROR_SHARING_VIOLATION,
          "another program may not open the new file for access " + std::to_string(access));
  }
  check(::DeleteFileA(name.c_str()) == 0 && ::GetLastError() == ERROR_SHARING_VIOLATION,
        "another program may not remove the new file");
  check_fault(create_new_file(here, name, NewFileAccess::as_new_bulletin).fault, HostFault::exists,
              "a second new file under the name");
  check_fault(give_standing(made.file, Standing{}), HostFault::none, "giving a standing");

  const Transferred written = write_block(made.file, "0123456789", 10);
  check(written.count == 10 && written.fault == HostFault::none, "writing 10 bytes");
  check_fault(flush_file(made.file), HostFault::none, "flushing the new file");
  struct ReadCase {
    std::size_t offset;
    std::size_t size;
    const char* bytes;
  };
  constexpr ReadCase read_cases[] = {
      {0, 4, "0123"}, {5, 3, "567"}, {8, 10, "89"}, {10, 4, ""}, {20, 4, ""},
  };
  for (const ReadCase& row : read_cases) {
    char bytes[16] = {};
    const Transferred read = read_block_at(made.file, row.offset, bytes, row.size);
    const std::string what = "reading " + std::to_string(row.size) + " bytes at " +
                             std::to_string(row.offset) + ": [" + std::string(bytes, read.count) +
                             "]";
    check(read.fault == HostFault::none && std::string(bytes, read.count) == row.bytes, what);
  }

  check_fault(discard_new_file(here, made), HostFault::none, "discarding the new file");
  check(!exists(name.c_str()), "the discarded new file is gone");
  const NewFile again = create_new_file(here, name, NewFileAccess::owner_only);
  check_fault(again.fault, HostFault::none, "the name is free again");
  if (again.fault == HostFault::none) (void)discard_new_file(here, again);

  check_fault(
      create_new_file(here, EntryName("missing\\.made.ans.vortalix-new"), NewFileAccess::owner_only)
          .fault,
      HostFault::no_such_path, "a new file in a missing folder");
  check(::CreateDirectoryA("made-folder", nullptr) != 0, "a folder is made");
  check_fault(create_new_file(here, EntryName("made-folder"), NewFileAccess::owner_only).fault,
              HostFault::exists, "a new file where a folder is");
}

// What another program does between the making of a new file and its move.
void leaves_it_alone(const char*) {}
void makes_a_bulletin(const char* name) {
  put(name, "theirs");
}

// How a new file is put in place, and how every holder or newcomer at the bulletin's name
// keeps it from being put there.
void puts_a_new_file_in_place() {
  struct PuttingCase {
    const char* what;
    const char* old;  // the old bulletin's bytes; none where there is none
    void (*meanwhile)(const char* name);
    DWORD caller_sharing;  // the leave a caller that has the bulletin open gives; 0: none has
    HostFault fault;
    const char* left;  // the bytes under the bulletin's name afterwards
  };
  constexpr PuttingCase putting_cases[] = {
      {"over the old bulletin", "old", leaves_it_alone, 0, HostFault::none, "new"},
      {"where there was none", nullptr, leaves_it_alone, 0, HostFault::none, "new"},
      {"where one has appeared meanwhile", nullptr, makes_a_bulletin, 0, HostFault::replaced,
       "theirs"},
      {"over one a caller reads, letting others write", "old", leaves_it_alone,
       FILE_SHARE_READ | FILE_SHARE_WRITE, HostFault::locked, "old"},
      {"over one a caller reads, letting others remove it", "old", leaves_it_alone,
       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, HostFault::locked, "old"},
  };
  int number = 0;
  for (const PuttingCase& row : putting_cases) {
    const std::string name = "put-" + std::to_string(++number) + ".ans";
    const std::string what = std::string("putting a new file in place ") + row.what;
    Opened bulletin{};
    if (row.old != nullptr) {
      put(name.c_str(), row.old);
      bulletin = open_for_writing(name.c_str());
    }
    const Place place = hold_place(name.c_str(), bulletin.identity);
    const NewFile made = create_new_file(place, vortalix::new_file_name_for(place.entry.view()),
                                         NewFileAccess::owner_only);
    check(bulletin.fault == HostFault::none && place.fault == HostFault::none &&
              made.fault == HostFault::none,
          what + ": made ready");
    if (made.fault != HostFault::none) continue;
    (void)write_block(made.file, "new", 3);
    row.meanwhile(name.c_str());
    const HANDLE caller = row.caller_sharing == 0
                              ? INVALID_HANDLE_VALUE
                              : other_program_reads(name.c_str(), row.caller_sharing);
    check_fault(put_in_place(place, made, bulletin.file), row.fault, what);
    if (caller != INVALID_HANDLE_VALUE) ::CloseHandle(caller);
    check(content_of(name.c_str()) == row.left,
          what + ": the name gives " + content_of(name.c_str()));
    check(!exists(made.name.c_str()), what + ": the new file's own name is gone");
    check(other_program_opens(name.c_str(), GENERIC_WRITE | DELETE) == ERROR_SUCCESS,
          what + ": both handles are released");
  }

  // Nobody can move a file over one held here: a place whose file is not the one under its
  // name stands for one whose bulletin another run replaced.
  put("put-moved.ans", "old");
  put("put-other.ans", "other");
  const Opened other = open_for_reading("put-other.ans");
  const Opened bulletin = open_for_writing("put-moved.ans");
  Place place = hold_place("put-moved.ans", bulletin.identity);
  place.held = other.identity;
  const NewFile made = create_new_file(place, vortalix::new_file_name_for(place.entry.view()),
                                       NewFileAccess::owner_only);
  if (other.fault == HostFault::none) close_file(other.file);
  check_fault(put_in_place(place, made, bulletin.file), HostFault::replaced,
              "putting a new file in place over a bulletin replaced meanwhile");
  check(content_of("put-moved.ans") == "old" && !exists(made.name.c_str()),
        "the bulletin found there is left, the new file removed");
}

// Standard output as an answer meets it: a pipe whose reader has gone, and no stream at all.
void answers_to_a_gone_reader_and_to_no_stream() {
  // The standard handle belongs to the whole process, so it is kept here and put back as the last
  // step.
  const HANDLE saved = ::GetStdHandle(STD_OUTPUT_HANDLE);
  HANDLE reader = nullptr;
  HANDLE writer = nullptr;
  check(::CreatePipe(&reader, &writer, nullptr, 0) != 0, "a pipe is made");
  ::CloseHandle(reader);
  ::SetStdHandle(STD_OUTPUT_HANDLE, writer);
  // The reading end is already closed, so the write cannot simply wait in the pipe's buffer: it
  // fails, and the host must report that as a reader gone.
  const WriteResult to_pipe = write_to_output("answer\r\n");
  check(!to_pipe.written && to_pipe.reader_gone, "a pipe without a reader: the reader is gone");
  ::CloseHandle(writer);

  ::SetStdHandle(STD_OUTPUT_HANDLE, nullptr);
  // A null handle is what GetStdHandle gives a process that has no standard output. It counts as
  // written, so such a run does not fail for want of a stream.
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
  cuts_a_file_to_a_length();
  holds_a_place_and_tells_the_standing_of_a_file();
  clears_the_name_for_a_new_file();
  removes_a_link_not_what_it_leads_to();
  makes_a_new_file_shared_with_nobody();
  puts_a_new_file_in_place();
  answers_to_a_gone_reader_and_to_no_stream();
  std::printf("win32 host: %d checks, %d failed\n", checks, failures);
  return failures == 0 ? 0 : 1;
}
