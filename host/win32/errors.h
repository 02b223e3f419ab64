// How the Win32 host sorts the system's error codes into the causes the program reports.
#pragma once

#include <cstdint>

#include "host/files.h"

namespace vortalix::host {

// code is a Win32 error code as GetLastError returns it.
HostFault fault_from_error(std::uint32_t code);

}  // namespace vortalix::host
