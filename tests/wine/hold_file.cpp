// Holds a file open for reading, as another program would (a BBS showing the bulletin, a run
// that has the replacement), until its standard input ends, so that a test can run vortalix.exe
// while the file is held and see how it fails.
//
//   hold_file NAME SHARING
//
// SHARING is the leave given to others, "read", "read-write" or "read-write-delete". Once the
// file is held, "held" and a line end are written to standard output; an open that fails
// writes "refused" and the error code, and ends with status 1.
#include <windows.h>

#include <cstdio>
#include <cstring>

namespace {

struct Sharing {
  const char* name;
  DWORD mode;
};

constexpr Sharing sharings[] = {
    {"read", FILE_SHARE_READ},
    {"read-write", FILE_SHARE_READ | FILE_SHARE_WRITE},
    {"read-write-delete", FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE},
};

}  // namespace

int main(int argc, char** argv) {
  const Sharing* sharing = nullptr;
  for (const Sharing& candidate : sharings) {
    if (argc == 3 && std::strcmp(argv[2], candidate.name) == 0) sharing = &candidate;
  }
  if (sharing == nullptr) {
    std::fprintf(stderr, "usage: hold_file NAME read|read-write|read-write-delete\n");
    return 2;
  }
  const HANDLE file = ::CreateFileA(argv[1], GENERIC_READ, sharing->mode, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    std::printf("refused %lu\n", ::GetLastError());
    return 1;
  }
  std::printf("held\n");
  std::fflush(stdout);
  // Until the test closes the other end.
  char input = 0;
  DWORD count = 0;
  while (::ReadFile(::GetStdHandle(STD_INPUT_HANDLE), &input, 1, &count, nullptr) && count > 0) {
  }
  ::CloseHandle(file);
  return 0;
}
