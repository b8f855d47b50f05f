// Typed transfer of variable data between a board and MATLAB doubles.
//
// Three roads: 32-bit words one by one on the older signal-processor boards,
// a consistent copy made by the board's command server, or block access
// straight into the variable. Every block goes in pieces of 8000 units, each
// under its own board lock. Failures raise numbered errors.
#pragma once

#include <cstdint>

enum class XferRoad { Dsp, CommandServer, Direct };

struct XferTarget {
    std::int32_t board = 0;
    std::int32_t type = 0; // data-type code; odd: addr holds a pointer
    std::uint32_t addr = 0;
    std::uint32_t offset = 0; // first element, counted in elements
    const char* name = "";    // for messages
};

// Reads n elements into out (n doubles).
void xfer_read(XferRoad road, const XferTarget& t, std::uint32_t n, double* out);
// Writes n elements from data.
void xfer_write(XferRoad road, const XferTarget& t, std::uint32_t n, const double* data);

// Units of 8000 per locked piece, and the transfer unit of a type in bytes
// (0 for a type that cannot be transferred).
constexpr std::uint32_t xfer_piece_units = 8000;
unsigned xfer_unit_bytes(std::int32_t type);

// Counts of board-link block calls, for tests of the piece rule.
struct XferStats {
    std::uint32_t block_calls = 0;
};
XferStats& xfer_stats();
