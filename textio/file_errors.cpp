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
    case HostFault::replaced:
    case HostFault::exists:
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
    case HostFault::refused:
    case HostFault::unusable_name:
      return error::path_file_access_error;
    default:
      break;
  }

  if (operation == FileOperation::transfer) {
    return fault == HostFault::no_space ? error::disk_full : error::path_file_access_error;
  }
  switch (fault) {
    case HostFault::no_such_path:
      return error::path_not_found;
    case HostFault::no_memory:
      return error::out_of_memory;
    case HostFault::no_handles:
    case HostFault::no_space:
      // No handle to open the file with, or no room in the folder for a new entry.
      return error::too_many_files;
    case HostFault::no_such_file:
      // A missing name while creating can only mean a missing directory on its path.
      return operation == FileOperation::create ? error::path_not_found : error::file_not_found;
    default:
      // A cause no table places: creating is refused, an open fails as a device would.
      return operation == FileOperation::create ? error::path_file_access_error
                                                : error::device_io_error;
  }
}

Failure file_failure(FileOperation operation, HostFault fault, CallSite site) {
  return {error_number_for(operation, fault), site};
}

}  // namespace vortalix
