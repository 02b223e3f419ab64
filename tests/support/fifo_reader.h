// Reads a FIFO from the test's side while the program writes it, as a caller's terminal or a
// BBS reading the bulletin through a FIFO would.
#pragma once

#include <atomic>
#include <string>
#include <thread>

namespace vortalix::testing {

// Opens the FIFO for reading without waiting for a writer, and drains it in a thread of its own
// until the program closes it, or has ended without opening it.
class FifoReader {
 public:
  explicit FifoReader(const std::string& path);
  ~FifoReader();
  FifoReader(const FifoReader&) = delete;
  FifoReader& operator=(const FifoReader&) = delete;

  bool opened() const { return fd_ >= 0; }

  // All the bytes read, once the program has ended.
  std::string finish();

 private:
  void drain();

  int fd_;
  std::atomic<bool> program_ended_{false};
  std::string bytes_;
  std::thread thread_;
};

}  // namespace vortalix::testing
