#include "textio/file_errors.h"

#include "textio/run_error.h"

namespace vortalix {

using host::HostFault;

std::uint8_t error_number_for(FileOperation operation, HostFault fault) {
  // Device failures read the same whatever the program was doing with the file.
  switch (fault) {
    case HostFault::interrupted:
      return error::stopped_by_signal;
    case HostFault::locked:
    case HostFault::read_only_medium:
      return error::permission_denied;
    case HostFault::device_gone:
      return error::device_unavailable;
    case HostFault::not_ready:
      return error::disk_not_ready;
    case HostFault::media_error:
      return error::disk_media_error;
    case HostFault::write_fault:
      return error::device_fault;
    case HostFault::io_error:
      return error::device_io_error;
    default:
      break;
  }

  const bool opening = operation != FileOperation::transfer;
  if (fault == HostFault::no_memory && opening) return error::out_of_memory;
  if (fault == HostFault::refused) return error::path_file_access_error;
  if (fault == HostFault::no_such_path) {
    return opening ? error::path_not_found : error::path_file_access_error;
  }

  switch (operation) {
    case FileOperation::open_input:
      return error::file_not_found;
    case FileOperation::open_output:
      return error::too_many_files;
    case FileOperation::create:
      // A missing name while creating can only mean a missing directory on its path, and a
      // full medium or directory leaves no room for the new entry.
      if (fault == HostFault::no_such_file) return error::path_not_found;
      if (fault == HostFault::no_space || fault == HostFault::no_handles) {
        return error::too_many_files;
      }
      return error::path_file_access_error;
    case FileOperation::transfer:
      if (fault == HostFault::no_space) return error::disk_full;
      return error::path_file_access_error;
  }
  return error::path_file_access_error;
}

Failure file_failure(FileOperation operation, HostFault fault, CallSite site) {
  return {error_number_for(operation, fault), site};
}

}  // namespace vortalix
