#include "support/fifo_reader.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace vortalix::testing {

FifoReader::FifoReader(const std::string& path)
    : fd_(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {
  if (fd_ >= 0) thread_ = std::thread([this] { drain(); });
}

FifoReader::~FifoReader() {
  if (thread_.joinable()) finish();
  if (fd_ >= 0) ::close(fd_);
}

std::string FifoReader::finish() {
  program_ended_ = true;
  thread_.join();
  return bytes_;
}

void FifoReader::drain() {
  for (;;) {
    pollfd wanted{fd_, POLLIN, 0};
    // A hang-up comes only once a writer has been and gone, not before the first one opens.
    const int ready = ::poll(&wanted, 1, 100);
    if (ready == 0 && program_ended_) return;
    if (ready <= 0) continue;
    char buffer[4096];
    const ssize_t count = ::read(fd_, buffer, sizeof buffer);
    if (count == 0) return;
    if (count > 0) bytes_.append(buffer, static_cast<std::size_t>(count));
  }
}

}  // namespace vortalix::testing
