// vortalix: turns the score sheet "score.txt" in the current folder into the coloured
// bulletin "score.ans". Without arguments it converts; see app/arguments.h for the others.
#include <cstddef>
#include <span>

#include "app/frame.h"

int main(int argc, char** argv) {
  // A program started without even its own name has no arguments either.
  const std::size_t count = argc > 1 ? static_cast<std::size_t>(argc - 1) : 0;
  return vortalix::run_program(std::span<const char* const>(argv + (argc > 0 ? 1 : 0), count));
}
