// The HIL board's CAN driver start-up against the simulated CAN slave.
#include <gtest/gtest.h>

#include "candorvel.h"
#include "candorvel_2.h"
#include "candorvel_int.h"
#include "system_fixture.h"
#include "zudorvel.h"
#include "zumcom.h"
#include "zuvcm.h"

namespace {
// Works out to 0x09800000, the base address of the board in slot 3. The same slot number is the
// index 3 used in the driver's tables throughout these tests.
constexpr std::uint32_t kBase = 0x08000000 + 3 * 0x00800000;

// Takes the one-board system for slot 3 and sets only what the driver start-up reads back. The
// burn count is an arbitrary marker that the first test expects to find again in the driver's
// memory block, so the two values must change together.
bsim::hil::HilSystem firmware(std::uint16_t version) {
    bsim::hil::HilSystem s = systest::one_board(3);
    s.boards[0].firmware_version = version;
    s.boards[0].burn_count = 0x10005;
    return s;
}
} // namespace

TEST(CanDorvel, StartsTheSlaveAndItsChannels) {
    EXPECT_EQ(systest::run_on_hil(
                  [](bsim::hil::HilProfile& p) {
                      zudorvel_init(kBase);
                      // Follows zudorvel_init because the driver start-up ends with error 110 when
                      // the board library has not been initialised.
                      zudorvel_can_communication_init(kBase, 1);
                      BOARD_REQUIRE(zudorvel_can_init_table[3] == 1);
                      BOARD_REQUIRE(zudorvel_can_firmware_version[3] == 0x0901);
                      BOARD_REQUIRE(systest::message_posted(
                          400, "CANDorvel (0x3,...): Korvant firmware rev. 1.2 detected."));
                      vcm_module_descriptor_type* e = vcm_module_find(13056, nullptr);
                      BOARD_REQUIRE(e != nullptr && e->vcm_status == 1);
                      // The block is read through big-endian words, so the comparisons below hold
                      // whatever the byte order of the test machine.
                      auto* block = static_cast<bsim::be_u32*>(
                          vcm_memory_ptr_get(vcm_module_find(13057, nullptr)));
                      BOARD_REQUIRE(block[0] == 1 && block[1] == kBase);
                      BOARD_REQUIRE(block[2] == 0x10005 && block[3] == 0x0101000Fu);
                      zumcom_cmdtbl_header_t** ch = zudorvel_can_task_list[3];
                      BOARD_REQUIRE(ch != nullptr && ch[6]->dpm_mask == 0xFFFF);
                      BOARD_REQUIRE(ch[0]->master_write_ptr == 1); // command 67 sent
                      // One word has gone into channel 0: 67 | 0x8000 = 0x8043 in the first cell,
                      // which is why the write pointer stands at 1.
                      BOARD_REQUIRE(p.board(0)->dpm(0) == (67 | 0x8000));
                      // Started boards are left alone.
                      zudorvel_can_communication_init(kBase, 1);
                      // Comparing the pointer rather than the contents shows that the second call
                      // kept the channel list instead of replacing it, so headers held by callers
                      // stay valid.
                      BOARD_REQUIRE(ch == zudorvel_can_task_list[3]);
                      return 0;
                  },
                  firmware(0x0901)),
              0);
}

TEST(CanDorvel, ChannelAccessorsReachAddressPlusIndexAndTheWriteGivesItsByteOffset) {
    EXPECT_EQ(
        systest::run_on_hil(
            [](bsim::hil::HilProfile& p) {
                auto target = static_cast<std::int32_t>(kBase);
                std::uint32_t dpm = ZUDORVEL_CAN_DPM_INDEX;
                // Address and index are summed as word positions, 0x100 + 0x23 = 0x123, and the
                // returned offset is that position times 4 bytes. The driver counts from
                // ZUDORVEL_CAN_DPM_INDEX, whereas the simulator's dpm() counts from the start of
                // the memory.
                BOARD_REQUIRE(zudorvel_can_MSTCOM_DPMEM_write(target, dpm + 0x100, 0x23, 0x12345) ==
                              (dpm + 0x123) * 4);
                BOARD_REQUIRE(p.board(0)->dpm(0x123) == 0x2345); // a 16-bit memory
                // Splits the same cell differently, 0x120 + 3, to show that only the sum matters.
                BOARD_REQUIRE(zudorvel_can_MSTCOM_DPMEM_read(target, dpm + 0x120, 3) == 0x2345);
                return 0;
            },
            firmware(0x0901)),
        0);
}

namespace {
// Reply rings over plain memory in place of a started board's channels.
std::uint32_t g_ring[1024];
// Has the signature zumcom_init expects for its access functions. The target address is ignored
// and there is no bounds check, so address + index must stay below 1024.
void ring_write(std::int32_t, std::uint32_t address, std::uint32_t index, std::uint32_t value) {
    g_ring[address + index] = value;
}
std::uint32_t ring_read(std::int32_t, std::uint32_t address, std::uint32_t index) {
    return g_ring[address + index];
}
} // namespace

TEST(CanDorvel, CollectingAQueueGoesOnPastAReplyWithARefusedIndex) {
    EXPECT_EQ(systest::run_on_hil(
                  [](bsim::hil::HilProfile&) {
                      zumcom_cmdtbl_header_t** ch = nullptr;
                      BOARD_REQUIRE(zumcom_init(&ch, 0, 0, 7, 32, 1, 1, ring_write, ring_read) ==
                                    0);
                      std::int32_t index = -1;
                      // Has to be in place before zumcom_register, since no simulated slave writes
                      // to this plain memory.
                      g_ring[ch[2]->slave_error_addr] = 12; // the slave acknowledges at once
                      BOARD_REQUIRE(zumcom_register(ch, 2, &index, 5, 2, 0, 0, nullptr) == 0);
                      // zudorvel_can_msg_update_all looks the channels up by slot, so the
                      // hand-made list is put where a started board's list would be.
                      zudorvel_can_task_list[3] = ch;
                      std::uint32_t rx = ch[2]->rx_buffer_base;
                      // Each reply takes three words: index with 0x8000 set, data length, data.
                      // Index 9 is refused and index 1 follows it, so reading both moves the read
                      // pointer by 2 * 3 = 6.
                      g_ring[rx + 0] = 0x8009, g_ring[rx + 1] = 1, g_ring[rx + 2] = 0xAA;
                      g_ring[rx + 3] = 0x8001, g_ring[rx + 4] = 1, g_ring[rx + 5] = 0xBB;
                      zudorvel_can_msg_update_all(3, 2);
                      // Both replies taken in one call: the refused one did not stop it.
                      BOARD_REQUIRE(ch[2]->master_read_ptr == 6);
                      // Clears the global entry so that it does not outlive this hand-made set-up.
                      zudorvel_can_task_list[3] = nullptr;
                      return 0;
                  },
                  firmware(0x0901)),
              0);
}

TEST(CanDorvel, FailuresOfTheStartUpEndTheProgram) {
    struct Case {
        const char* what;
        std::uint16_t version;
        bool board_initialised;
        bsim::hil::SlaveFault fault;
        int number;
        const char* text;
    };
    // Each row departs from a working start-up in exactly one respect, so the error number can be
    // traced to that one cause.
    const Case cases[] = {
        {"old firmware", 0x0801, true, bsim::hil::SlaveFault::None, 109,
         "zudorvel_can_communication_init(3,..) slave: Wrong firmware version."},
        {"no firmware", 0x0901, true, bsim::hil::SlaveFault::NoAnswer, 106,
         "zudorvel_can_communication_init(3,..) slave: Not responding."},
        {"board library not initialised", 0x0901, false, bsim::hil::SlaveFault::None, 110,
         "zudorvel_can_communication_init(3,..) ZuDorvel: Board not initialized."},
    };
    for (const Case& c : cases) {
        // The lambda captures nothing, so the case reaches it through a static pointer, which can
        // be used without a capture.
        static const Case* current;
        current = &c;
        bsim::hil::HilSystem s = firmware(c.version);
        s.boards[0].fault = c.fault;
        EXPECT_EQ(systest::run_on_hil(
                      [](bsim::hil::HilProfile&) {
                          if (current->board_initialised)
                              zudorvel_init(kBase);
                          // Must come before the start-up call, which is expected not to return.
                          // If it did return, the result would be 0 instead of the expected 1.
                          boardcheck::expect_ending(current->number, current->text);
                          zudorvel_can_communication_init(kBase, 0);
                          return 0;
                      },
                      s),
                  1)
            << c.what;
    }
}

// The rule is not a plain numeric minimum: 0x0801 is refused with 109, while the lower 0x0800
// passes, as does 0x0881, which differs from the refused value only in bit 0x80.
TEST(CanDorvel, VersionCheck) {
    EXPECT_EQ(zudorvel_can_check_version(0x0901), 0);
    EXPECT_EQ(zudorvel_can_check_version(0x0881), 0);
    EXPECT_EQ(zudorvel_can_check_version(0x0801), 109);
    EXPECT_EQ(zudorvel_can_check_version(0x0800), 0);
}

TEST(CanDorvel, ErrorHandlerNamesTheOperationAndSlot) {
    EXPECT_EQ(systest::run_on_hil(
                  [](bsim::hil::HilProfile&) {
                      zudorvel_can_error_handler(3, 0, "zudorvel_can_msg_tx_register");
                      BOARD_REQUIRE(systest::last_message().empty());
                      // A nonzero error ends the program with 1, so the return below is reached
                      // only if the handler wrongly comes back. Error 0 above must return without
                      // leaving a message.
                      zudorvel_can_error_handler(3, 143, "zudorvel_can_msg_tx_register");
                      return 0;
                  },
                  systest::one_board(3)),
              1);
}

TEST(CanDorvel, TimeCounterOfOneSecond) {
    EXPECT_EQ(systest::run_on_hil(
                  [](bsim::hil::HilProfile& p) {
                      zudorvel_init(kBase);
                      zudorvel_can_communication_init(kBase, 0);
                      zudorvel_can_timecount_set(kBase, 1.0);
                      // One second is 3,000,000 counts, or 0x2DC6C0. It is spread over 16-bit
                      // cells with the low word first: 0xC6C0, then 0x2D, then 0.
                      BOARD_REQUIRE(p.board(0)->dpm(0xFF0) == 0xC6C0);
                      BOARD_REQUIRE(p.board(0)->dpm(0xFF1) == 0x2D);
                      BOARD_REQUIRE(p.board(0)->dpm(0xFF2) == 0);
                      return 0;
                  },
                  firmware(0x0901)),
              0);
}

namespace {
// At namespace scope because the handler is a plain function with no other way to report back. It
// is not reset, so the expected total counts from zero at program start.
int subints = 0;
void count_subint(zudorvel_can_subint_context*, int n) {
    // Calls with a negative number are left out of the count, so only real sub-interrupt numbers
    // add to it.
    if (n >= 0)
        ++subints;
}
} // namespace

TEST(CanDorvel, BoardInterruptHandsEachSubInterruptToTheUserHandler) {
    EXPECT_EQ(systest::run_on_hil(
                  [](bsim::hil::HilProfile&) {
                      zudorvel_init(kBase);
                      zudorvel_can_communication_init(kBase, 0);
                      // Installed after the start-up and before the interrupt function is called,
                      // so that the handler is in place when the requests are served.
                      zudorvel_can_subint_handler[3] = count_subint;
                      // The slave raises sub-interrupts 2 and 5: two request bits toggle.
                      zudorvel_can_dpm_write(kBase, 0xFFA, (1u << 2) | (1u << 5));
                      zudorvel_can_int_functions[3]();
                      BOARD_REQUIRE(subints == 2);
                      // The acknowledge word now equals the request word, 0x24. A sub-interrupt is
                      // pending while its bits in the two words differ.
                      BOARD_REQUIRE(zudorvel_can_dpm_read(kBase, 0xFFC) == ((1 << 2) | (1 << 5)));
                      // With both words equal nothing is pending, so a repeated interrupt must not
                      // hand over the same requests again.
                      zudorvel_can_int_functions[3]();
                      BOARD_REQUIRE(subints == 2);
                      return 0;
                  },
                  firmware(0x0901)),
              0);
}
