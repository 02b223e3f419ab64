// The bytes of a failure report, built from the call-site constants, so that no test spells out
// an offset of its own: addresses_test.cpp alone pins each site's value.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "app/messages.h"
#include "convert/call_sites.h"

namespace vortalix::testing {

// The address as a report prints it: "0001:" and the site's offset in four upper-case digits.
inline std::string address_of(CallSite site) {
  char text[16];
  std::snprintf(text, sizeof text, "0001:%04X", static_cast<unsigned>(site.offset));
  return text;
}

// The report of a failure, as the program writes it: the message and the address on a line of
// their own, between two line ends.
inline std::string report_line(std::string_view message, CallSite site) {
  return "\r\n" + std::string(message) + " in module VORTALIX at address " + address_of(site) +
         "\r\n";
}

// The key prompt after a report on the console, before the line end that follows the key.
inline constexpr std::string_view key_prompt = vortalix::key_prompt;

}  // namespace vortalix::testing
