// The processor board's optical-link module: four link windows, each joined
// by a cable to a link of another board process.
//
// A cable is a file (in the board directory when the runner starts a
// network) with one side per end; each board process maps it and writes only
// its own side. What one end writes into a page of its link window, the other
// end reads at the same page:
// - pages 8 to 15 are plain mailboxes (a write is seen by the partner at once);
// - pages 0 to 7 are double-buffered: writes fill this end's hidden buffer,
//   a write through the switching alias (+0x40000) publishes it, and the
//   partner reads its visible copy until it switches (a read through the
//   alias); status bit p says that the partner published page p since.
// Registers at +0x80000: status/control (read: 0x100 optical signal, bits 0
// to 7 new data; write: operating mode, kept), identification (+0x04, at
// link 0: kGlinkModuleId << 16), IPI configuration (+0x10, two bits per
// interrupt), request (+0x14), acknowledge (+0x20), mask (+0x24, all set
// after reset), status (+0x28: top four bits = lowest pending unmasked
// interrupt 0 to 14 plus 1).
//
// Inter-processor interrupts: link l holds processor line 13 + l while an
// unmasked interrupt is pending on it. Interrupt modes per interrupt i:
// 0 plain (the request register sends i); 1 the board's own signal i goes
// out on the link (0 timer A, 15 the time-stamp macro tick in time-stamp
// mode 1) and an incoming i drives the board's input (15: the time-stamp
// counters, so a board in time-stamp mode 2 counts the sender's ticks);
// 2 as 1 outward, and every i arriving on another link is passed on.
// Interrupt 15 is hardware only: it is never reported in the status.
// Barrier: the release bit of the system controller (0x10000018, 0x40000)
// raises line 19 and starts the time-stamp counters on every board of the
// network, passed along every cable once.
//
// Common time base: the boards of a network count their bus clocks from one
// network start (the runner's), and every event on a cable carries the
// sender's clock. A board whose time stamps come from a link (interrupt 15
// routed in, mode 1) runs in step with the board at its far end: its clock
// never passes the far end's, and it takes each event at the very clock
// value it was sent at; the far end in turn runs at most 200 us ahead of
// it, so that a word written into a mailbox is read within that lead of
// its time. So timer A drives the sample task on every processor at the
// same bus clock, and the time-stamp counters, started by the same release,
// agree to the micro tick. A far end whose clock stands still for 10 s (a
// halted or ended program) no longer holds a board back.
//
// Cutting a cable end drops the optical signal at both ends. A board without
// cables has no link module: nothing answers at the link windows.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bigendian.h"

namespace bsim::glink {

inline constexpr std::uint32_t kGlinkModuleId = 0x4F4C; // "OL"
inline constexpr std::uint32_t kLinkBase[4] = {0x14000000, 0x14100000, 0x15000000, 0x15100000};
inline constexpr std::uint32_t kLinkWindowSize = 0x100000;
inline constexpr std::uint32_t kPageWords = 2048;
inline constexpr std::uint32_t kPageStep = 0x4000;
inline constexpr std::uint32_t kSwitchAlias = 0x40000;
inline constexpr std::uint32_t kRegs = 0x80000;
inline constexpr std::uint32_t kSignalDetect = 0x100;
inline constexpr std::uint32_t kLineFirstLink = 13;
inline constexpr std::uint32_t kLineBarrier = 19;

// Events of one interrupt kept with their bus-clock times, so that the far
// end takes each at the moment it was sent: event n (counting from 1) at
// index n % kEventTimes.
inline constexpr std::uint32_t kEventTimes = 32;

// One end's side of the cable file.
struct CableSide {
    be_u32 pid;          // board process at this end, 0 when none
    be_u32 cut;          // non-zero: this end's signal is dropped
    be_u32 mode;         // last value written to the control register
    be_u32 release;      // barrier releases sent
    be_u32 signals[16];  // events of interrupt i sent
    be_u32 published[8]; // count of published blocks per double-buffered page
    // This end's bus clock (high, low word; 0 until the board runs): every
    // event it sends later carries a time above it.
    be_u32 clock[2];
    be_u32 follows;                         // non-zero: this end keeps step with the far end
    be_u32 release_time[2];                 // bus clock of the last release
    be_u32 signal_time[16][kEventTimes][2]; // bus clock of each event of interrupt i
    be_u32 reserved[4];
    be_u32 plain[8][kPageWords];  // pages 8 to 15
    be_u32 buffer[8][kPageWords]; // pages 0 to 7 as last published
};

struct CableFile {
    be_u32 magic; // kCableMagic
    be_u32 version;
    be_u32 reserved[2];
    CableSide side[2];
};
inline constexpr std::uint32_t kCableMagic = 0x4B47434C; // "KGCL"

// One end of a cable, mapped from its file (created when missing). Both the
// device model and tests' scripted partners use it.
class CableEnd {
public:
    CableEnd() = default;
    ~CableEnd();
    CableEnd(const CableEnd&) = delete;
    CableEnd& operator=(const CableEnd&) = delete;

    // false with a message naming the file when it cannot be opened.
    bool open(const std::string& path, int side, std::string* error);
    void close();
    bool is_open() const { return file_ != nullptr; }
    CableSide& own() { return file_->side[side_]; }
    CableSide& far() { return file_->side[1 - side_]; }
    // This end takes the cable (its pid) or leaves it; an end opened only to
    // look (a host tool) never attaches and leaves the pid alone.
    void attach(pid_t pid);
    void detach();
    // The optical signal as this end sees it: the far end attached and
    // alive, neither end cut.
    bool signal();
    // Drops or restores the signal at this end (seen at both ends).
    void set_cut(bool cut) { own().cut = cut ? 1u : 0u; }

    // Plain words as the partner sees them / as this end reads them.
    void write(std::uint32_t page, std::uint32_t word, std::uint32_t value);
    std::uint32_t read(std::uint32_t page, std::uint32_t word);
    // Double-buffered pages: publish this end's hidden buffer / take over
    // the partner's last published block.
    void publish(std::uint32_t page);
    void take(std::uint32_t page);
    bool updated(std::uint32_t page);
    // count events of interrupt i, sent at bus-clock time at (0: untimed, the
    // far end takes them at once).
    void send_signal(std::uint32_t i, std::uint32_t count = 1, std::uint64_t at = 0);
    void send_release(std::uint64_t at);
    // This end's clock as the far end reads it, and the far end's (0 while
    // it publishes none).
    void publish_clock(std::uint64_t cycles);
    std::uint64_t far_clock();
    // Time of the far end's event n of interrupt i (0 when no longer kept).
    std::uint64_t far_signal_time(std::uint32_t i, std::uint32_t n);
    std::uint64_t far_release_time();

private:
    CableFile* file_ = nullptr;
    int side_ = 0;
    std::uint32_t hidden_[8][kPageWords] = {};
    std::uint32_t visible_[8][kPageWords] = {};
    std::uint32_t seen_[8] = {};
    std::uint64_t last_check_ns_ = 0;
    bool far_alive_ = false;
    bool attached_ = false;
};

// A cable end of this board: link 0 to 3, cable file, side 0 or 1.
struct CableSpec {
    std::uint32_t link = 0;
    std::string file;
    int side = 0;
};

// Parses "LINK:SIDE:FILE"; false with a message.
bool parse_cable_option(const std::string& text, CableSpec* out, std::string* error);

// Attaches the link module when cables are given (nothing otherwise).
void attach_link_module(const std::vector<CableSpec>& cables);
// True when the link module is attached (for tests).
bool link_module_attached();
// The cable end of a link of this board, or null.
CableEnd* cable_end(std::uint32_t link);

} // namespace bsim::glink
