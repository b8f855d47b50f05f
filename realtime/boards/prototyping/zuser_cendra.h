// The generic serial module (zuser_) in the prototyping unit's build: the
// interface of the system's generic serial module (zuser.h, whose record
// type, event codes, parameter codes and messages it keeps) over a single
// back-end, the two UART channels of a CAN piggy-back module, served by the
// piggy-back serial driver (ser_vexa_serial.h) through the module's
// dual-port FIFOs instead of software FIFOs and a local UART.
//
// A channel is named by the module address of a CAN piggy-back module and
// the channel 0 or 1; zuser_lookup_table[slot][channel] holds its record
// (row 16 and columns 2 and 3 are not used). interrupt_mode holds the
// module's serial event bits (1 line status, 2 receive, 4 transmit, 8 modem
// status). zuser_error_read and the FIFO levels are not part of this build;
// zuser_io_status_read has no value output here (the value goes into the
// record), zuser_free and zuser_io_ier_set do nothing.
#pragma once

#include <cstdint>

#include "zuser.h"

// The value is stored in the record: which 1 line status, 2 modem status,
// 4 interrupt identification. 0, or 4 when the status service failed.
int zuser_io_status_read(zuserChannel* ch, std::uint32_t which);
