// The open files of a run: the score sheet and the bulletin while they are open. The exits walk
// this set to close whatever is still open, and a second opening of an open file is refused. A
// reader or writer leaves it when it closes, and at the latest when it is destroyed, so that the
// set never points at one that is gone.
#pragma once

#include "host/files.h"

namespace vortalix {

class LineReader;
class LineWriter;

class OpenFiles {
 public:
  void enter(LineReader& reader) { reader_ = &reader; }
  void enter(LineWriter& writer) { writer_ = &writer; }
  void leave(const LineReader& reader);
  void leave(const LineWriter& writer);

  // Whether that file is open for reading or writing, under whatever name.
  bool holds(const host::FileIdentity& file) const;

  LineReader* open_reader() { return reader_; }
  LineWriter* open_writer() { return writer_; }
  const LineReader* open_reader() const { return reader_; }
  const LineWriter* open_writer() const { return writer_; }

 private:
  LineReader* reader_ = nullptr;
  LineWriter* writer_ = nullptr;
};

}  // namespace vortalix
