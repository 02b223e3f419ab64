// How the POSIX host sorts the system's error codes into the causes the program reports.
#pragma once

#include "host/files.h"

namespace vortalix::host {

HostFault fault_from_errno(int code);

}  // namespace vortalix::host
