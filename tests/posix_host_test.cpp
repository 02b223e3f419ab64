// The POSIX host's sorting of system errors, one row per error code it knows.
#include <gtest/gtest.h>

#include <cerrno>

#include "host/posix/errors.h"

namespace vortalix::host {
namespace {

TEST(FaultFromErrno, SortsEachSystemErrorIntoItsCause) {
  const struct {
    int code;
    HostFault fault;
  } rows[] = {
      {ENOENT, HostFault::no_such_file},
      {ENOTDIR, HostFault::no_such_path},
      {EAGAIN, HostFault::locked},
      {EBUSY, HostFault::locked},
      {ETXTBSY, HostFault::locked},
      {EACCES, HostFault::refused},
      {EPERM, HostFault::refused},
      {EISDIR, HostFault::refused},
      {EROFS, HostFault::read_only_medium},
      {EMFILE, HostFault::no_handles},
      {ENFILE, HostFault::no_handles},
      {ENOMEM, HostFault::no_memory},
      {ENOSPC, HostFault::no_space},
      {EDQUOT, HostFault::no_space},
      {EFBIG, HostFault::no_space},
      {ENXIO, HostFault::device_gone},
      {ENODEV, HostFault::device_gone},
      {ENOMEDIUM, HostFault::not_ready},
      {EMEDIUMTYPE, HostFault::media_error},
      {EIO, HostFault::io_error},
      {ELOOP, HostFault::other},
      {ENAMETOOLONG, HostFault::other},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(fault_from_errno(row.code), row.fault) << "errno " << row.code;
  }
}

}  // namespace
}  // namespace vortalix::host
