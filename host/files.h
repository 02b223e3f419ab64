// The file services of the operating system: the only way the program touches files.
// Calls never throw; a failure comes back as a HostFault, the operating system's error sorted
// into the causes the program tells apart. The program links one implementation (POSIX, or
// Win32 on Windows), the tests a fake that can make any single call fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vortalix::host {

enum class HostFault : std::uint8_t {
  none,
  no_such_file,      // the name is not in its directory
  exists,            // a file to be created is there already
  no_such_path,      // a directory on the way to the name is missing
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
  io_error,     // any other device failure: data, seek or read errors
  interrupted,  // a wait for the file was given up because the program is to terminate
  other,
};

using FileHandle = int;

struct Opened {
  FileHandle handle;  // meaningful only when fault is none
  HostFault fault;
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
// the file against other writers until it closes it: a file another writer holds is locked.
Opened open_for_writing(const char* name);

// Creates a new, empty file and opens it for writing; exists when the name is taken.
Opened create_file(const char* name);

// Reads up to size bytes; a count of 0 without a fault is the end of the file.
Transferred read_block(FileHandle file, char* bytes, std::size_t size);

// Writes the bytes at the current position. A count below size means the host took no more.
Transferred write_block(FileHandle file, const char* bytes, std::size_t size);

// Cuts the file to zero length.
HostFault truncate_file(FileHandle file);

// Releases the handle, also when the close reports a fault.
HostFault close_file(FileHandle file);

}  // namespace vortalix::host
