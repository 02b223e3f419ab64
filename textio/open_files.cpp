/*
 * Members leave by address, while a file is looked up by identity, so another name for it still
 * matches.
 */
#include "textio/open_files.h"

#include "textio/line_reader.h"
#include "textio/line_writer.h"

namespace vortalix {

void OpenFiles::leave(const LineReader& reader) {
  if (reader_ == &reader) reader_ = nullptr;
}

void OpenFiles::leave(const LineWriter& writer) {
  // A writer closed earlier leaves again when destroyed; that repeat changes nothing.
  if (writer_ == &writer) writer_ = nullptr;
}

bool OpenFiles::holds(const host::FileIdentity& file) const {
  return (reader_ != nullptr && reader_->identity() == file) ||
         (writer_ != nullptr && writer_->identity() == file);
}

}  // namespace vortalix
