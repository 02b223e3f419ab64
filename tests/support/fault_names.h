// The names of the host's fault causes, for messages of failed checks.
#pragma once

#include "host/files.h"

namespace vortalix::testing {

// Gives a host fault the spelling of its own enumerator, so that a failed check can print a word
// instead of a number. The strings are literals, so the pointer stays valid for the whole run and
// nobody frees it.
inline const char* fault_name(host::HostFault fault) {
  using host::HostFault;
  switch (fault) {
    case HostFault::none:
      return "none";
    case HostFault::no_such_file:
      return "no_such_file";
    case HostFault::no_such_path:
      return "no_such_path";
    case HostFault::unusable_name:
      return "unusable_name";
    case HostFault::interrupted:
      return "interrupted";
    case HostFault::locked:
      return "locked";
    case HostFault::refused:
      return "refused";
    case HostFault::read_only_medium:
      return "read_only_medium";
    case HostFault::no_handles:
      return "no_handles";
    case HostFault::no_memory:
      return "no_memory";
    case HostFault::no_space:
      return "no_space";
    case HostFault::device_gone:
      return "device_gone";
    case HostFault::not_ready:
      return "not_ready";
    case HostFault::media_error:
      return "media_error";
    case HostFault::write_fault:
      return "write_fault";
    case HostFault::io_error:
      return "io_error";
    case HostFault::would_wait:
      return "would_wait";
    case HostFault::no_locks:
      return "no_locks";
    case HostFault::exists:
      return "exists";
    case HostFault::replaced:
      return "replaced";
    case HostFault::other:
      return "other";
  }
  // Reached only by a value that matches no case above. The switch has no default label, which
  // lets a compiler that warns about unhandled enumerators point at a newly added one.
  return "?";
}

}  // namespace vortalix::testing
