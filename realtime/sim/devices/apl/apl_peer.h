// Simulated peers of an APL multiprocessor system: a Jorvan board (type 2,
// word addresses) that runs a master command server and serves a Kestrin
// board (type 3, byte addresses) whose slave server and memory it reaches.
//
// The Jorvan's records, in its own memory: the command and acknowledge
// queues, the route table (one word per processor: -1 for itself, 0 for the
// Kestrin), one service-table entry for the Kestrin with its command mailbox,
// result buffer, position-management words and, unless disabled, an event
// channel. Serve() plays one pass of both servers: it takes every queued
// record (an ADD keeps the value of a Kestrin variable copied into its
// result slot on every pass, a REMOVE stops it; kinds 2 and 3 deliver
// doubles as singles), forwards records for the Kestrin through the mailbox
// and runs them there, and carries out a started event-channel step. Every
// index and address the host hands over is checked; a bad one is skipped.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace apl_peer {

// Word addresses on the Jorvan (offsets from its base), byte addresses on
// the Kestrin (offsets from its base).
struct Layout {
    std::uint32_t jorvan_base = 0x00200000;
    std::uint32_t jorvan_words = 0x10000;
    std::uint32_t kestrin_base = 0x30000000;
    std::uint32_t kestrin_bytes = 0x10000;

    std::uint32_t cfg_cqp = 0x100, cfg_aqp = 0x101, cfg_stp = 0x102, cfg_strp = 0x103;
    std::uint32_t queue = 0x200;          // 3 + 64 * 6 words
    std::uint32_t ack = 0x400;            // 51 words
    std::uint32_t route = 0x480;          // 2 words
    std::uint32_t table = 0x500;          // one entry of 8 words
    std::uint32_t result = 0x600;         // result_slots words
    std::uint32_t position = 0x620;       // result_slots words
    std::uint32_t mailbox = 0x640;        // 6 words and a busy word
    std::uint32_t channel = 0x700;        // 10 header words, then the data area
    std::uint32_t trace_struct = 0x20;    // word holding the trace-service structure's address
    std::uint32_t trace_services = 0x800; // two services of two entries each
    std::uint32_t hostmem = 0x4000;       // host-allocatable words up to the end
    std::uint32_t result_slots = 16;
    std::uint32_t jorvan_vars = 0x1000; // the Jorvan application's variables
    std::uint32_t kestrin_vars = 0x1000;
};

class AplPeer {
public:
    // Memories as the board files hold them (big-endian). channel_words 0
    // leaves the route entry without an event buffer.
    AplPeer(unsigned char* jorvan, unsigned char* kestrin, const Layout& layout,
            std::uint32_t channel_words);

    // What the Jorvan application's start-up writes.
    void Initialise();
    // One pass of the master and slave servers and the event channel.
    void Serve();

    // Words of either board, for tests and the program's variables.
    std::uint32_t JorvanWord(std::uint32_t word_address) const;
    void SetJorvanWord(std::uint32_t word_address, std::uint32_t value);
    std::uint32_t KestrinWord(std::uint32_t address) const;
    void SetKestrinWord(std::uint32_t address, std::uint32_t value);

    std::uint32_t records_taken() const { return records_taken_; }
    std::uint32_t channel_steps() const { return channel_steps_; }

private:
    unsigned char* JorvanAt(std::uint32_t word_address, std::uint32_t words) const;
    unsigned char* KestrinAt(std::uint32_t address, std::uint32_t bytes) const;
    void Execute(const std::int32_t* rec, bool on_kestrin);
    void RefreshResults();
    void ServeChannel();

    unsigned char* jorvan_;
    unsigned char* kestrin_;
    Layout l_;
    std::uint32_t channel_words_;
    struct Watch {
        std::int32_t kind;
        std::uint32_t address;
        std::uint32_t offset;
    };
    std::map<std::uint32_t, Watch> watches_; // result slot -> what it shows
    std::uint32_t records_taken_ = 0;
    std::uint32_t channel_steps_ = 0;
};

// The map file of each application, in nm format.
std::string jorvan_map(const Layout& l);
std::string kestrin_map(const Layout& l);

} // namespace apl_peer
