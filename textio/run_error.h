// The one failure that stops a run: an error number and the conversion step whose call failed.
// It travels as a value: every operation that can fail returns a Failure, each caller passes it
// up untouched (TRY), and only the program's frame reports it.
#pragma once

#include <cstdint>
#include <utility>

namespace vortalix {

// Names the conversion step that made a failing call. The offset is the second half of the
// address in a failure report, so it must stay the same from build to build.
struct CallSite {
  std::uint16_t offset;
};

struct RunError {
  std::uint8_t number;
  CallSite site;
};

// What an operation that can fail gives back: no failure when it did what it should, the
// RunError that stops the run when not.
class [[nodiscard]] Failure {
 public:
  constexpr Failure() = default;
  // A RunError is a failure wherever one is returned.
  // cppcheck-suppress noExplicitConstructor
  constexpr Failure(RunError error) : error_(error), failed_(true) {}  // NOLINT
  constexpr Failure(std::uint8_t number, CallSite site) : Failure(RunError{number, site}) {}

  constexpr explicit operator bool() const { return failed_; }
  constexpr const RunError& error() const { return error_; }

 private:
  RunError error_{};
  bool failed_ = false;
};

// An operation's result, or its failure. The value comes only with the failure: into() gives
// the failure, and hands over the value only when there is none, so no caller can use a value
// whose failure it has not looked at.
template <typename Value>
class [[nodiscard]] Result {
 public:
  constexpr Result() = default;
  // A value is a result wherever one is returned.
  // cppcheck-suppress noExplicitConstructor
  constexpr Result(Value result) : value_(std::move(result)) {}  // NOLINT
  // So is a failure, which comes without one.
  // cppcheck-suppress noExplicitConstructor
  constexpr Result(Failure failed) : failure_(failed) {}  // NOLINT

  // The failure; when there is none, the value is moved into value.
  [[nodiscard]] constexpr Failure into(Value& value) && {
    if (!failure_) value = std::move(value_);
    return failure_;
  }
  [[nodiscard]] constexpr Failure into(Value& value) const& {
    if (!failure_) value = value_;
    return failure_;
  }
  constexpr const Failure& failure() const { return failure_; }

 private:
  Value value_{};
  Failure failure_;
};

// Passes a failure of the expression up to the caller, which must itself return a Failure.
#define TRY(expression)                                                     \
  do {                                                                      \
    if (::vortalix::Failure try_failure = (expression)) return try_failure; \
  } while (false)

// Error numbers, named where the code raises them, in ascending order.
namespace error {
// Not a failure but a stop: the program was asked to terminate. It is never reported.
inline constexpr std::uint8_t stopped_by_signal = 0;
inline constexpr std::uint8_t illegal_function_call = 5;
inline constexpr std::uint8_t overflow = 6;
inline constexpr std::uint8_t out_of_memory = 7;
inline constexpr std::uint8_t out_of_string_space = 14;
inline constexpr std::uint8_t device_fault = 25;
inline constexpr std::uint8_t bad_file_name_or_number = 52;
inline constexpr std::uint8_t file_not_found = 53;
inline constexpr std::uint8_t file_already_open = 55;
inline constexpr std::uint8_t device_io_error = 57;
inline constexpr std::uint8_t disk_full = 61;
inline constexpr std::uint8_t input_past_end = 62;
inline constexpr std::uint8_t too_many_files = 67;
inline constexpr std::uint8_t device_unavailable = 68;
inline constexpr std::uint8_t permission_denied = 70;
inline constexpr std::uint8_t disk_not_ready = 71;
inline constexpr std::uint8_t disk_media_error = 72;
inline constexpr std::uint8_t path_file_access_error = 75;
inline constexpr std::uint8_t path_not_found = 76;
}  // namespace error

}  // namespace vortalix
