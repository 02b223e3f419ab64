// The messages of the failure reports, and the key prompt that may follow them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vortalix {

// The message for an error number, "Unprintable error" for a number without one.
std::string_view message_for(std::uint8_t number);

// No message is longer, so that a report can be put together in room set aside for it.
inline constexpr std::size_t longest_message = 23;

// What a failed run shows on the console, on a line of its own, before it waits for a key.
inline constexpr std::string_view key_prompt = "\r\nHit any key to return to system";

}  // namespace vortalix
