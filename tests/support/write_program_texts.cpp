// Writes the texts of the program that scripts and documents must quote exactly into the folder
// named on the command line, so that they are taken from the build rather than read from the C++
// source: key_prompt.txt, the key prompt byte for byte as the program shows it, and
// new_file_name.txt, the name of the new file a run with --keep-old makes beside score.ans.
#include <cstdio>
#include <string>
#include <string_view>

#include "app/messages.h"
#include "convert/conversion_run.h"
#include "textio/line_writer.h"

namespace {

bool write_file(const std::string& path, std::string_view bytes) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) {
    std::perror(path.c_str());
    return false;
  }
  const std::size_t written = std::fwrite(bytes.data(), 1, bytes.size(), out);
  const bool closed = std::fclose(out) == 0;
  if (written != bytes.size() || !closed) {
    std::perror(path.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: write_program_texts FOLDER\n", stderr);
    return 2;
  }
  const std::string folder = std::string(argv[1]) + "/";
  const bool written = write_file(folder + "key_prompt.txt", vortalix::key_prompt) &&
                       write_file(folder + "new_file_name.txt",
                                  vortalix::new_file_name_for(vortalix::bulletin_name).view());
  return written ? 0 : 1;
}
