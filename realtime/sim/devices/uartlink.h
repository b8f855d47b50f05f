// The UARTs of a simulated board system by name, the wires between them and
// pty bridges to Linux.
//
// Names: "onboard" (the processor board's UART), "hil:SLOT" (a HIL I/O
// board's UART), "serial:SLOT:CH" (channel 1 to 4 of a serial interface
// board). A bridge opens a pseudo terminal in the board process, links its
// slave side at the path given, and moves bytes between it and the UART at
// the UART's rate: what the UART sends is written to the pty, what a Linux
// program writes to the pty arrives at the UART's receiver (waiting while its
// FIFO is full).
#pragma once

#include <string>

#include "devices/uart16550.h"

namespace bsim::uartlink {

// Registers a UART under its name for the run (front ends do, as attached).
void register_uart(const std::string& name, uart::Uart16550* u);
uart::Uart16550* find_uart(const std::string& name);
// True when the text is a well-formed UART name (the board may still be missing).
bool valid_uart_name(const std::string& name);
// Joins two registered UARTs; false with a message when either is unknown or
// already joined.
bool wire(const std::string& a, const std::string& b, std::string* error);
// Bridges a registered UART to a new pty linked at path; false with a message.
bool bridge_pty(const std::string& name, const std::string& path, std::string* error);
// Forgets every registered UART (a new run).
void clear();

} // namespace bsim::uartlink
