// The signals the POSIX host watches, and the waits they end. A watched signal is only noted by
// its handler; the program looks at the notes between its steps. Every wait for a file or a
// stream that is not ready blocks the watched signals from its last look at the notes until the
// wait begins, so that no signal can fall between the two.
#pragma once

#include <poll.h>

#include <csignal>
#include <cstdint>
#include <ctime>

namespace vortalix::host::posix {

// Notes the signal from now on, unless the program was started to ignore it, in which case it
// stays ignored. Any earlier note of it is forgotten.
void watch_unless_ignored(int signal);

// Notes the signal from now on whatever its action was, returned in previous, and forgets any
// earlier note of it. A continue (SIGCONT) is a note of its own kind: it neither counts among the
// notes that make a wait give up nor ends the program on the spot; only wait_for_key ends by it.
void watch(int signal, struct sigaction& previous);

// Stops noting the signal: its action becomes previous again, and its note is forgotten.
void stop_watching(int signal, const struct sigaction& previous);

// Ignores the signal from now on, forgetting any note of it.
void ignore(int signal);

// Ignores the signal for the rest of the run, as the program's own choice, remembering whether
// it was ignored when the program started.
void ignore_for_the_run(int signal);

// Whether the program was started with the signal ignored, given the action it has now: that
// action, unless the run ignores the signal itself (ignore_for_the_run).
bool started_ignored(int signal, const struct sigaction& action_now);

// Whether the signal is watched now.
bool watched(int signal);

// Whether the signal has been noted since it was watched.
bool noted(int signal);

// Forgets a note of the signal, once it has been acted on; it is still watched.
void forget(int signal);

// Whether any watched signal has been noted, a continue aside.
bool anything_noted();

// Waits until the descriptor is ready for the events (or has failed or hung up, which the call
// then made tells). Returns false, without waiting, when a watched signal has been noted, or as
// soon as one is. A continue does not end it.
bool wait_until_ready(int descriptor, short events);

// How a wait for a key ended.
enum class KeyWaitEnd : std::uint8_t {
  ready,      // there is input, or the terminal is gone
  noted,      // a watched signal has been noted
  continued,  // the program was stopped and has been continued
};

// Waits until the descriptor has input, as wait_until_ready does, but also ends when a continue
// is noted (SIGCONT watched): whoever had the terminal while the program was stopped may have set
// it otherwise.
KeyWaitEnd wait_for_key(int descriptor);

// Waits for the time to pass, or until a watched signal is noted.
void pause_for(std::timespec time);

// For as long as it lives, a watched signal ends the program on the spot instead of being
// noted: for a call that may wait and cannot be made to wait safely (an open), while nothing is
// yet to be undone. A signal noted before it was made is still only noted: look at the notes
// once it is made, then make the call.
class EndingOnTheSpot {
 public:
  EndingOnTheSpot();
  ~EndingOnTheSpot();
  EndingOnTheSpot(const EndingOnTheSpot&) = delete;
  EndingOnTheSpot& operator=(const EndingOnTheSpot&) = delete;
};

// Ends the program by the signal with its default action, as if it had never been caught.
// Returns only when that action does not end it.
void end_by(int signal);

}  // namespace vortalix::host::posix
