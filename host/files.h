// The file services of the operating system: the only way the program touches files.
// Calls never throw; a failure comes back as a HostFault, the operating system's error sorted
// into the causes the program tells apart. The program links one implementation (POSIX, or
// Win32 on Windows), the tests a fake that can make any single call fail.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace vortalix::host {

enum class HostFault : std::uint8_t {
  none,
  no_such_file,      // the name is not in its directory
  no_such_path,      // a directory on the way to the name is missing, or the server or share
  unusable_name,     // the name leads nowhere: a loop of links, or a name too long
  locked,            // another holder has the file shared or locked against this access
  refused,           // access refused for another cause: rights, a directory, ...
  read_only_medium,  // the medium is write-protected
  no_handles,        // no free file handle
  no_memory,
  no_space,     // the medium, the directory or the file-size limit is full
  device_gone,  // the addressed unit does not exist
  not_ready,    // the drive has no medium or is not ready
  media_error,  // the drive does not recognise the medium
  write_fault,
  io_error,     // any other device failure: data, seek or read errors, stale network files
  interrupted,  // a wait for the file was given up because the program is to terminate
  would_wait,   // a write that may not wait found no room: a FIFO's reader is behind
  no_locks,     // the file system keeps no locks (network storage without a lock service)
  exists,       // something is already under the name a new file was to be made with
  replaced,     // the name no longer leads to the file held, or now leads to one where there was
                // none: another run or program has put a file in its place
  other,
};

enum class FileKind : std::uint8_t {
  regular,  // a file on a medium: its reads and writes never wait for another program
  special,  // a FIFO, a terminal or another device: they may wait, and it cannot be emptied
};

// An open file.
struct FileHandle {
  int number = -1;  // the system's descriptor, or a Win32 handle, which fits in 32 bits
  FileKind kind = FileKind::regular;
};

// What tells one file from another whatever names lead to it: its volume and its number there.
struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;

  bool known() const { return volume != 0 || index != 0; }
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

struct Opened {
  FileHandle file;        // open only when fault is none
  FileIdentity identity;  // known when fault is none, and where the host can tell which file
                          // another holder kept it from opening (locked)
  HostFault fault;
  bool held = false;  // held against other runs until it is closed (open_for_writing)
};

struct Transferred {
  std::size_t count;  // bytes read or taken, also when fault is set
  HostFault fault;
};

// How many entries of a directory bear a name when the case of its letters is ignored.
enum class CaseMatches : std::uint8_t { none, one, several };

struct CaseVariants {
  CaseMatches matches;  // meaningful only when fault is none
  std::string name;     // the entry's own spelling, when matches is one
  HostFault fault;
};

// Interrupted calls. A request to terminate (defer_termination, host/console.h) is noted, not
// acted on in the middle of a call; each call below, and each console call that waits, follows
// one rule for it, so that a termination is neither lost nor waited through:
// - A call that may wait for another program (a read or write of a special file, a write to a
//   standard stream, the key) looks at the notes before it waits and wakes for a note while it
//   waits. Once a termination is noted it gives up with the fault interrupted, keeping what it
//   took: the program is to end, and the other program may never come.
// - An open may wait too (for a FIFO's other end) but cannot be woken safely. A termination
//   noted before it makes it give up with interrupted; one that comes while it waits ends the
//   program on the spot, since nothing has been changed yet that would need undoing.
// - A call that does not wait (on a regular file, the folder scan, the truncation) completes:
//   when a signal interrupts the system call, it is made again, unless a termination has been
//   noted; then the call gives up with interrupted, as a waiting one would.
// - A close is never made again: the system has released the handle even when the close was
//   interrupted, and a second close could release another file's. It counts as done.
// - write_without_waiting never waits, so nothing interrupts it.
// - Removing a new file the run made is made again whatever is noted: it is part of ending in
//   good order.
// A host that is never asked to terminate (Windows: closing the console or logging off ends the
// process from outside) has nothing to give up: its calls end by their own outcome.

// Sets the process up so that file services report their failures instead of stopping it.
void prepare_file_services();

// Finds the entries of the current directory whose names equal name when only the case of the
// ASCII letters A to Z and a to z is ignored, the exact spelling included. A host whose file
// names ignore case anyway finds none. The fault is set when the directory cannot be read.
CaseVariants find_case_variants(const char* name);

// Opens an existing file, relative to the current directory, for reading only. A directory is
// refused, as a host that cannot open a directory as a file would.
Opened open_for_reading(const char* name);

// Opens an existing file for writing only, at its start, without changing it. The writer holds
// a regular file against other writers until it closes it: a file another holder keeps is
// locked. Once held, the name must still lead to it: replaced when another run has put a new
// file in its place meanwhile, which that run has written. A special file is not held: a hold on
// a device would be every program's. Where the file system keeps no locks, the file is opened
// all the same, not held.
Opened open_for_writing(const char* name);

// Opens the file for writing, creating it empty when it is missing; a name that is a link to a
// missing file creates the file the link leads to.
Opened create_file(const char* name);

// Reads up to size bytes; a count of 0 without a fault is the end of the file. A special file is
// waited for until it has bytes to give.
Transferred read_block(FileHandle file, char* bytes, std::size_t size);

// Writes the bytes at the current position, a special file waited for until it takes them. A
// count below size means the host took no more.
Transferred write_block(FileHandle file, const char* bytes, std::size_t size);

// Writes the bytes in one call that does not wait, for a program that is to terminate and may
// not wait for a reader: a FIFO takes up to 4096 bytes whole or not at all (would_wait when it
// has no room for them), a device may take part. Meant for a special file; a regular file never
// waits anyway.
Transferred write_without_waiting(FileHandle file, const char* bytes, std::size_t size);

// Cuts a regular file to the length: zero to empty it, or back to where its last whole line ends.
HostFault truncate_file(FileHandle file, std::size_t length);

// Releases the handle, also when the close reports a fault.
HostFault close_file(FileHandle file);

// Replacing a file whole: a new file is written beside it under a name of its own, flushed, and
// renamed over it, so that a reader, or a machine that loses power, sees the old file or the new
// one, never part of either. Every step after the first is made relative to the folder held
// open, never by a path looked up again, so that nobody can steer a step to another folder by
// changing a name on the way.

// A file's name in its folder, kept in the object itself, so that keeping one asks the system for
// no memory. No file system takes a name longer than 255 bytes, and a new file's name adds a few
// to the name it is made from; a name that does not fit is kept empty and marked too long.
class EntryName {
 public:
  EntryName() { bytes_[0] = '\0'; }
  explicit EntryName(std::string_view name) : EntryName() { append(name); }
  // Copies the name alone, not the room behind it.
  EntryName(const EntryName& other) : size_(other.size_), too_long_(other.too_long_) {
    std::memcpy(bytes_.data(), other.bytes_.data(), size_ + 1);
  }
  EntryName& operator=(const EntryName& other) {
    if (this == &other) return *this;
    size_ = other.size_;
    too_long_ = other.too_long_;
    std::memcpy(bytes_.data(), other.bytes_.data(), size_ + 1);
    return *this;
  }
  ~EntryName() = default;

  EntryName& append(std::string_view more) {
    if (too_long_ || more.size() > capacity - size_) {
      too_long_ = true;
      size_ = 0;
    } else {
      std::memcpy(bytes_.data() + size_, more.data(), more.size());
      size_ += more.size();
    }
    bytes_[size_] = '\0';
    return *this;
  }

  const char* c_str() const { return bytes_.data(); }
  std::string_view view() const { return {bytes_.data(), size_}; }
  bool too_long() const { return too_long_; }

 private:
  static constexpr std::size_t capacity = 255 + 32;
  // Written only as far as the name and its end; the rest is never read.
  std::array<char, capacity + 1> bytes_;  // cppcheck-suppress uninitMemberVar
  std::size_t size_ = 0;
  bool too_long_ = false;
};

// The folder that holds the file a name leads to, held open, and that file's own name in it.
struct Place {
  FileHandle folder;  // number -1 on a host that names files by their paths alone
  EntryName entry;    // the file's name in the folder (its path, on such a host)
  FileIdentity held;  // the file the caller holds there; unknown when there was none
  bool renamable;     // false where a file may not take the entry's place by a rename (a link
                      // on a host that does not follow it)
  HostFault fault;
};

// Follows the symbolic links that the last part of name is, opens the folder of the place they
// lead to, and checks there that the entry is the file held (with held unknown: that nothing is
// there). Fails with replaced when it is not (another run or program has put a file in its place
// meanwhile), no_such_path when the folder is missing, unusable_name for a loop of links. Nothing
// is created or removed.
Place hold_place(const char* name, const FileIdentity& held);

// What a rename would change of the open file for everyone else, and what the new file must be
// given so that it changes nothing.
struct Standing {
  bool replaceable;  // a regular file with one name and no access list or extended attributes
  std::uint32_t owner;
  std::uint32_t group;
  std::uint32_t mode;
  HostFault fault;
};
Standing standing_of(FileHandle file);

// Clears the name in the place's folder for a new file: removes what a run that was killed left
// there. Nothing there, or a name longer than the file system takes, is no fault. Fails with
// locked when it is a file another run holds (its new file, being written), no_locks when the
// file system cannot tell (it is left as it is), refused when it may not be removed (a sticky or
// append-only folder), unusable_name when it is a folder.
HostFault remove_leftover(const Place& place, const char* name);

// How a new file is made.
enum class NewFileAccess : std::uint8_t {
  owner_only,      // for the owner alone until it is given the old file's standing
  as_new_bulletin  // as create_file makes a file: its mode from the umask and the folder
};

// A new file made in a place's folder, and the name it was made under.
struct NewFile {
  FileHandle file;
  FileIdentity identity;
  EntryName name;
  bool held;  // held against other runs; false where the file system keeps no locks
  HostFault fault;
};

// Makes a new file under name in the place's folder, open for reading and writing, never taking
// what is there and never following a link: exists when anything is under the name. Then holds
// it against other runs, and checks that the name still leads to it: replaced when another run
// took it for a leftover and removed it meanwhile (the file is then let go). Fails with refused
// or read_only_medium when the folder may not be written, unusable_name when the name is too long
// for the file system.
NewFile create_new_file(const Place& place, const EntryName& name, NewFileAccess access);

// Gives the new file the old file's owner, group and mode. Fails with refused when they cannot be
// given: the old file is then not to be replaced by a rename.
HostFault give_standing(FileHandle file, const Standing& old);

// Makes the medium hold the file's content, so that a loss of power after a rename cannot leave
// the new name on a file that is not all there.
HostFault flush_file(FileHandle file);

// Reads up to size bytes from the offset of a regular file; a count below size is its end.
Transferred read_block_at(FileHandle file, std::size_t offset, char* bytes, std::size_t size);

// Renames the new file over the place's entry: over the file held there (bulletin, the handle the
// caller holds it by) or, where there was none (bulletin number -1), only while there still is
// none. Both names are checked first: replaced when the entry no longer leads to the file held,
// or leads to one where there was none, or the new file's name no longer leads to it. The gap
// between that check and the rename remains.
// Fails with refused, having changed and released nothing, when the folder or the mount refuses
// the rename (its rights, an append-only folder, a mount point): the caller may write in place.
// Otherwise both handles are released, and on any failure the new file is removed.
HostFault put_in_place(const Place& place, const NewFile& made, FileHandle bulletin);

// Removes the new file, while it is still held and only where its name still leads to it, and
// releases its handle. Removing it is made again whatever is noted: it is part of ending in good
// order.
HostFault discard_new_file(const Place& place, const NewFile& made);

}  // namespace vortalix::host
