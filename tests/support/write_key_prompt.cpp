// Writes the key prompt, byte for byte as the program shows it, to the file named on the command
// line, so that a script can take the prompt from the build rather than read the C++ source.
#include <cstdio>

#include "app/messages.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: write_key_prompt FILE\n", stderr);
    return 2;
  }
  std::FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  const std::size_t written =
      std::fwrite(vortalix::key_prompt.data(), 1, vortalix::key_prompt.size(), out);
  const bool closed = std::fclose(out) == 0;
  if (written != vortalix::key_prompt.size() || !closed) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
