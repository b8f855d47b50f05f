// A minimal command server in board code for sarnic's tests against the board
// simulator, until the board library brings its own: the command and
// acknowledge queues in board memory, published under the names the host looks
// up, and one record served per call as the board's server does.
#pragma once

#include "bigendian.h"
#include "symbols.h"

#include <cstdint>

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

// Takes one record: the acknowledge (2) and the 32-bit write (7) do what the
// board's handlers do, every other code nothing.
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
    // The record is used up before Read moves on, so the host never reuses a
    // slot the board still reads.
    q.Read = (read + 1) % static_cast<std::uint32_t>(q.Length);
}

} // namespace sarnic_test
