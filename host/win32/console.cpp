// The console and the break key on Windows: the console is a console window reached through
// the console API, the break key is Ctrl-C or Ctrl-Break, which reach the console's control
// handlers.
#include "host/console.h"

#include <windows.h>

#include <algorithm>
#include <atomic>

namespace vortalix::host {
namespace {

HANDLE handle_of(Stream stream) {
  return ::GetStdHandle(stream == Stream::standard_input ? STD_INPUT_HANDLE : STD_OUTPUT_HANDLE);
}

std::atomic<bool> awaiting_key{false};

BOOL WINAPI ignore_break(DWORD event) {
  // Closing the window, logging off and shutting down must still end the program.
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  // A console that still signals the break key while a key is awaited (Wine's, on a terminal)
  // gets it as the key press it counts as.
  if (awaiting_key) {
    INPUT_RECORD key{};
    key.EventType = KEY_EVENT;
    key.Event.KeyEvent.bKeyDown = TRUE;
    key.Event.KeyEvent.wRepeatCount = 1;
    key.Event.KeyEvent.wVirtualKeyCode = event == CTRL_C_EVENT ? 'C' : VK_CANCEL;
    key.Event.KeyEvent.uChar.AsciiChar = event == CTRL_C_EVENT ? 3 : 0;
    key.Event.KeyEvent.dwControlKeyState = LEFT_CTRL_PRESSED;
    DWORD written = 0;
    ::WriteConsoleInputA(::GetStdHandle(STD_INPUT_HANDLE), &key, 1, &written);
  }
  return TRUE;
}

// A key going down, other than Shift, Ctrl, Alt, Windows or a lock key alone, which send
// nothing on a terminal either.
bool is_key_press(const INPUT_RECORD& record) {
  if (record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown) return false;
  switch (record.Event.KeyEvent.wVirtualKeyCode) {
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_LWIN:
    case VK_RWIN:
    case VK_CAPITAL:
    case VK_NUMLOCK:
    case VK_SCROLL:
      return false;
    default:
      return true;
  }
}

// The system's words for the error, without the line end it puts behind them.
const char* describe(DWORD error) {
  static char words[256];
  const DWORD length = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, error, 0, words, sizeof words, nullptr);
  DWORD end = length;
  while (end > 0 && (words[end - 1] == '\r' || words[end - 1] == '\n' || words[end - 1] == '.')) {
    --end;
  }
  words[end] = 0;
  return words;
}

WriteResult write_all(HANDLE output, std::string_view bytes) {
  while (!bytes.empty()) {
    const auto size = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), MAXDWORD));
    DWORD count = 0;
    if (!::WriteFile(output, bytes.data(), size, &count, nullptr)) {
      const DWORD error = ::GetLastError();
      // A stream the program was started with closed has no handle, or (under Wine) one it may
      // not write: what goes to it goes nowhere, as to the null device elsewhere.
      if (error == ERROR_INVALID_HANDLE) return {};
      // A pipe whose reader has gone, whichever way the system words it.
      const bool reader_gone =
          error == ERROR_NO_DATA || error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED;
      return {false, reader_gone, describe(error)};
    }
    if (count == 0) return {false, false, describe(ERROR_WRITE_FAULT)};
    bytes.remove_prefix(count);
  }
  return {};
}

}  // namespace

bool secure_standard_streams() {
  // Files are opened as handles of their own, which can never take a standard stream's place,
  // and a report to a missing stream simply fails.
  return true;
}

bool is_console(Stream stream) {
  DWORD mode = 0;
  return ::GetConsoleMode(handle_of(stream), &mode) != 0;
}

WriteResult write_to_output(std::string_view bytes) {
  return write_all(handle_of(Stream::standard_output), bytes);
}

WriteResult write_to_errors(std::string_view bytes) {
  return write_all(::GetStdHandle(STD_ERROR_HANDLE), bytes);
}

void switch_break_off() {
  ::SetConsoleCtrlHandler(ignore_break, TRUE);
}

void restore_break() {
  ::SetConsoleCtrlHandler(ignore_break, FALSE);
}

// Closing the console window, logging off and shutting down end the program through the
// system, which lets the handlers above have no say in them.
void defer_termination() {}

int termination_requested() {
  return 0;
}

void end_by_signal(int) {}

int await_key_press(std::string_view prompt) {
  (void)write_to_output(prompt);
  HANDLE input = handle_of(Stream::standard_input);
  DWORD saved = 0;
  if (!::GetConsoleMode(input, &saved)) return 0;

  // Without processed input Ctrl-C arrives as a key like any other; without line input and
  // echo, a key is read as it is pressed and not shown.
  const DWORD cooked = ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT;
  ::SetConsoleMode(input, saved & ~cooked);

  ::Sleep(300);
  ::FlushConsoleInputBuffer(input);
  awaiting_key = true;
  INPUT_RECORD record;
  DWORD count = 0;
  while (::ReadConsoleInputA(input, &record, 1, &count) && count == 1 && !is_key_press(record)) {
  }
  awaiting_key = false;

  // The key's release and whatever came after it are dropped, so none of it reaches the shell.
  ::FlushConsoleInputBuffer(input);
  ::SetConsoleMode(input, saved);
  return 0;
}

}  // namespace vortalix::host
