#include "app/messages.h"

#include <array>

namespace vortalix {
namespace {

struct Message {
  std::uint8_t number;
  std::string_view text;
};

constexpr std::array messages{
    Message{5, "Illegal function call"},   Message{6, "Overflow"},
    Message{7, "Out of memory"},           Message{14, "Out of string space"},
    Message{25, "Device fault"},           Message{52, "Bad file name or number"},
    Message{53, "File not found"},         Message{55, "File already open"},
    Message{57, "Device I/O error"},       Message{61, "Disk full"},
    Message{62, "Input past end of file"}, Message{67, "Too many files"},
    Message{68, "Device unavailable"},     Message{70, "Permission denied"},
    Message{71, "Disk not ready"},         Message{72, "Disk-media error"},
    Message{75, "Path/File access error"}, Message{76, "Path not found"},
};

}  // namespace

std::string_view message_for(std::uint8_t number) {
  for (const Message& message : messages) {
    if (message.number == number) return message.text;
  }
  return "Unprintable error";
}

}  // namespace vortalix
