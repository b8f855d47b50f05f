// Interrupt helpers for the board-structure tests: a handler on a line of the
// interrupt controller, and a way to make an interrupt arrive while a masked
// section runs.
#pragma once

#include <cstdint>

namespace structtest {

using Handler = void (*)();

// Installs handler for controller line `line` behind a small external-interrupt
// entry, unmasks the line and enables external interrupts.
void install_line_handler(std::uint32_t line, Handler handler);

// Raises the line now. No poll point runs before the next call, so the
// interrupt is taken at the first place where external interrupts are
// enabled: for an operation that masks them, the moment it restores them,
// exactly as an interrupt raised in the middle of its masked section.
void raise_line(std::uint32_t line);

// The version-control table with the library's root entry and the message
// module, as the board initialisation leaves them for the library's modules.
void library_with_root();

// True when the message buffer holds a message with this number and text.
bool message_posted(std::int32_t number, const char* text);

} // namespace structtest
