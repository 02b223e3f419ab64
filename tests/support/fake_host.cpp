#include "support/fake_host.h"

#include <algorithm>
#include <csignal>
#include <functional>

#include "host/console.h"

namespace vortalix::fake {
namespace {

// A handle's number is its index in handles. Closing only clears the open flag, so a number is not
// given out again before reset, and a closed handle still leads to its name.
struct Handle {
  std::string name;  // the file it is open on, links followed
  std::size_t position = 0;
  bool open = false;
};

FakeHost the_host;
std::vector<Handle> handles;

using host::FileKind;
using host::HostFault;

// The first signal stays: with SIGTERM noted, a later SIGHUP changes nothing until
// termination_signal is back at 0.
void note(int signal) {
  if (the_host.termination_signal == 0) the_host.termination_signal = signal;
}

// Counts the host call for as long as it lasts. A termination the plan sends during it is noted
// at once when it interrupts the call; otherwise the call completes first and it is noted as
// the call returns.
class Arrival {
 public:
  // The call is pushed before the plan is compared, which is what makes at_call count from 1: with
  // at_call 3, the plan fits when the third push has brought the size to 3. The plan is kept by
  // pointer into the_host, so it must outlive the call.
  explicit Arrival(Call call) {
    the_host.sequence.push_back(call);
    const std::optional<PlannedTermination>& plan = the_host.termination;
    if (plan && plan->at_call == the_host.sequence.size()) plan_ = &*plan;
    if (interrupts()) note(plan_->signal);
  }
  // Runs once the call has its result, so the call itself does not see this signal; the next one
  // that looks at termination_signal does.
  ~Arrival() {
    if (plan_ != nullptr && !plan_->interrupts) note(plan_->signal);
  }
  Arrival(const Arrival&) = delete;
  Arrival& operator=(const Arrival&) = delete;

  // Whether the termination interrupts the call, for a call that waits.
  bool interrupts() const { return plan_ != nullptr && plan_->interrupts; }

 private:
  const PlannedTermination* plan_ = nullptr;
};

// Counts a call that waits for nothing but the key: a termination that comes during it is
// noted at once, which such a call cannot tell from its coming just after, and the key wait
// ends by it.
void arrives(Call call) {
  // The object dies as this function returns, so even a termination that does not interrupt is
  // noted before the caller's next statement. The key wait relies on that to see a signal from its
  // own call.
  const Arrival arrival(call);
}

// Logs the file call and returns the fault planned for it, if any.
const PlannedFault* planned(Call call, const std::string& name, std::size_t size) {
  the_host.calls.push_back({call, name, size});
  // The current call is already in the sequence, so the first read_block finds nth equal to 1.
  // Asking before the call is counted would shift every plan by one.
  const int nth = the_host.count(call);
  for (const PlannedFault& fault : the_host.faults) {
    if (fault.call != call) continue;
    // With nth 2, a fault that strikes once hits the second call alone, while a lasting one also
    // hits the third and those after it. When several entries fit, the earliest in faults wins.
    if (fault.nth == nth || (fault.lasting == Lasting::from_then_on && nth > fault.nth)) {
      return &fault;
    }
  }
  return nullptr;
}

// The name of the file a name leads to.
std::string resolved(const std::string& name) {
  // Follows a single link, not a chain. A missing name comes back unchanged, and a link whose
  // target does not exist still gives the target's name, under which create_file then adds the
  // file.
  const auto found = the_host.files.find(name);
  if (found == the_host.files.end() || found->second.link_to.empty()) return name;
  return found->second.link_to;
}

// Null both when the name is unknown and when it is a link to a file that does not exist.
const FakeFile* file_named(const std::string& name) {
  const auto found = the_host.files.find(resolved(name));
  return found == the_host.files.end() ? nullptr : &found->second;
}

// Made from the name alone, so callers pass the resolved one: a link and its target then count as
// the same file. Setting the lowest bit keeps the second number from being zero; a hash of 8
// becomes 9.
host::FileIdentity identity_of(const std::string& file) {
  return {1, std::hash<std::string>{}(file) | 1};
}

// The owners a file can have: the user the fake runs as, or another.
constexpr std::uint32_t this_user = 1000;
constexpr std::uint32_t other_user = 1001;

// The file must already be in the map, or at() throws; callers look it up or create it first. Each
// opening gets its own position, starting at 0, even when the file is already open.
host::Opened open_handle(const std::string& name) {
  const std::string file = resolved(name);
  handles.push_back({file, 0, true});
  const FileKind kind = the_host.files.at(file).special ? FileKind::special : FileKind::regular;
  return {{static_cast<int>(handles.size() - 1), kind}, identity_of(file), HostFault::none};
}

// Throws for a number that was never given out, negative ones included. The reference lasts only
// until the next opening, which may move the vector's entries.
Handle& handle_of(host::FileHandle file) {
  return handles.at(static_cast<std::size_t>(file.number));
}

// The path of a name in the folder a place holds.
std::string path_in(const host::Place& place, std::string_view name) {
  const std::string& folder = handle_of(place.folder).name;
  return folder == "." ? std::string(name) : folder + std::string(name);
}

// Whether a call that waits gives up: as the real host's, when a termination is noted before
// the wait or comes during it.
bool gives_up(bool interrupted) {
  return interrupted || the_host.termination_signal != 0;
}

}  // namespace

const char* call_name(Call call) {
  switch (call) {
    case Call::open_for_reading:
      return "open_for_reading";
    case Call::open_for_writing:
      return "open_for_writing";
    case Call::create_file:
      return "create_file";
    case Call::read_block:
      return "read_block";
    case Call::write_block:
      return "write_block";
    case Call::write_without_waiting:
      return "write_without_waiting";
    case Call::truncate_file:
      return "truncate_file";
    case Call::close_file:
      return "close_file";
    case Call::find_case_variants:
      return "find_case_variants";
    case Call::hold_place:
      return "hold_place";
    case Call::standing_of:
      return "standing_of";
    case Call::remove_leftover:
      return "remove_leftover";
    case Call::create_new_file:
      return "create_new_file";
    case Call::give_standing:
      return "give_standing";
    case Call::flush_file:
      return "flush_file";
    case Call::read_block_at:
      return "read_block_at";
    case Call::put_in_place:
      return "put_in_place";
    case Call::discard_new_file:
      return "discard_new_file";
    case Call::secure_standard_streams:
      return "secure_standard_streams";
    case Call::switch_break_off:
      return "switch_break_off";
    case Call::defer_termination:
      return "defer_termination";
    case Call::prepare_file_services:
      return "prepare_file_services";
    case Call::is_console:
      return "is_console";
    case Call::write_to_output:
      return "write_to_output";
    case Call::write_to_errors:
      return "write_to_errors";
    case Call::await_key_press:
      return "await_key_press";
    case Call::restore_break:
      return "restore_break";
  }
  return "?";
}

bool is_file_service(Call call) {
  // Every kind has its row, so that a new call cannot slip past the fault plan and the call log.
  switch (call) {
    case Call::open_for_reading:
    case Call::open_for_writing:
    case Call::create_file:
    case Call::read_block:
    case Call::write_block:
    case Call::write_without_waiting:
    case Call::truncate_file:
    case Call::close_file:
    case Call::find_case_variants:
    case Call::hold_place:
    case Call::standing_of:
    case Call::remove_leftover:
    case Call::create_new_file:
    case Call::give_standing:
    case Call::flush_file:
    case Call::read_block_at:
    case Call::put_in_place:
    case Call::discard_new_file:
      return true;
    case Call::secure_standard_streams:
    case Call::switch_break_off:
    case Call::defer_termination:
    case Call::prepare_file_services:
    case Call::is_console:
    case Call::write_to_output:
    case Call::write_to_errors:
    case Call::await_key_press:
    case Call::restore_break:
      return false;
  }
  return false;
}

void PrintTo(const LoggedCall& call, std::ostream* out) {
  *out << call_name(call.call) << "(\"" << call.name << "\", " << call.size << ")";
}

FakeHost& host() {
  return the_host;
}

// The handles are not part of FakeHost, so they are cleared separately; numbering then starts
// again at 0.
void reset() {
  the_host = FakeHost{};
  handles.clear();
}

int FakeHost::open_handles() const {
  return static_cast<int>(
      std::count_if(handles.begin(), handles.end(), [](const Handle& h) { return h.open; }));
}

// Counts over the whole sequence, including a call still in progress, which planned depends on.
int FakeHost::count(Call call) const {
  return static_cast<int>(std::count(sequence.begin(), sequence.end(), call));
}

std::size_t FakeHost::first(Call call) const {
  return static_cast<std::size_t>(std::find(sequence.begin(), sequence.end(), call) -
                                  sequence.begin());
}

}  // namespace vortalix::fake

namespace vortalix::host {

using fake::Arrival;
using fake::arrives;
using fake::Call;
using fake::gives_up;
using fake::the_host;

void prepare_file_services() {
  arrives(Call::prepare_file_services);
}

CaseVariants find_case_variants(const char* name) {
  arrives(Call::find_case_variants);
  if (const auto* fault = fake::planned(Call::find_case_variants, name, 0)) {
    return {CaseMatches::none, {}, fault->fault};
  }
  // Lowers ASCII letters only; other bytes have to match exactly.
  const auto folded = [](std::string text) {
    for (char& letter : text) {
      if (letter >= 'A' && letter <= 'Z') letter = static_cast<char>(letter - 'A' + 'a');
    }
    return text;
  };
  CaseVariants found{CaseMatches::none, {}, HostFault::none};
  for (const auto& [entry, file] : the_host.files) {
    if (folded(entry) != folded(name)) continue;
    // The first match is kept with its name; a second drops the name and turns the answer to
    // several, which further matches leave as it is. The exact spelling counts as a match too, so
    // "a.txt" beside "A.TXT" gives several.
    found = found.matches == CaseMatches::none
                ? CaseVariants{CaseMatches::one, entry, HostFault::none}
                : CaseVariants{CaseMatches::several, {}, HostFault::none};
  }
  return found;
}

// The planned fault is looked up before the interruption, so when both fall on this call the fault
// is what the caller gets.
Opened open_for_reading(const char* name) {
  const Arrival arrival(Call::open_for_reading);
  if (const auto* fault = fake::planned(Call::open_for_reading, name, 0)) {
    return {{}, {}, fault->fault};
  }
  if (gives_up(arrival.interrupts())) return {{}, {}, HostFault::interrupted};
  const fake::FakeFile* file = fake::file_named(name);
  if (file == nullptr) return {{}, {}, HostFault::no_such_file};
  if (file->directory) return {{}, {}, HostFault::refused};
  return fake::open_handle(name);
}

Opened open_for_writing(const char* name) {
  const Arrival arrival(Call::open_for_writing);
  if (const auto* fault = fake::planned(Call::open_for_writing, name, 0)) {
    return {{}, {}, fault->fault};
  }
  if (gives_up(arrival.interrupts())) return {{}, {}, HostFault::interrupted};
  const fake::FakeFile* file = fake::file_named(name);
  if (file == nullptr) return {{}, {}, HostFault::no_such_file};
  if (file->directory || file->read_only) return {{}, {}, HostFault::refused};
  if (file->held_elsewhere && !file->special) return {{}, {}, HostFault::locked};
  host::Opened opened = fake::open_handle(name);
  opened.held = !file->special && !the_host.no_locks;
  return opened;
}

Opened create_file(const char* name) {
  const Arrival arrival(Call::create_file);
  if (const auto* fault = fake::planned(Call::create_file, name, 0)) {
    return {{}, {}, fault->fault};
  }
  // Past this point the entry is added only if missing: indexing the map leaves an existing file
  // and its bytes alone.
  if (gives_up(arrival.interrupts())) return {{}, {}, HostFault::interrupted};
  (void)the_host.files[fake::resolved(name)];
  return fake::open_handle(name);
}

Transferred read_block(FileHandle file, char* bytes, std::size_t size) {
  const Arrival arrival(Call::read_block);
  fake::Handle& handle = fake::handle_of(file);
  if (const auto* fault = fake::planned(Call::read_block, handle.name, size)) {
    // Only a termination signal interrupts a wait for a file.
    if (fault->fault == HostFault::interrupted) the_host.termination_signal = SIGTERM;
    return {0, fault->fault};
  }
  // Only special files wait, so a noted termination does not stop a read of a regular file.
  if (file.kind == FileKind::special && gives_up(arrival.interrupts())) {
    return {0, HostFault::interrupted};
  }
  const std::string& content = the_host.files.at(handle.name).bytes;
  // Gives what is left, up to size: at position 8 of 10 bytes, a request for 4 yields 2. At
  // position 10 it yields 0 without a fault, which is the end of the file.
  const std::size_t count =
      std::min(size, content.size() - std::min(content.size(), handle.position));
  content.copy(bytes, count, handle.position);
  handle.position += count;
  return {count, HostFault::none};
}

Transferred write_block(FileHandle file, const char* bytes, std::size_t size) {
  const Arrival arrival(Call::write_block);
  fake::Handle& handle = fake::handle_of(file);
  std::size_t taken = size;
  HostFault fault = HostFault::none;
  // A planned fault may still store part of the data: with taken 3 of 10 offered, three bytes are
  // written, the position moves by 3 and the fault is returned beside that count.
  if (const auto* planned = fake::planned(Call::write_block, handle.name, size)) {
    taken = planned->taken.value_or(0);
    fault = planned->fault;
  } else if (file.kind == FileKind::special && gives_up(arrival.interrupts())) {
    return {0, HostFault::interrupted};
  }
  std::string& content = the_host.files.at(handle.name).bytes;
  // Room is made first so that the replacement overwrites exactly taken bytes: position 8 plus 5
  // bytes grows 10 bytes of content to 13. If the file was cut below the position, the gap fills
  // with zero bytes.
  if (content.size() < handle.position + taken) content.resize(handle.position + taken);
  content.replace(handle.position, taken, bytes, taken);
  handle.position += taken;
  return {taken, fault};
}

Transferred write_without_waiting(FileHandle file, const char* bytes, std::size_t size) {
  arrives(Call::write_without_waiting);
  fake::Handle& handle = fake::handle_of(file);
  if (const auto* planned = fake::planned(Call::write_without_waiting, handle.name, size)) {
    return {0, planned->fault};
  }
  fake::FakeFile& written = the_host.files.at(handle.name);
  if (written.full) return {0, HostFault::would_wait};
  written.bytes.replace(handle.position, size, bytes, size);
  handle.position += size;
  return {size, HostFault::none};
}

HostFault truncate_file(FileHandle file, std::size_t length) {
  arrives(Call::truncate_file);
  fake::Handle& handle = fake::handle_of(file);
  if (const auto* fault = fake::planned(Call::truncate_file, handle.name, length)) {
    return fault->fault;
  }
  std::string& bytes = the_host.files.at(handle.name).bytes;
  // Only ever shortens: a length of 20 leaves 10 bytes as they are. The handle's position does not
  // move.
  bytes.resize(std::min(bytes.size(), length));
  return HostFault::none;
}

HostFault close_file(FileHandle file) {
  arrives(Call::close_file);
  fake::Handle& handle = fake::handle_of(file);
  // Cleared before the fault is looked up, so a close that fails still releases the handle and
  // open_handles no longer counts it.
  handle.open = false;
  if (const auto* fault = fake::planned(Call::close_file, handle.name, 0)) return fault->fault;
  return HostFault::none;
}

Place hold_place(const char* name, const FileIdentity& held) {
  arrives(Call::hold_place);
  if (const auto* fault = fake::planned(Call::hold_place, name, 0)) {
    return {{}, {}, held, false, fault->fault};
  }
  const std::string path = fake::resolved(name);
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const auto there = the_host.files.find(path);
  const FileIdentity found =
      there == the_host.files.end() ? FileIdentity{} : fake::identity_of(path);
  if (found != held) return {{}, {}, held, false, HostFault::replaced};
  fake::handles.push_back({folder, 0, true});
  const int number = static_cast<int>(fake::handles.size() - 1);
  return {{number, FileKind::special},
          EntryName(slash == std::string::npos ? path : path.substr(slash + 1)),
          held,
          true,
          HostFault::none};
}

Standing standing_of(FileHandle file) {
  arrives(Call::standing_of);
  const fake::Handle& handle = fake::handle_of(file);
  if (const auto* fault = fake::planned(Call::standing_of, handle.name, 0)) {
    return {false, 0, 0, 0, fault->fault};
  }
  const fake::FakeFile& standing = the_host.files.at(handle.name);
  // Another owner does not make the file irreplaceable at this step; it shows in the owner
  // returned, which give_standing then refuses.
  const bool replaceable = !standing.special && standing.links == 1 && !standing.access_list;
  return {replaceable, standing.other_owner ? fake::other_user : fake::this_user, 0, 0644,
          HostFault::none};
}

HostFault remove_leftover(const Place& place, const char* name) {
  arrives(Call::remove_leftover);
  const std::string path = fake::path_in(place, name);
  if (const auto* fault = fake::planned(Call::remove_leftover, path, 0)) return fault->fault;
  const auto there = the_host.files.find(path);
  if (there == the_host.files.end()) return HostFault::none;
  const fake::FakeFile& leftover = there->second;
  if (leftover.directory) return HostFault::unusable_name;
  if (leftover.link_to.empty() && !leftover.special) {
    if (leftover.held_elsewhere) return HostFault::locked;
    if (the_host.no_locks) return HostFault::no_locks;
  }
  if (!leftover.removable) return HostFault::refused;
  the_host.files.erase(there);
  return HostFault::none;
}

NewFile create_new_file(const Place& place, const EntryName& name, NewFileAccess) {
  arrives(Call::create_new_file);
  const std::string path = fake::path_in(place, name.view());
  if (const auto* fault = fake::planned(Call::create_new_file, path, 0)) {
    return {{}, {}, name, false, fault->fault};
  }
  if (the_host.files.count(path) != 0) return {{}, {}, name, false, HostFault::exists};
  (void)the_host.files[path];
  const Opened opened = fake::open_handle(path);
  return {opened.file, opened.identity, name, !the_host.no_locks, HostFault::none};
}

HostFault give_standing(FileHandle file, const Standing& old) {
  arrives(Call::give_standing);
  const fake::Handle& handle = fake::handle_of(file);
  if (const auto* fault = fake::planned(Call::give_standing, handle.name, 0)) return fault->fault;
  // Only the administrator gives a file away, and the fake user is not.
  if (old.owner != fake::this_user) return HostFault::refused;
  return HostFault::none;
}

HostFault flush_file(FileHandle file) {
  arrives(Call::flush_file);
  const fake::Handle& handle = fake::handle_of(file);
  if (const auto* fault = fake::planned(Call::flush_file, handle.name, 0)) return fault->fault;
  return HostFault::none;
}

Transferred read_block_at(FileHandle file, std::size_t offset, char* bytes, std::size_t size) {
  arrives(Call::read_block_at);
  const fake::Handle& handle = fake::handle_of(file);
  if (const auto* fault = fake::planned(Call::read_block_at, handle.name, size)) {
    return {0, fault->fault};
  }
  const std::string& content = the_host.files.at(handle.name).bytes;
  const std::size_t count = std::min(size, content.size() - std::min(content.size(), offset));
  content.copy(bytes, count, offset);
  return {count, HostFault::none};
}

HostFault put_in_place(const Place& place, const NewFile& made, FileHandle bulletin) {
  arrives(Call::put_in_place);
  const std::string from = fake::path_in(place, made.name.view());
  const std::string to = fake::path_in(place, place.entry.view());
  const auto* planned = fake::planned(Call::put_in_place, from, 0);
  // Refused, nothing is changed or released: the caller writes in place.
  if ((planned == nullptr && the_host.renames_refused) ||
      (planned != nullptr && planned->fault == HostFault::refused)) {
    return HostFault::refused;
  }
  fake::handle_of(made.file).open = false;
  if (bulletin.number >= 0) fake::handle_of(bulletin).open = false;
  const bool there = the_host.files.count(to) != 0;
  HostFault fault = planned != nullptr ? planned->fault : HostFault::none;
  if (fault == HostFault::none &&
      (there ? fake::identity_of(to) != place.held : place.held.known())) {
    fault = HostFault::replaced;
  }
  if (fault != HostFault::none) {
    the_host.files.erase(from);
    return fault;
  }
  fake::FakeFile moved = std::move(the_host.files.at(from));
  the_host.files.erase(from);
  the_host.files[to] = std::move(moved);
  return HostFault::none;
}

HostFault discard_new_file(const Place& place, const NewFile& made) {
  arrives(Call::discard_new_file);
  const std::string path = fake::path_in(place, made.name.view());
  fake::handle_of(made.file).open = false;
  if (const auto* fault = fake::planned(Call::discard_new_file, path, 0)) return fault->fault;
  the_host.files.erase(path);
  return HostFault::none;
}

bool is_console(Stream stream) {
  arrives(Call::is_console);
  // Any stream other than standard output is answered with the input's flag.
  return stream == Stream::standard_output ? the_host.output_is_console : the_host.input_is_console;
}

WriteResult write_to_output(std::string_view bytes) {
  const Arrival arrival(Call::write_to_output);
  // An interrupted write, or one begun after a termination was noted, adds no bytes at all.
  if (gives_up(arrival.interrupts())) return {false, false, ""};
  the_host.console_output += bytes;
  return {};
}

WriteResult write_to_errors(std::string_view bytes) {
  const Arrival arrival(Call::write_to_errors);
  if (gives_up(arrival.interrupts())) return {false, false, ""};
  the_host.error_output += bytes;
  return {};
}

void switch_break_off() {
  arrives(Call::switch_break_off);
  the_host.break_is_off = true;
}

void restore_break() {
  arrives(Call::restore_break);
  the_host.break_is_off = false;
  // Counts each call, whether or not break was off, so a test can tell a repeated restore.
  ++the_host.break_restores;
}

bool secure_standard_streams() {
  arrives(Call::secure_standard_streams);
  return true;
}

void defer_termination() {
  // Only recorded: planned terminations are noted whether or not this was called.
  arrives(Call::defer_termination);
}

// Not entered in the sequence, so asking for the signal does not shift the call numbers a
// termination plan uses.
int termination_requested() {
  return the_host.termination_signal;
}

// Records the signal and returns, so the test program lives on and the caller's following code
// does run.
void end_by_signal(int signal) {
  the_host.ended_by_signal = signal;
}

int await_key_press(std::string_view prompt) {
  // A termination noted before the wait ends the program without a prompt; one that comes
  // during the wait ends it, or, a hang-up, ends the wait as a failed run.
  const int noted_before = the_host.termination_signal;
  // This may note a signal, so the earlier one had to be read first; otherwise a termination
  // during the wait would look like one from before it, and no prompt would appear.
  arrives(Call::await_key_press);
  if (noted_before != 0) return noted_before;
  the_host.console_output += prompt;
  ++the_host.key_waits;
  // SIGTERM here is returned and stays noted, while SIGHUP gives 0, the same answer as a key.
  if (const int during = the_host.termination_signal; during != 0) {
    if (during != SIGHUP) return during;
    // The hang-up is spent on ending the wait.
    the_host.termination_signal = 0;
    return 0;
  }
  return the_host.signal_at_prompt;
}

}  // namespace vortalix::host
