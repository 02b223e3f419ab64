// The messages of the failure reports.
#pragma once

#include <cstdint>
#include <string_view>

namespace vortalix {

// The message for an error number, "Unprintable error" for a number without one.
std::string_view message_for(std::uint8_t number);

}  // namespace vortalix
