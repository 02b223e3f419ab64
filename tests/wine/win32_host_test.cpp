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

// Covers what has to be known before a file is replaced: the name its entry really has, which file
// it is, and whether another name leads to it.
void tells_the_place_and_standing_of_a_file() {
  put("PLACE.ANS", "old");
  const Place place = place_of("place.ans");
  check(place.fault == HostFault::none && place.path == "PLACE.ANS" && place.identity.known(),
        "a name in another case is placed under the entry's own spelling: " + place.path);
  check(::CreateDirectoryA("sub", nullptr) != 0, "a folder is made");
  put("sub\\INNER.ANS", "old");
  check(place_of("sub\\inner.ans").path == "sub\\INNER.ANS",
        "the folder is kept before the entry's spelling: " + place_of("sub\\inner.ans").path);
  // Absence is not a fault here, so a caller has to ask identity.known() to tell a missing file
  // from one that is there.
  const Place missing = place_of("gone.ans");
  check(missing.fault == HostFault::none && missing.path == "gone.ans" && !missing.identity.known(),
        "a missing file is placed under the name given, its identity unknown");

  const Opened opened = open_for_writing("PLACE.ANS");
  check_fault(opened.fault, HostFault::none, "opening the placed file");
  if (opened.fault != HostFault::none) return;
  // The standing is asked twice through one open handle, before and after the second name is made,
  // so the answer must follow the file's present state and not that at its opening.
  const Standing alone = standing_of(opened.file);
  check(alone.fault == HostFault::none && alone.replaceable, "a file of one name is replaceable");
  check(::CreateHardLinkA("second.ans", "PLACE.ANS", nullptr) != 0, "a second name is made");
  const Standing linked = standing_of(opened.file);
  // Putting a new file under one name would leave the other name with the old bytes.
  check(linked.fault == HostFault::none && !linked.replaceable,
        "a file of two names is not replaceable");
  close_file(opened.file);
}

// Follows a replacement through its whole course: open, write, flush, then put in place over the
// old file. The flush comes before the rename, so that the name is not given to bytes still
// waiting to be flushed.
void writes_a_replacement_and_puts_it_in_place() {
  // A leftover of a run ended from outside is taken and emptied.
  put("vortalix.new", "leftover of a killed run");
  const Opened replacement = open_replacement("vortalix.new");
  check_fault(replacement.fault, HostFault::none, "taking a leftover replacement");
  if (replacement.fault != HostFault::none) return;
  check(replacement.identity.known(), "the replacement tells its identity");
  check(content_of("vortalix.new").empty(), "the leftover is emptied");
  // Held: no second run takes it, and no other program writes it, but it may be read.
  check_fault(open_replacement("vortalix.new").fault, HostFault::locked,
              "a second run's replacement");
  check(other_program_opens("vortalix.new", GENERIC_WRITE) == ERROR_SHARING_VIOLATION,
        "another program may not write the replacement");
  const Transferred written = write_block(replacement.file, "new", 3);
  check(written.count == 3 && written.fault == HostFault::none, "writing the replacement");
  check_fault(flush_file(replacement.file), HostFault::none, "flushing the replacement");

  put("score.ans", "old");
  const Opened old = open_for_writing("score.ans");
  check_fault(old.fault, HostFault::none, "opening the old file");
  // Neither file is closed here afterwards: put_in_place takes over both the replacement and the
  // old file.
  check_fault(put_in_place(replacement.file, "vortalix.new", old.file, "score.ans"),
              HostFault::none, "putting the replacement in place");
  check(content_of("score.ans") == "new", "the name now gives the new bytes");
  check(!exists("vortalix.new"), "the replacement's own name is gone");
  // A replacement handle still open would answer this request to write with a sharing violation,
  // as it did while the replacement was being written.
  check(other_program_opens("score.ans", GENERIC_WRITE) == ERROR_SUCCESS,
        "both handles are released");

  // Without an old file, the replacement is put in place all the same.
  const Opened first = open_replacement("vortalix.new");
  check_fault(first.fault, HostFault::none, "a replacement without a leftover");
  if (first.fault == HostFault::none) {
    // The empty braces stand for no old file.
    check_fault(put_in_place(first.file, "vortalix.new", {}, "first.ans"), HostFault::none,
                "putting a replacement where no file was");
    check(exists("first.ans") && !exists("vortalix.new"), "the new file is there, alone");
  }
}

// How the rename fails for each holder of the old file or of the replacement, and that the old
// file is left as it was and the replacement removed.
struct HeldCase {
  // Begins each message of the row, so that a failure names its case.
  const char* what;
  const char* held;  // the name another program holds
  DWORD sharing;     // the leave it gives others
  // The cause expected from open_replacement.
  HostFault opening;
  // The cause expected from put_in_place. It is looked at only when the replacement could be
  // opened, so in the rows whose opening is locked this value is never compared.
  HostFault putting;
};

// A reader of the old file does not stop the replacement from being opened but does stop the
// rename, even when it lets others delete the file. A reader of the leftover stops the run one
// step earlier, at the opening.
constexpr HeldCase held_cases[] = {
    {"the old file, read by a program that lets others read", "score.ans", FILE_SHARE_READ,
     HostFault::none, HostFault::locked},
    {"the old file, read by a program that lets others write", "score.ans",
     FILE_SHARE_READ | FILE_SHARE_WRITE, HostFault::none, HostFault::locked},
    {"the old file, read by a program that lets others remove it", "score.ans",
     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, HostFault::none, HostFault::locked},
    {"a leftover, read by a program that lets others read", "vortalix.new", FILE_SHARE_READ,
     HostFault::locked, HostFault::none},
    {"a leftover, read by a program that lets others write", "vortalix.new",
     FILE_SHARE_READ | FILE_SHARE_WRITE, HostFault::locked, HostFault::none},
};

// Each row starts from the same two files and must end with "old" in score.ans, whichever step
// failed.
void a_holder_keeps_the_old_file() {
  for (const HeldCase& row : held_cases) {
    put("score.ans", "old");
    put("vortalix.new", "leftover");
    // Opened only after both files are put, since put asks for exclusive use and would fail
    // against this holder.
    const HANDLE holder = other_program_reads(row.held, row.sharing);
    check(holder != INVALID_HANDLE_VALUE, std::string(row.what) + ": held");
    const Opened replacement = open_replacement("vortalix.new");
    check_fault(replacement.fault, row.opening, std::string(row.what) + ", taking the replacement");
    if (replacement.fault == HostFault::none) {
      (void)write_block(replacement.file, "new", 3);
      // No old file is passed, so the row's holder is the only one keeping score.ans open and the
      // locked result can come from nothing else.
      check_fault(put_in_place(replacement.file, "vortalix.new", {}, "score.ans"), row.putting,
                  std::string(row.what) + ", putting it in place");
      // The failed rename has to clean up after itself: no discard_replacement follows.
      check(!exists("vortalix.new"), std::string(row.what) + ": the replacement is removed");
    }
    ::CloseHandle(holder);
    // The holder is closed first because, in the rows that hold the leftover, its sharing does not
    // allow deletion and the leftover could not be removed for the next row.
    check(content_of("score.ans") == "old",
          std::string(row.what) + ": the old file holds " + content_of("score.ans"));
    (void)::DeleteFileA("vortalix.new");
  }
}

// Covers giving up a half-written replacement, and a name that is taken by something other than a
// file.
void discards_a_replacement_and_refuses_what_is_not_one() {
  const Opened replacement = open_replacement("vortalix.new");
  check_fault(replacement.fault, HostFault::none, "a replacement to discard");
  if (replacement.fault == HostFault::none) {
    (void)write_block(replacement.file, "part", 4);
    check_fault(discard_replacement(replacement.file, "vortalix.new"), HostFault::none,
                "discarding the replacement");
    check(!exists("vortalix.new"), "the discarded replacement is gone");
    // Windows keeps a deleted file's name in use until its last handle is closed, so opening it
    // again shows that discarding also let go of the handle.
    const Opened again = open_replacement("vortalix.new");
    check_fault(again.fault, HostFault::none, "the name is free again");
    if (again.fault == HostFault::none) (void)discard_replacement(again.file, "vortalix.new");
  }
  (void)::DeleteFileA("vortalix.new");
  check(::CreateDirectoryA("folder.new", nullptr) != 0, "a folder is made");
  // A folder is refused to the ordinary opens but is unusable_name here. error_number_for reports
  // path_file_access_error for both.
  check_fault(open_replacement("folder.new").fault, HostFault::unusable_name,
              "a folder under the replacement's name");
  check(exists("folder.new"), "the folder is left alone");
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

// Runs every test even after failures and ends with status 1 if a check failed. The tests share
// one folder, which must start empty; those that reuse score.ans or vortalix.new put them afresh
// or leave the name free.
int main() {
  using namespace vortalix::host;
  // Comes before the first use of the host's file services.
  prepare_file_services();
  follows_each_system_error_to_its_number();
  opens_and_refuses_like_the_posix_host();
  shares_a_file_for_reading_only();
  cuts_a_file_to_a_length();
  tells_the_place_and_standing_of_a_file();
  writes_a_replacement_and_puts_it_in_place();
  a_holder_keeps_the_old_file();
  discards_a_replacement_and_refuses_what_is_not_one();
  answers_to_a_gone_reader_and_to_no_stream();
  std::printf("win32 host: %d checks, %d failed\n", checks, failures);
  return failures == 0 ? 0 : 1;
}
