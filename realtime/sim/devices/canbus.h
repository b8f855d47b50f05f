// Simulated CAN bus shared by every simulated CAN controller of a board
// process (the CAN slaves of all HIL I/O boards, scripted partner nodes).
//
// Frames take their nominal bit count (no stuff bits) at the sender's bit
// time on the virtual clock. When several nodes have a frame ready on an
// idle bus, arbitration picks the lowest identifier (a standard frame before
// an extended one with the same base, a data frame before a remote one).
// Nodes at the sender's bit time receive the frame and acknowledge it; a
// node at another bit time sees no frame and counts a receive error; a
// frame nobody acknowledges stays pending and the sender counts a transmit
// error (its controller goes bus-off past 255). Acceptance filtering is the
// receiving node's own.
//
// The bus can log every frame in candump's log format ("(seconds) can0
// ID#DATA", the virtual time counted from the wall-clock second the log
// was opened, identifiers of extended frames with 8 digits, "#R" for remote
// frames), which can-utils' log2asc reads.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "devices/canscript.h"

namespace bsim::can {

class Node {
public:
    virtual ~Node() = default;
    // Clocks of 24 MHz per bit; 0 while the node is off the bus.
    virtual std::uint32_t clocks_per_bit() const = 0;
    // The frame the node wants to send next (it stays the node's until sent()).
    virtual bool next_frame(Frame* out) = 0;
    virtual void sent(const Frame& f, std::uint64_t at_cycles) = 0;
    virtual void received(const Frame& f, std::uint64_t at_cycles) = 0;
    // A transmit error (nobody acknowledged) or a receive error (a frame at
    // another bit time).
    virtual void bus_error(bool transmit) = 0;
};

// Bits of a frame on the bus, interframe space included.
std::uint32_t frame_bits(const Frame& f);

class Bus {
public:
    void join(Node* n);
    void leave(Node* n);
    // Runs the bus up to the virtual time now (bus-clock cycles).
    void advance(std::uint64_t now);
    // Logs every frame to the file (candump format); false if it cannot be made.
    bool open_log(const std::string& path, std::string* error);
    void close_log();
    std::uint64_t frames() const { return frames_; }

private:
    void complete();
    void log(const Frame& f, std::uint64_t at);

    std::vector<Node*> nodes_;
    Node* sender_ = nullptr;
    std::uint32_t sender_clocks_ = 0; // the sender's bit time when the frame began
    Frame current_{};
    std::uint64_t busy_until_ = 0;
    std::uint64_t last_now_ = 0;
    std::uint64_t frames_ = 0;
    std::FILE* log_ = nullptr;
    std::uint64_t log_epoch_ = 0;
};

// The bus of the running board process.
Bus& can_bus();

} // namespace bsim::can
