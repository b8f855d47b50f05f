// Message registration on the piggy-back module against the simulated
// module: message numbers, slave functions and parameters, limits and the
// checks of sub-interrupts, formats, times and identifiers.
#include <gtest/gtest.h>

#include "can_vexa_channel.h"
#include "can_vexa_if.h"
#include "can_vexa_init.h"
#include "can_vexa_msg.h"
#include "cendra/cendra_boot.h"
#include "cpu.h"
#include "runtime.h"
#include "unit_fixture.h"
#include "zucendra_init.h"

using unittest::Outcome;
using unittest::run_program;
using unittest::RunOptions;

namespace {

constexpr std::uint32_t kA3 = (3u << 21) + 0x16000006u;

bsim::cendra::CanVexaModule* module3() {
    return bsim::cendra::active_cendra_profile()->can_module(3);
}

RunOptions unit() {
    RunOptions o;
    o.settings.modules = {{3, 64, 1, 0}};
    o.settings.local_ram_size = 0x00400000;
    o.settings.global_ram_size = 0x00200000;
    o.clocks.poll_step_cycles = 660;
    o.clocks.time_limit_s = 60.0;
    return o;
}

std::string dump(const std::vector<std::string>& msgs) {
    std::string s;
    for (const std::string& m : msgs)
        s += "\n  " + m;
    return s;
}
// The match works both ways: a posted message may be cut short, and an expected text may give only
// the beginning, as in case 9. A cut message must be longer than 10 characters, so that a bare
// number prefix such as "3/16/144 " does not count as a match.
bool has_prefix_of(const std::vector<std::string>& msgs, const std::string& text) {
    for (const std::string& m : msgs)
        if ((text.compare(0, m.size(), m) == 0 && m.size() > 10) ||
            m.compare(0, text.size(), text) == 0)
            return true;
    return false;
}

// The argument is the mailbox-15 format, which has to be known when the channel is set up; of the
// cases here only the ID conflict needs a value other than 0.
can_vexa_canChannel* set_up(std::uint32_t mb15 = 0) {
    zucendra_init();
    can_vexa_communication_init(kA3, 1);
    return can_vexa_channel_init(kA3, 0, 1000000, mb15, -1);
}

int program_registrations() {
    can_vexa_canChannel* ch = set_up();
    // 0x17 is requested but 0x16 is kept: a TX message drops the data flag, bit 0. The RX message
    // below drops bit 4, the delay time, and keeps 0x07.
    can_vexa_canMsg* tx = can_vexa_msg_tx_register(ch, 1, 0x123, 0, 0x17, 2, 0.0, 0.01, 0.0);
    BOARD_CHECK(tx != nullptr && tx->msg_no == 0 && tx->type == 16 && tx->inform == 0x16 &&
                tx->index >= 1);
    const auto* e = module3()->mcom().entry(1, static_cast<std::uint32_t>(tx->index));
    BOARD_CHECK(e != nullptr && e->function == 23 && e->params.size() == 13);
    BOARD_CHECK(e->params[0] == 0x16 && e->params[1] == 2 && e->params[4] == 0x123);
    // Time-out 0 on 1 Mbit/s: 100 frames of 136 us, 13.6 ms, as a count of 1/3 us.
    const std::uint32_t timeout = e->params[11] | e->params[12] << 16;
    BOARD_CHECK(timeout >= 40790 && timeout <= 40810);
    // 0x1FFFFFFF is the largest 29-bit identifier, accepted with format 4; case 5 of the limits
    // test tries the next one.
    can_vexa_canMsg* rx = can_vexa_msg_rx_register(ch, 2, 0x1FFFFFFF, 4, 0x17, -1);
    BOARD_CHECK(rx != nullptr && rx->msg_no == 1 && rx->inform == 0x07);
    can_vexa_canMsg* rqtx = can_vexa_msg_rqtx_register(ch, 3, 0x200, 0, 0x02, -1, 0.0, 0.0, 0.0);
    // The RQRX message takes number, channel and queue from its RQTX message. That is why four
    // registrations raise the slot's message count only to 3.
    can_vexa_canMsg* rqrx = can_vexa_msg_rqrx_register(rqtx, 0x15, -1);
    BOARD_CHECK(rqrx->msg_no == rqtx->msg_no && rqrx->canChannel == ch && rqrx->queue == 3);
    BOARD_CHECK(can_vexa_msg_no[3] == 3);
    BOARD_CHECK(can_vexa_msg_at(3, 1, static_cast<std::uint32_t>(tx->index)) == tx);
    // An index that no message holds gives null.
    BOARD_CHECK(can_vexa_msg_at(3, 1, 500) == nullptr);
    can_vexa_msg_processed_register(tx);
    BOARD_CHECK(tx->msgService != nullptr && tx->msgService->queue == 6);
    e = module3()->mcom().entry(6, static_cast<std::uint32_t>(tx->msgService->index));
    // The one parameter, 0, is equal to the message number of tx.
    BOARD_CHECK(e != nullptr && e->function == 43 && e->params == std::vector<std::uint32_t>{0});
    return 3;
}

} // namespace

TEST(CanVexaMsg, RegistrationsGiveNumbersFunctionsAndParameters) {
    Outcome out = run_program(program_registrations, unit());
    ASSERT_EQ(out.error, "");
    EXPECT_EQ(out.status, 3);
}

namespace {
// A record made by the application itself and registered through
// can_vexa_register alone: it is mapped and gets its receive queue, as the
// typed registrations' records do.
int program_register_alone() {
    can_vexa_canChannel* ch = set_up();
    // The zeroed record has no queue yet, so the msgQueue check below shows that the registration
    // made one.
    auto* m = static_cast<can_vexa_canMsg*>(brt::calloc(1, sizeof(can_vexa_canMsg)));
    BOARD_CHECK(m != nullptr);
    m->canChannel = ch;
    m->module = 3;
    m->queue = 1;
    // The application takes the number from the slot's counter and raises it, so that a later
    // registration cannot get the same number.
    m->msg_no = can_vexa_msg_no[3]++;
    m->identifier = 0x321;
    m->type = 17;
    m->inform = 0x07;
    // The -1 and the error 6 are starting values that a successful registration must replace, with
    // a real index and 0.
    m->index = -1;
    m->error = 6;
    // The second word is the sub-interrupt, with 0xFFFFFFFF as the -1 for none. The count of 7
    // given to can_vexa_register has to match this array.
    const std::uint32_t params[7] = {m->inform, 0xFFFFFFFFu, m->msg_no, ch->channel, 0x321, 0, 0};
    BOARD_CHECK(can_vexa_register(m, &m->index, 30, 0, 7, params) == 0);
    BOARD_CHECK(m->index >= 1 && can_vexa_msg_at(3, 1, static_cast<std::uint32_t>(m->index)) == m);
    BOARD_CHECK(m->msgQueue != nullptr && m->error == 0);
    const auto* e = module3()->mcom().entry(1, static_cast<std::uint32_t>(m->index));
    BOARD_CHECK(e != nullptr && e->function == 30 && e->params.size() == 7);
    return 3;
}
} // namespace

TEST(CanVexaMsg, RegisterAloneGivesTheRecordItsQueue) {
    Outcome out = run_program(program_register_alone, unit());
    ASSERT_EQ(out.error, "");
    EXPECT_EQ(out.status, 3) << dump(out.messages());
}

namespace {
int g_case = 0;
int program_bad() {
    // Case 6 needs mailbox-15 format 4 from the start, as the format is set together with the
    // channel.
    can_vexa_canChannel* ch = set_up(g_case == 6 ? 4 : 0);
    switch (g_case) {
    case 0: // the 101st message
        // Identifiers 0x100 to 0x164 are all different, so the message limit ends the program and
        // not an identifier conflict.
        for (int i = 0; i < 101; ++i)
            can_vexa_msg_tx_register(ch, 1, 0x100 + static_cast<std::uint32_t>(i), 0, 1, -1, 0.0,
                                     0.0, 0.0);
        break;
    case 1: // an eleventh RM message
        for (int i = 0; i < 11; ++i)
            can_vexa_msg_rm_register(ch, 1, 0x100 + static_cast<std::uint32_t>(i), 0, 1, -1);
        break;
    case 2:
        // 0x800 is one above 0x7FF, the largest 11-bit identifier.
        can_vexa_msg_rx_register(ch, 1, 0x800, 0, 1, -1);
        break;
    case 3:
        // A repetition time of 100 us is shorter than the 136 us that one frame takes at this bit
        // rate.
        can_vexa_msg_tx_register(ch, 1, 0x100, 0, 1, -1, 0.0, 0.0001, 0.0);
        break;
    case 4:
        // 421 s lies just above the limit of 420 s named in the text.
        can_vexa_msg_tx_register(ch, 1, 0x100, 0, 1, -1, 421.0, 0.0, 0.0);
        break;
    case 5:
        can_vexa_msg_rx_register(ch, 1, 0x20000000, 4, 1, -1);
        break;
    case 6: // mailbox-15 format 4: standard RX 0x100 and 0x101 clear mask bit 0; RM 0x101 before
            // them
        can_vexa_msg_rm_register(ch, 1, 0x101, 0, 1, -1);
        can_vexa_msg_rx_register(ch, 1, 0x100, 0, 1, -1);
        can_vexa_msg_rx_register(ch, 1, 0x101, 0, 1, -1);
        // The three registrations before this one must pass. Since 0x100 and 0x101 differ in bit
        // 0, the shared mask ignores that bit, and the TX message with 0x100 then meets the
        // conflict.
        can_vexa_msg_tx_register(ch, 1, 0x100, 0, 1, -1, 0.0, 0.0, 0.0);
        break;
    case 7: // queue 7
        can_vexa_msg_rx_register(ch, 7, 0x100, 0, 1, -1);
        break;
    case 8:
        can_vexa_msg_rx_register(ch, 1, 0x100, 1, 1, -1);
        break;
    case 9:
        // Without an RQTX message there is no slot to report, so the expected text names slot 0.
        can_vexa_msg_rqrx_register(nullptr, 1, -1);
        break;
    }
    return 3;
}
} // namespace

TEST(CanVexaMsg, LimitsAndChecksEndTheProgramWithTheirTexts) {
    struct Case {
        int id;
        const char* message;
        const char* info; // the info message before it, or null
    } cases[] = {
        {0, "3/16/144 can_vexa_msg_tx_register(3,..) CAN_Vexo1_M1: Too much messages (max. 100)!",
         nullptr},
        {1, "3/16/150 can_vexa_msg_rm_register(3,..) CAN_Vexo1_M1: No RM mailbox free (max. 10)!",
         nullptr},
        {2, "3/16/143 can_vexa_msg_rx_register(3,..) id (CAN_Vexo1_M1): Illegal id or id conflict.",
         "1/16/143 CAN_Vexo1_M1: Message ID out of range: 0x800"},
        {3, "3/16/147 can_vexa_msg_tx_register(3,..) rep. time (CAN_Vexo1_M1): Too low!", nullptr},
        {4,
         "3/16/145 can_vexa_msg_tx_register(3,..) starttime (CAN_Vexo1_M1): Too high (max. 420s)!",
         nullptr},
        {5, "3/16/143 can_vexa_msg_rx_register(3,..) id (CAN_Vexo1_M1): Illegal id or id conflict.",
         "1/16/143 CAN_Vexo1_M1: Message ID out of range: 0x20000000"},
        {6, "3/16/143 can_vexa_msg_tx_register(3,..) id (CAN_Vexo1_M1): Illegal id or id conflict.",
         "1/16/143 CAN_Vexo1_M1: Message conflict ID: 0x100"},
        {7,
         "3/16/102 can_vexa_msg_rx_register(3,..) queue (CAN_Vexo1_M1): Illegal communication "
         "queue.",
         nullptr},
        {8, "3/16/140 can_vexa_msg_rx_register(3,..) format (CAN_Vexo1_M1): Wrong format.",
         nullptr},
        {9, "3/16/151 can_vexa_msg_rqrx_register(0,..) CAN_Vexo", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        // The case number is set before the run because program_bad takes no argument and reads it
        // from here.
        g_case = c.id;
        Outcome out = run_program(program_bad, unit());
        ASSERT_EQ(out.error, "");
        EXPECT_EQ(out.reason, bsim::BoardStop::Exit);
        EXPECT_EQ(out.status, 1);
        auto msgs = out.messages();
        EXPECT_TRUE(has_prefix_of(msgs, c.message)) << c.message << dump(msgs);
        if (c.info) {
            EXPECT_TRUE(has_prefix_of(msgs, c.info)) << c.info << dump(msgs);
        }
    }
}
