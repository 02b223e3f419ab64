/*
 * Turns an error number into the text of a failure report by searching a constant table, with one
 * fixed text for numbers that have no row. Checks at compile time keep the rows in order and the
 * texts within longest_message, the room the report's fixed buffer sets aside.
 */
#include "app/messages.h"

#include <array>

#include "textio/run_error.h"

namespace vortalix {
namespace {

struct Message {
  std::uint8_t number;
  std::string_view text;
};

// The array's size follows from its rows, so a new message needs only a row at its number's place.
constexpr std::array messages{
    Message{error::illegal_function_call, "Illegal function call"},
    Message{error::overflow, "Overflow"},
    Message{error::out_of_memory, "Out of memory"},
    Message{error::out_of_string_space, "Out of string space"},
    Message{error::device_fault, "Device fault"},
    Message{error::bad_file_name_or_number, "Bad file name or number"},
    Message{error::file_not_found, "File not found"},
    Message{error::file_already_open, "File already open"},
    Message{error::device_io_error, "Device I/O error"},
    Message{error::disk_full, "Disk full"},
    Message{error::input_past_end, "Input past end of file"},
    Message{error::too_many_files, "Too many files"},
    Message{error::device_unavailable, "Device unavailable"},
    Message{error::permission_denied, "Permission denied"},
    Message{error::disk_not_ready, "Disk not ready"},
    Message{error::disk_media_error, "Disk-media error"},
    Message{error::path_file_access_error, "Path/File access error"},
    Message{error::path_not_found, "Path not found"},
};

constexpr bool in_number_order() {
  for (std::size_t i = 1; i < messages.size(); ++i) {
    // Equal numbers fail too: the lookup stops at the first match, so a second row would never be
    // reached.
    if (messages[i - 1].number >= messages[i].number) return false;
  }
  return true;
}
static_assert(in_number_order(), "the messages must be in ascending number order, each once");

constexpr std::string_view unprintable = "Unprintable error";

constexpr bool none_longer_than_the_longest() {
  for (const Message& message : messages) {
    if (message.text.size() > longest_message) return false;
  }
  // The fallback has no row, so it is measured separately. A text of exactly 23 characters, such
  // as "Bad file name or number", still fits.
  return unprintable.size() <= longest_message;
}
static_assert(none_longer_than_the_longest(), "a message is longer than longest_message");

}  // namespace

// The view returned points to a string literal, so it stays valid for the whole run.
std::string_view message_for(std::uint8_t number) {
  for (const Message& message : messages) {
    if (message.number == number) return message.text;
  }
  return unprintable;
}

}  // namespace vortalix
