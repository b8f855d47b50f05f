/*
 * Plays the command servers of both boards on two big-endian memory images that a host reads and
 * writes as well. Initialise stores the addresses, queue length, routes and table entry that Serve
 * and the host rely on, so it runs before the first Serve. Each Serve pass drains the command
 * queue through Execute, then copies watched variables into the result slots, then carries out a
 * waiting channel step. Watches last from pass to pass in watches_, while queue positions and
 * channel state live in the board memory. Memory is reached through JorvanAt and KestrinAt, which
 * give null for a range outside the board.
 */
#include "apl_peer.h"

#include <cstdio>
#include <cstring>

namespace apl_peer {

namespace {

// Bytes are joined by shifts, so the result does not depend on the simulating machine's byte
// order: 12 34 56 78 gives 0x12345678.
std::uint32_t get(const unsigned char* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

void put(unsigned char* p, std::uint32_t v) {
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}

// Values of a record's first word. The PTR commands take the address of a pointer word and add the
// record's offset to what it holds; the ADR commands and ADDFLT64 use the address as it stands.
enum : std::int32_t {
    ENDSEQ = 2,
    ADDADR = 3,
    ADDPTR = 4,
    REMOVEADR = 5,
    REMOVEPTR = 6,
    WRITEADR = 7,
    WRITEPTR = 8,
    WRITEADR64 = 9,
    WRITEPTR64 = 10,
    ADDFLT64 = 11,
    ADDFLTPTR64 = 12,
    REMOVEFLT64 = 13,
    REMOVEFLTPTR64 = 14,
};

std::string line(std::uint32_t address, const char* kind, const std::string& name) {
    char text[160];
    std::snprintf(text, sizeof text, "%08x %s %s\n", address, kind, name.c_str());
    return text;
}

} // namespace

AplPeer::AplPeer(unsigned char* jorvan, unsigned char* kestrin, const Layout& layout,
                 std::uint32_t channel_words)
    : jorvan_(jorvan), kestrin_(kestrin), l_(layout), channel_words_(channel_words) {}

// The base check comes first because the unsigned subtraction would wrap below it. The index is
// held in 64 bits so that adding a huge count cannot wrap past the limit. With the default layout
// 0x0020FFFF is valid for one word and refused for two.
unsigned char* AplPeer::JorvanAt(std::uint32_t word_address, std::uint32_t words) const {
    if (word_address < l_.jorvan_base)
        return nullptr;
    const std::uint64_t w = word_address - l_.jorvan_base;
    if (w + words > l_.jorvan_words)
        return nullptr;
    return jorvan_ + 4 * w;
}

unsigned char* AplPeer::KestrinAt(std::uint32_t address, std::uint32_t bytes) const {
    if (address < l_.kestrin_base)
        return nullptr;
    const std::uint64_t b = address - l_.kestrin_base;
    if (b + bytes > l_.kestrin_bytes)
        return nullptr;
    return kestrin_ + b;
}

// An address outside the board reads as 0, which a caller cannot tell from a stored 0; code that
// must know asks JorvanAt first. Writes outside the board are dropped.
std::uint32_t AplPeer::JorvanWord(std::uint32_t a) const {
    const unsigned char* p = JorvanAt(a, 1);
    return p ? get(p) : 0;
}
void AplPeer::SetJorvanWord(std::uint32_t a, std::uint32_t v) {
    if (unsigned char* p = JorvanAt(a, 1))
        put(p, v);
}
std::uint32_t AplPeer::KestrinWord(std::uint32_t a) const {
    const unsigned char* p = KestrinAt(a, 4);
    return p ? get(p) : 0;
}
void AplPeer::SetKestrinWord(std::uint32_t a, std::uint32_t v) {
    if (unsigned char* p = KestrinAt(a, 4))
        put(p, v);
}

void AplPeer::Initialise() {
    const std::uint32_t b = l_.jorvan_base;
    // The configuration words hold full word addresses, not offsets: with the default layout the
    // first one receives 0x00200200.
    SetJorvanWord(b + l_.cfg_cqp, b + l_.queue);
    SetJorvanWord(b + l_.cfg_aqp, b + l_.ack);
    SetJorvanWord(b + l_.cfg_stp, b + l_.table);
    SetJorvanWord(b + l_.cfg_strp, b + l_.route);
    SetJorvanWord(b + l_.queue, 64);
    SetJorvanWord(b + l_.route, 0xFFFFFFFFu);
    SetJorvanWord(b + l_.route + 1, 0);
    // One entry for the Kestrin. Without a channel both its size and its address are 0; with 256
    // channel words the size is 266, the 10 header words included.
    const std::uint32_t entry[8] = {7,
                                    b + l_.mailbox,
                                    l_.result_slots,
                                    b + l_.result,
                                    channel_words_ ? 10 + channel_words_ : 0,
                                    channel_words_ ? b + l_.channel : 0,
                                    l_.result_slots,
                                    b + l_.position};
    for (std::uint32_t i = 0; i < 8; ++i)
        SetJorvanWord(b + l_.table + i, entry[i]);
    // The older boards' trace-service structure: two services of two
    // entries, all free, for captures on the Jorvan.
    const std::uint32_t ts = b + l_.trace_services;
    SetJorvanWord(b + l_.trace_struct, ts);
    SetJorvanWord(ts + 3, 2);
    SetJorvanWord(ts + 4, 2);
    SetJorvanWord(ts + 5, 3);
    // The four entries lie 10 words apart, at offsets 12, 22, 32 and 42 of the structure.
    for (std::uint32_t e = 0; e < 4; ++e)
        SetJorvanWord(ts + 12 + 10 * e, 0x78800000u);
    if (channel_words_) {
        // The first header word is the offset of the data area from the channel's start, which
        // ServeChannel reads back to find the data; the second is the capacity in words.
        SetJorvanWord(b + l_.channel, 10);
        SetJorvanWord(b + l_.channel + 1, channel_words_);
    }
}

// Runs one six-word record: command, destination, address, offset, then a result slot or value,
// then the low half of a 64-bit value. The destination is already resolved by Serve and arrives as
// on_kestrin.
void AplPeer::Execute(const std::int32_t* rec, bool on_kestrin) {
    const std::int32_t command = rec[0];
    const auto adr = static_cast<std::uint32_t>(rec[2]);
    const auto ofs = static_cast<std::uint32_t>(rec[3]);
    const auto outp = static_cast<std::uint32_t>(rec[4]);
    const auto val = static_cast<std::uint32_t>(rec[5]);
    if (!on_kestrin) {
        // The Jorvan's own records: acknowledge and word writes.
        if (command == ENDSEQ && adr < 51)
            SetJorvanWord(l_.jorvan_base + l_.ack + adr, adr);
        if (command == WRITEADR && JorvanAt(adr, 1))
            SetJorvanWord(adr, outp);
        return;
    }
    switch (command) {
    case ADDADR:
    case ADDPTR:
    case ADDFLT64:
    case ADDFLTPTR64:
        // The slot is checked here once, so RefreshResults can use it as an index into the result
        // buffer. An ADD to a slot in use replaces its watch. The kind is odd for access through a
        // pointer and 2 or more for a double.
        if (outp < l_.result_slots)
            watches_[outp] = Watch{command == ADDADR     ? 0
                                   : command == ADDPTR   ? 1
                                   : command == ADDFLT64 ? 2
                                                         : 3,
                                   adr, ofs};
        break;
    case REMOVEADR:
    case REMOVEPTR:
    case REMOVEFLT64:
    case REMOVEFLTPTR64:
        // Removing a slot that has no watch does nothing. The result word keeps the last value
        // copied.
        watches_.erase(outp);
        break;
    case WRITEADR:
        SetKestrinWord(adr, outp);
        break;
    case WRITEPTR:
        SetKestrinWord(KestrinWord(adr) + ofs, outp);
        break;
    case WRITEADR64:
        // Both words are checked together, so a double at the edge of the memory is written whole
        // or not at all.
        if (KestrinAt(adr, 8)) {
            SetKestrinWord(adr, outp);
            SetKestrinWord(adr + 4, val);
        }
        break;
    case WRITEPTR64: {
        const std::uint32_t a = KestrinWord(adr) + ofs;
        if (KestrinAt(a, 8)) {
            SetKestrinWord(a, outp);
            SetKestrinWord(a + 4, val);
        }
        break;
    }
    default:
        break;
    }
}

void AplPeer::RefreshResults() {
    const std::uint32_t b = l_.jorvan_base;
    for (const auto& [slot, w] : watches_) {
        std::uint32_t a = w.address;
        // The pointer is read anew on every pass, so the slot follows when the board program
        // points it elsewhere.
        if (w.kind == 1 || w.kind == 3)
            a = KestrinWord(w.address) + w.offset;
        std::uint32_t value = 0;
        if (w.kind >= 2) {
            const unsigned char* p = KestrinAt(a, 8);
            // A variable out of range leaves the slot's previous value in place, and the other
            // watches are still served.
            if (!p)
                continue;
            // The high word comes first in memory. The double is narrowed to a single and its bit
            // pattern stored: 1.5 arrives as 0x3FF80000 00000000 and leaves as 0x3FC00000.
            const std::uint64_t bits = std::uint64_t{get(p)} << 32 | get(p + 4);
            double d = 0;
            std::memcpy(&d, &bits, 8);
            const float f = static_cast<float>(d);
            std::memcpy(&value, &f, 4);
        } else {
            if (!KestrinAt(a, 4))
                continue;
            value = KestrinWord(a);
        }
        SetJorvanWord(b + l_.result + slot, value);
    }
}

void AplPeer::ServeChannel() {
    if (!channel_words_)
        return;
    const std::uint32_t c = l_.jorvan_base + l_.channel;
    // Word 2 of the header says whose turn it is: all ones means a step is waiting for this side.
    if (JorvanWord(c + 2) != 0xFFFFFFFFu)
        return;
    const std::uint32_t bytes = JorvanWord(c + 4);
    const std::uint32_t op = JorvanWord(c + 5);
    std::uint32_t address = JorvanWord(c + 6);
    const std::uint32_t offset = JorvanWord(c + 8);
    const std::uint32_t host = JorvanWord(c + 9);
    // The byte count is rounded up to whole words: 10 bytes need 3.
    unsigned char* data = JorvanAt(c + JorvanWord(c), (bytes + 3) / 4);
    if (op == 1 || op == 3)
        address = KestrinWord(address) + offset;
    unsigned char* k = KestrinAt(address, bytes);
    if (data && k && bytes <= 4 * channel_words_) {
        // The data area holds the bytes in board order, word after word.
        if (op <= 1)
            std::memcpy(data, k, bytes);
        else
            std::memcpy(k, data, bytes);
    }
    ++channel_steps_;
    // Handing the word back comes after the copy, since it tells the host that the step is over.
    // It happens for a refused range too, so the host does not wait forever.
    SetJorvanWord(c + 2, host);
}

void AplPeer::Serve() {
    const std::uint32_t b = l_.jorvan_base;
    const std::uint32_t length = JorvanWord(b + l_.queue);
    // The length must fit the 64 records the layout reserves. Otherwise the pass ends here, before
    // results and channel are served.
    if (length == 0 || length > 64)
        return;
    std::uint32_t read = JorvanWord(b + l_.queue + 1);
    // Read and write index are equal when the queue is empty. The write index is fetched again
    // each turn, so records queued during the pass are taken as well.
    while (read < length && read != JorvanWord(b + l_.queue + 2)) {
        const unsigned char* p = JorvanAt(b + l_.queue + 3 + 6 * read, 6);
        std::int32_t rec[6];
        for (int i = 0; i < 6; ++i)
            rec[i] = static_cast<std::int32_t>(get(p + 4 * i));
        const std::int32_t dest = rec[1];
        // The range check keeps the lookup inside the two-word route table. Destination 1 finds 0
        // there and is forwarded; destination 0 runs on the Jorvan.
        const std::uint32_t route =
            dest > 0 && dest < 2 ? JorvanWord(b + l_.route + dest) : 0xFFFFFFFFu;
        if (dest != 0 && route == 0) {
            // Forwarded: into the Kestrin's mailbox, which its slave server empties.
            for (int i = 0; i < 6; ++i)
                SetJorvanWord(b + l_.mailbox + i, static_cast<std::uint32_t>(rec[i]));
            // The busy word is set once all six words are in the mailbox and cleared after the
            // record has run.
            SetJorvanWord(b + l_.mailbox + 6, 1);
            Execute(rec, true);
            SetJorvanWord(b + l_.mailbox + 6, 0);
        } else {
            Execute(rec, false);
        }
        ++records_taken_;
        read = (read + 1) % length;
        // The index is stored after each record has run, which frees its place for the host. With
        // length 64, 63 is followed by 0.
        SetJorvanWord(b + l_.queue + 1, read);
    }
    RefreshResults();
    ServeChannel();
}

// Uses the same layout offsets as Initialise, so a symbol looked up here leads to the word written
// there, such as "00200100 D _cfg_CQP".
std::string jorvan_map(const Layout& l) {
    const std::uint32_t b = l.jorvan_base;
    return line(b + 0x10, "T", "master_cmd_server_init") +
           line(b + 0x11, "T", "master_cmd_server") + line(b + 0x12, "D", "__ZuMasterNo0") +
           line(b + l.cfg_cqp, "D", "_cfg_CQP") + line(b + l.cfg_aqp, "D", "_cfg_AQP") +
           line(b + l.cfg_stp, "D", "_cfg_STP") + line(b + l.cfg_strp, "D", "_cfg_STRP") +
           line(b + l.trace_struct, "D", "__TraceServiceStruct");
}

std::string kestrin_map(const Layout& l) {
    const std::uint32_t b = l.kestrin_base;
    return line(b + 0x10, "T", "slave_cmd_server_init") + line(b + 0x14, "T", "slave_cmd_server") +
           line(b + 0x18, "D", "__ZuSlaveNo0") + line(b + 0x1C, "T", "ZuCMD_None");
}

} // namespace apl_peer
