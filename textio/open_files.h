// The open files of a run: the score sheet and the bulletin while they are open. The exits walk
// this set to close whatever is still open, and a second opening of an open name is refused.
#pragma once

#include <string_view>

namespace vortalix {

class LineReader;
class LineWriter;

class OpenFiles {
 public:
  void enter(LineReader& reader) { reader_ = &reader; }
  void enter(LineWriter& writer) { writer_ = &writer; }
  void leave(const LineReader& reader);
  void leave(const LineWriter& writer);

  // Whether a file of that name is open for reading or writing.
  bool holds(std::string_view name) const;

  LineReader* open_reader() const { return reader_; }
  LineWriter* open_writer() const { return writer_; }

 private:
  LineReader* reader_ = nullptr;
  LineWriter* writer_ = nullptr;
};

}  // namespace vortalix
