// The ECU interface board library on a simulated ECU interface board:
// set-up and its refusals, the accessors' locations and order, the busy
// wait, the channel checks, sub-interrupts from the ECU side and the
// version check.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "cpu.h"
#include "kelbint.h"
#include "serial_fixture.h"
#include "zuesquin.h"
#include "zukelb.h"
#include "zuvcm.h"

namespace {

using bsim::BoardStop;
// The slot appears in the expected messages as 0x70, so changing it means changing those texts as
// well.
constexpr std::uint32_t kSlot = 7;
const std::uint32_t kBase = sertest::hil_base(kSlot); // the window form

// One ECU interface board in slot 7 with its other settings left at their defaults. It is the
// board the tests get from ecu_board(0), and any other slot counts as empty.
bsim::hil::HilSystem ecu_system() {
    bsim::hil::HilSystem s;
    bsim::ecu::EcuBoardSettings b;
    b.slot = kSlot;
    s.ecu_boards.push_back(b);
    return s;
}

using Writes = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

// Runs every accessor in the table against a log of the board's writes. Comparing the log as an
// ordered list catches swapped halves or bytes that a read-back through the matching accessor
// would hide, since both could be swapped alike.
TEST(Zuesquin, AccessorsWriteTheirLocationsInOrderAndReadThemBack) {
    auto out = sertest::run(
        [](bsim::hil::HilProfile& p) {
            bsim::ecu::EcuBoard* b = p.ecu_board(0);
            zuesquin_init(kBase);
            const std::uint32_t off[1] = {0x20};
            struct Case {
                const char* name;
                std::function<void()> write;
                Writes expected; // channel 2: word 0x4000 + 0x20 on
                std::function<bool()> read_back;
            };
            // Builds an expected entry from a word distance: 0x4000 is where channel 2 starts and
            // 0x20 is the offset in off, so w(1, v) means word 0x4021.
            auto w = [](std::uint32_t k, std::uint32_t v) { return std::make_pair(0x4020 + k, v); };
            const std::uint32_t u32[1] = {0x12345678};
            const std::uint16_t u16[1] = {0x1234};
            const std::uint8_t u8[1] = {0xAB};
            float f[1];
            // The float is made from its bit pattern so that the expected words can be read off
            // directly: 0x3FC0 is the high half and 0x0000 the low half.
            std::uint32_t fbits = 0x3FC00000; // 1.5f
            std::memcpy(f, &fbits, 4);
            Case cases[] = {
                {"le_p_int_write32",
                 [&] { zuesquin_le_p_int_write32(kBase, 2, 1, off, u32); },
                 {w(0, 0x5678), w(1, 0x1234)},
                 [&] {
                     // The p forms put 16 bits in each word. Little-endian order sends the low
                     // half first, so 0x12345678 is written as 0x5678, then 0x1234.
                     std::uint32_t v[1];
                     zuesquin_le_p_int_read32(kBase, 2, 1, off, v);
                     return v[0] == u32[0];
                 }},
                {"be_p_int_write32",
                 [&] { zuesquin_be_p_int_write32(kBase, 2, 1, off, u32); },
                 {w(0, 0x1234), w(1, 0x5678)},
                 [&] {
                     std::uint32_t v[1];
                     zuesquin_be_p_int_read32(kBase, 2, 1, off, v);
                     return v[0] == u32[0];
                 }},
                {"le_s_int_write32",
                 [&] { zuesquin_le_s_int_write32(kBase, 2, 1, off, u32); },
                 {w(0, 0x56), w(1, 0x78), w(2, 0x12), w(3, 0x34)},
                 [&] {
                     // The s forms put one byte in each word. Little-endian order here swaps the
                     // 16-bit halves but not the bytes within them: 0x5678 goes out as 0x56, 0x78,
                     // then 0x1234 as 0x12, 0x34. It is not a full byte reversal, which would
                     // begin with 0x78.
                     std::uint32_t v[1];
                     zuesquin_le_s_int_read32(kBase, 2, 1, off, v);
                     return v[0] == u32[0];
                 }},
                {"be_s_int_write32",
                 [&] { zuesquin_be_s_int_write32(kBase, 2, 1, off, u32); },
                 {w(0, 0x12), w(1, 0x34), w(2, 0x56), w(3, 0x78)},
                 [&] {
                     // Big-endian order is the plain one, from the highest byte 0x12 down to 0x78.
                     std::uint32_t v[1];
                     zuesquin_be_s_int_read32(kBase, 2, 1, off, v);
                     return v[0] == u32[0];
                 }},
                {"le_p_fl_write32",
                 [&] { zuesquin_le_p_fl_write32(kBase, 2, 1, off, f); },
                 {w(0, 0x0000), w(1, 0x3FC0)},
                 [&] {
                     // Floats follow the same layouts as integers with their raw bits, with no
                     // numeric conversion: 1.5f puts 0x0000 first and 0x3FC0 second.
                     float v[1];
                     zuesquin_le_p_fl_read32(kBase, 2, 1, off, v);
                     return v[0] == 1.5f;
                 }},
                {"be_p_fl_write32",
                 [&] { zuesquin_be_p_fl_write32(kBase, 2, 1, off, f); },
                 {w(0, 0x3FC0), w(1, 0x0000)},
                 [&] {
                     float v[1];
                     zuesquin_be_p_fl_read32(kBase, 2, 1, off, v);
                     return v[0] == 1.5f;
                 }},
                {"le_s_fl_write32",
                 [&] { zuesquin_le_s_fl_write32(kBase, 2, 1, off, f); },
                 {w(0, 0x00), w(1, 0x00), w(2, 0x3F), w(3, 0xC0)},
                 [&] {
                     // As with the integers, the halves are swapped and the bytes within them are
                     // not, so 0x3F still comes before 0xC0.
                     float v[1];
                     zuesquin_le_s_fl_read32(kBase, 2, 1, off, v);
                     return v[0] == 1.5f;
                 }},
                {"be_s_fl_write32",
                 [&] { zuesquin_be_s_fl_write32(kBase, 2, 1, off, f); },
                 {w(0, 0x3F), w(1, 0xC0), w(2, 0x00), w(3, 0x00)},
                 [&] {
                     float v[1];
                     zuesquin_be_s_fl_read32(kBase, 2, 1, off, v);
                     return v[0] == 1.5f;
                 }},
                {"le_s_int_write16",
                 [&] { zuesquin_le_s_int_write16(kBase, 2, 1, off, u16); },
                 {w(0, 0x12), w(1, 0x34)},
                 [&] {
                     // A 16-bit value has a single half, so there is nothing to swap: the
                     // little-endian and big-endian forms both write 0x12, then 0x34.
                     std::uint16_t v[1];
                     zuesquin_le_s_int_read16(kBase, 2, 1, off, v);
                     return v[0] == 0x1234;
                 }},
                {"be_s_int_write16",
                 [&] { zuesquin_be_s_int_write16(kBase, 2, 1, off, u16); },
                 {w(0, 0x12), w(1, 0x34)},
                 [&] {
                     std::uint16_t v[1];
                     zuesquin_be_s_int_read16(kBase, 2, 1, off, v);
                     return v[0] == 0x1234;
                 }},
                {"le_p_int_write16",
                 [&] { zuesquin_le_p_int_write16(kBase, 2, 1, off, u16); },
                 {w(0, 0x1234)},
                 [&] {
                     // Read back through the big-endian accessor on purpose. A packed 16-bit value
                     // fills exactly one word, so either byte order must understand what the other
                     // wrote; the next case crosses over the opposite way.
                     std::uint16_t v[1];
                     zuesquin_be_p_int_read16(kBase, 2, 1, off, v);
                     return v[0] == 0x1234;
                 }},
                {"be_p_int_write16",
                 [&] { zuesquin_be_p_int_write16(kBase, 2, 1, off, u16); },
                 {w(0, 0x1234)},
                 [&] {
                     std::uint16_t v[1];
                     zuesquin_le_p_int_read16(kBase, 2, 1, off, v);
                     return v[0] == 0x1234;
                 }},
                {"s_int_write8",
                 [&] { zuesquin_s_int_write8(kBase, 2, 1, off, u8); },
                 {w(0, 0xAB)},
                 [&] {
                     // An unpacked byte takes a whole word, which is written as 0x00AB with no
                     // merging of the old contents.
                     std::uint8_t v[1];
                     zuesquin_s_int_read8(kBase, 2, 1, off, v);
                     return v[0] == 0xAB;
                 }},
            };
            for (Case& c : cases) {
                // The log has to be emptied before each case, or writes from earlier cases would
                // end up in the comparison.
                b->clear_writes();
                c.write();
                BOARD_CHECK(b->writes() == c.expected);
                BOARD_CHECK(c.read_back());
            }
            // packed bytes: read, modify, write of one half
            for (std::uint32_t sel : {1u, 0u}) {
                // The word is restored for both selections, so the surviving byte can be
                // recognised: 0x34 stays when the high byte is replaced, 0x12 when the low byte
                // is.
                b->set_dpm(1, 0x20, 0x1234);
                const std::uint32_t bs[1] = {sel};
                zuesquin_p_int_write8(kBase, 1, 1, off, bs, u8);
                // Selector 1 addresses the high byte, giving 0xAB34, and selector 0 the low byte,
                // giving 0x12AB.
                BOARD_CHECK(b->dpm(1, 0x20) == (sel == 1 ? 0xAB34 : 0x12AB));
                std::uint8_t v[1];
                zuesquin_p_int_read8(kBase, 1, 1, off, bs, v);
                BOARD_CHECK(v[0] == 0xAB);
            }
            b->clear_writes();
            // A count of 0 must not touch the board, even though the offset and data arrays hold a
            // valid element.
            zuesquin_le_p_int_write32(kBase, 1, 0, off, u32);
            BOARD_CHECK(b->writes().empty());
            return 0;
        },
        ecu_system());
    ASSERT_EQ(out.reason, BoardStop::Exit) << out.error;
    EXPECT_EQ(out.status, 0);
}

// The accessor checks the busy bit once per element, not once per word. Four 32-bit values make
// eight word writes, and four of those are expected to meet a busy board.
TEST(Zuesquin, WritesWaitForTheBusyBitBeforeEachElement) {
    auto out = sertest::run(
        [](bsim::hil::HilProfile& p) {
            bsim::ecu::EcuBoard* b = p.ecu_board(0);
            zuesquin_init(kBase);
            b->set_busy_cycles(3000);
            // Offsets count words and a packed 32-bit value fills two of them, hence the steps of
            // 2. Closer offsets would overlap.
            const std::uint32_t off[4] = {0, 2, 4, 6};
            const std::uint32_t v[4] = {1, 2, 3, 4};
            zuesquin_be_p_int_write32(kBase, 1, 4, off, v);
            // one collision per element at most: the second half of each
            BOARD_CHECK(b->writes_while_busy() == 4);
            std::uint32_t back[4];
            // The last element is read back to show that the second halves written while the board
            // was busy still arrived.
            zuesquin_be_p_int_read32(kBase, 1, 4, off, back);
            BOARD_CHECK(back[3] == 4);
            return 0;
        },
        ecu_system());
    ASSERT_EQ(out.reason, BoardStop::Exit) << out.error;
    EXPECT_EQ(out.status, 0);
}

// One refusal: a label for failure output, the call that must not return, and the full message
// expected. The body is a plain function pointer, so its lambda cannot capture anything and has to
// use namespace constants such as kBase.
struct Fatal {
    const char* what;
    int (*body)();
    const char* message;
};

const Fatal kFatal[] = {
    {"register-form address",
     [] {
         // The tests otherwise use the window form of address; this one is in the register form,
         // which zuesquin_init turns down before it looks for a board.
         zuesquin_init(0x110001C0);
         return 0;
     },
     "3/5/201 zuesquin_init(): invalid KELB-bus base address 0x110001C0!"},
    {"no board in the slot",
     [] {
         // The address is well formed, but ecu_system() has its board in slot 7, so slot 3 is
         // empty.
         zuesquin_init(sertest::hil_base(3));
         return 0;
     },
     "3/5/140 zuesquin_init(0x30): Board not found!"},
    {"register 1 written",
     [] {
         // This body and the next two run without zuesquin_init, so their refusals must not depend
         // on the board having been set up.
         zuesquin_write_register(kBase, 1, 0);
         return 0;
     },
     "3/5/142 zuesquin_write_register(0x70): Register is not accessable in KELB++ bus mode!"},
    {"register 2 read", [] { return static_cast<int>(zuesquin_read_register(kBase, 2, 1)); },
     "3/5/142 zuesquin_read_register(0x70): Register is not accessable in KELB++ bus mode!"},
    {"channel 3", [] { return zuesquin_subint_init(kBase, 3, 4, 0x100) ? 0 : 0; },
     // the message buffer keeps 80 characters of the text
     "3/5/144 zuesquin_subint_init (channel 3)(0x70): Invalid channel number zuesquin_subi"},
};

// Each refusal gets its own run, because it ends the simulated program and nothing could follow
// it.
TEST(Zuesquin, RefusalsEndTheProgramWithTheirMessage) {
    for (const Fatal& f : kFatal) {
        auto body = f.body;
        // Adding 100 keeps a body that returns apart from a refusal: a normal return of 0 becomes
        // status 100, whereas the refusal exits with 1.
        auto out =
            sertest::run([body](bsim::hil::HilProfile&) { return body() + 100; }, ecu_system());
        // A refusal leaves through a normal exit, so the reason is still Exit and the status alone
        // shows the failure.
        ASSERT_EQ(out.reason, BoardStop::Exit) << f.what << out.error;
        EXPECT_EQ(out.status, 1) << f.what;
        EXPECT_TRUE(sertest::has_message(out, f.message)) << f.what;
    }
}

TEST(Zuesquin, InitialisesOnceAndChecksConnectionAndFifo) {
    auto out = sertest::run(
        [](bsim::hil::HilProfile& p) {
            bsim::ecu::EcuBoard* b = p.ecu_board(0);
            zuesquin_init(kBase);
            zuesquin_init(kBase);
            // Walks every registry entry for this module number. A second zuesquin_init must not
            // add another, so the count stays at 1.
            int entries = 0;
            for (auto* e = vcm_module_find(12308, nullptr); e; e = vcm_module_find(12308, e))
                ++entries;
            BOARD_CHECK(entries == 1);
            BOARD_CHECK(zuesquin_read_register(kBase, 10, 0xFF) == 0x11);
            BOARD_CHECK(zuesquin_connection_check(kBase, 1) == 0); // connected from the start
            // Connected returns 0 and disconnected 1. Both states after a change are polled twice,
            // because the return value must repeat while the message must not.
            b->set_connected(1, false);
            BOARD_CHECK(zuesquin_connection_check(kBase, 1) == 1);
            BOARD_CHECK(zuesquin_connection_check(kBase, 1) == 1);
            b->set_connected(1, true);
            BOARD_CHECK(zuesquin_connection_check(kBase, 1) == 0);
            BOARD_CHECK(zuesquin_connection_check(kBase, 1) == 0);
            // 0x40 alone gives 1 and 0x80 gives 2. With both set, 0xC0, the result is 2 again, so
            // 0x80 takes precedence.
            const std::uint16_t bits[] = {0, 0x40, 0x80, 0xC0};
            const int results[] = {0, 1, 2, 2};
            for (int i = 0; i < 4; ++i) {
                b->set_fifo_bits(2, bits[i]);
                BOARD_CHECK(zuesquin_fifo_check(kBase, 2) == results[i]);
            }
            // The starting value makes both effects of the reset visible: 0x005 has to disappear
            // and 0x110 has to appear.
            zuesquin_write_register(kBase, 3, 0x005);
            zuesquin_fifo_reset(kBase);
            BOARD_CHECK(zuesquin_read_register(kBase, 3, 0xFFFF) == 0x110);
            // Starting the FIFO removes 0x110 and leaves the rest alone, so 0x117 becomes 0x007.
            zuesquin_write_register(kBase, 3, 0x117);
            zuesquin_fifo_start(kBase);
            BOARD_CHECK(zuesquin_read_register(kBase, 3, 0xFFFF) == 0x007);
            return 0;
        },
        ecu_system());
    ASSERT_EQ(out.reason, BoardStop::Exit) << out.error;
    EXPECT_EQ(out.status, 0);
    int lost = 0, back = 0;
    // Five connection checks ran, two of them while disconnected, yet each message is expected
    // once: they belong to the change of state, not to the poll. The first check, connected from
    // the start, must not report a connection either.
    for (const std::string& m : out.messages()) {
        lost += m == "2/5/145 (0x70): zuesquin_connection_check: No connection to ECU!";
        back += m == "1/5/146 (0x70): zuesquin_connection_check: Connection to ECU established!";
    }
    EXPECT_EQ(lost, 1);
    EXPECT_EQ(back, 1);
}

// The handler takes no arguments, so the receiver and the list of numbers seen are shared with the
// test through these globals. The list is not cleared anywhere, so the test relies on finding it
// empty.
std::vector<int> g_subints;
zusint_wb_type* g_receiver = nullptr;
// Serves all pending sub-interrupts in one call: acknowledge, decode until the result is negative,
// mark each number as handled, then end the channel's interrupt. A single interrupt can stand for
// several sub-interrupts, so stopping after the first decode would leave the others waiting.
void channel1_handler() {
    zusint_wb_acknowledge(g_receiver);
    for (int n = zusint_wb_decode(g_receiver); n >= 0; n = zusint_wb_decode(g_receiver)) {
        g_subints.push_back(n);
        zuesquin_end_of_sint_set(kBase, 1, static_cast<std::uint32_t>(n));
    }
    // Sent once, after the loop, so the board counts one end of interrupt per handler call however
    // many sub-interrupts were served.
    zuesquin_end_of_int_set(kBase, 1);
}

TEST(Zuesquin, SubInterruptsFromTheEcuSideReachTheHandlerOnceEachInOrder) {
    auto out = sertest::run(
        [](bsim::hil::HilProfile& p) {
            bsim::ecu::EcuBoard* b = p.ecu_board(0);
            zuesquin_init(kBase);
            // The receiver must exist before the handler is installed, because the handler uses
            // g_receiver without checking it.
            g_receiver = zuesquin_subint_init(kBase, 1, 8, 0x100);
            BOARD_CHECK(g_receiver != nullptr && b->dpm(1, 0x100 + 30) == 4);
            install_kelb_int_vector(kBase, 0, channel1_handler);
            // Raised out of order as 5, 1, 3 before any poll, so all three are pending together
            // and have to come out in ascending order.
            b->raise_subint(1, 5);
            b->raise_subint(1, 1);
            b->raise_subint(1, 3);
            for (int i = 0; i < 3; ++i)
                bsim::poll();
            BOARD_CHECK((g_subints == std::vector<int>{1, 3, 5}));
            // A later sub-interrupt must add only itself. If 1, 3 or 5 had not been finished
            // properly, it could turn up again here.
            b->raise_subint(1, 2);
            for (int i = 0; i < 3; ++i)
                bsim::poll();
            BOARD_CHECK((g_subints == std::vector<int>{1, 3, 5, 2}));
            // the ECU side saw each taken (6) and then handled (0)
            std::vector<std::pair<std::uint32_t, std::uint16_t>> expected = {
                {1, 6}, {3, 6}, {5, 6}, {1, 0}, {3, 0}, {5, 0}, {2, 6}, {2, 0}};
            // Within a batch all the 6 entries come before the first 0: pending numbers are taken
            // together, and only then marked as handled one by one.
            auto seen = b->master_writes(1);
            seen.erase(seen.begin(), seen.begin() + 8); // creation idles all 8 words
            BOARD_CHECK(seen == expected);
            // Four sub-interrupts but two ends of interrupt: one handler call for 1, 3 and 5,
            // another for 2.
            BOARD_CHECK(b->end_of_interrupts(1) == 2);
            return 0;
        },
        ecu_system());
    ASSERT_EQ(out.reason, BoardStop::Exit) << out.error;
    EXPECT_EQ(out.status, 0);
}

// Each case runs on a fresh system and checks the result code together with the message. In the
// three accepted versions only the last hex digit changes: 2 is reported with the letter b, 4 with
// a, and 0 without a letter.
TEST(Zuesquin, VersionCheckResultsAndTheirMessages) {
    struct Case {
        bool alive;
        std::uint16_t version, flags;
        int result;
        const char* message;
    } cases[] = {
        {true, 0x1012, 0x2, 0,
         "1/5/147 (0x70): zuesquin_ecu_version_check: Tranvex Kit rev. 2.0.b2 detected."},
        {true, 0x1014, 0x2, 0,
         "1/5/147 (0x70): zuesquin_ecu_version_check: Tranvex Kit rev. 2.0.a2 detected."},
        {true, 0x1010, 0x2, 0,
         "1/5/147 (0x70): zuesquin_ecu_version_check: Tranvex Kit rev. 2.0.2 detected."},
        {true, 0x0F80, 0x2, 3,
         "2/5/150 (0x70): zuesquin_ecu_version_check: ECU software rev. 2.0 or higher required!"},
        {true, 0x1012, 0x0, 4,
         "2/5/149 (0x70): zuesquin_ecu_version_check: ECU software is not compiled for ZuEsquin!"},
        {false, 0x1012, 0x2, 1,
         "2/5/148 (0x70): zuesquin_ecu_version_check: ECU SW Vs. not yet available!"},
    };
    for (const Case& c : cases) {
        auto out = sertest::run(
            [c](bsim::hil::HilProfile& p) {
                bsim::ecu::EcuBoard* b = p.ecu_board(0);
                zuesquin_init(kBase);
                // This early check also posts the "not yet available" message once in every case,
                // which the count of 148 messages at the end depends on.
                BOARD_CHECK(zuesquin_ecu_version_check(kBase, 2) == 1); // no receiver yet
                zusint_wb_type* r = zuesquin_subint_init(kBase, 2, 4, 0x100);
                b->set_version(2, c.version, c.flags);
                // The order matters: start monitoring, let the ECU beat, then evaluate with
                // zusint_wb_alive. Leaving out the beat is what makes the last case return 1
                // although its version and flags are good.
                zusint_wb_startup(r);
                if (c.alive)
                    b->beat(2);
                zusint_wb_alive(r);
                BOARD_CHECK(zuesquin_ecu_version_check(kBase, 2) == c.result);
                // The repeated call must return the same result without posting its message again,
                // which the count of 1 below confirms.
                BOARD_CHECK(zuesquin_ecu_version_check(kBase, 2) == c.result);
                return 0;
            },
            ecu_system());
        ASSERT_EQ(out.reason, BoardStop::Exit) << out.error;
        EXPECT_EQ(out.status, 0) << c.message;
        int count = 0, not_yet = 0;
        for (const std::string& m : out.messages()) {
            count += m == c.message;
            // Counted by number, whatever the case. In the last case this is also the expected
            // message: it was posted by the check before the receiver existed, and the two later
            // checks returning 1 must not add to it.
            not_yet += m.find("/148 ") != std::string::npos;
        }
        EXPECT_EQ(count, 1) << c.message;
        EXPECT_EQ(not_yet, 1) << c.message;
    }
}

} // namespace
