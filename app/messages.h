// The messages of the failure reports, and the key prompt that may follow them.
#pragma once

#include <cstdint>
#include <string_view>

namespace vortalix {

// The message for an error number, "Unprintable error" for a number without one.
std::string_view message_for(std::uint8_t number);

// What a failed run shows on the console, on a line of its own, before it waits for a key.
inline constexpr std::string_view key_prompt = "\r\nHit any key to return to system";

}  // namespace vortalix
