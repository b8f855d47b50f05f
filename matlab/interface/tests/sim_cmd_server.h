// A minimal command server in board code for sarnic's tests against the board
// simulator, until the board library brings its own: the command and
// acknowledge queues in board memory, published under the names the host looks
// up, and one record served per call as the board's server does.
#pragma once

#include "bigendian.h"
#include "boardmem.h"
#include "symbols.h"

#include <cstdint>
#include <cstring>

namespace sarnic_test {

struct CmdQueue {
    bsim::be_u32 Length;
    bsim::be_u32 Read;
    bsim::be_u32 Write;
    bsim::be_u32 Cmd[64 * 6];
};

struct AckQueue {
    bsim::be_u32 word[51];
};

inline bsim::BoardVariable<CmdQueue> cmd_queue("sarnic_test_cmd_queue");
inline bsim::BoardVariable<AckQueue> ack_queue("sarnic_test_ack_queue");
inline bsim::BoardVariable<bsim::be_u32> cfg_cqp("__cfg_CQP");
inline bsim::BoardVariable<bsim::be_u32> cfg_aqp("__cfg_AQP");
// Only its presence in the map tells the host that a server exists.
inline bsim::BoardVariable<bsim::be_u32> server_marker("master_cmd_server_init");

inline void cmd_server_init() {
    cmd_queue->Length = 64u;
    cfg_cqp = cmd_queue.address();
    cfg_aqp = ack_queue.address();
}

// The copy commands of variable transfers: V bytes (or V doubles for the
// double forms) from source to destination, either side possibly taken
// indirectly through a pointer word plus the offset field.
inline void cmd_copy(std::uint32_t command, std::uint32_t adr, std::uint32_t ofs,
                     std::uint32_t outp, std::uint32_t val) {
    std::uint32_t src = adr;
    std::uint32_t dst = outp;
    std::size_t bytes = val;
    if (command == 25 || command == 28)
        src = static_cast<std::uint32_t>(*bsim::board_ptr<bsim::be_u32>(adr)) + ofs;
    if (command == 26 || command == 29)
        dst = static_cast<std::uint32_t>(*bsim::board_ptr<bsim::be_u32>(outp)) + ofs;
    if (command >= 27)
        bytes = std::size_t{val} * 8;
    if (bytes == 0)
        return;
    const void* from = bsim::board_ptr_checked(src, bytes);
    void* to = bsim::board_ptr_checked(dst, bytes);
    std::memmove(to, from, bytes);
}

// Takes one record: the acknowledge (2), the 32-bit write (7) and the copies
// (24 to 29) do what the board's handlers do, every other code nothing.
inline void cmd_server_step() {
    CmdQueue& q = cmd_queue.ref();
    const std::uint32_t read = q.Read;
    if (read == static_cast<std::uint32_t>(q.Write))
        return;
    const bsim::be_u32* rec = &q.Cmd[read * 6];
    const std::uint32_t command = rec[0];
    const std::uint32_t adr = rec[2];
    const std::uint32_t outp = rec[4];
    if (command == 2 && adr < 51)
        ack_queue->word[adr] = adr;
    if (command == 7)
        *bsim::board_ptr<bsim::be_u32>(adr) = outp;
    if (command >= 24 && command <= 29)
        cmd_copy(command, adr, rec[3], outp, rec[5]);
    // The record is used up before Read moves on, so the host never reuses a
    // slot the board still reads.
    q.Read = (read + 1) % static_cast<std::uint32_t>(q.Length);
}

} // namespace sarnic_test
