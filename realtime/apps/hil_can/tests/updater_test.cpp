// The update program end to end on the simulated board: the host names the
// board, the program programs the CAN slave's flash and reports; every
// injected failure ends in state 256 with its message and never in state 2,
// and an unanswered status read completes its poll.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "boardmem.h"
#include "cpu.h"
#include "fwhandshake.h"
#include "hilcan_fixture.h"
#include "symbols.h"
#include "system_fixture.h"
#include "zuvcm.h"

using namespace hilcantest;
using bsim::hil::SlaveFault;

// Returns 1 from the enclosing function at the first condition that does not hold, so it fits only
// functions and lambdas that return int. The callbacks below end with return 0, and each test
// expects run_update to give 0.
#define CHECK(cond)                                                                                \
    do {                                                                                           \
        if (!(cond)) {                                                                             \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond);          \
            return 1;                                                                              \
        }                                                                                          \
    } while (0)

namespace {

// The board's slot and the slot whose window is named as destination are separate arguments, so a
// test can point the program at a window where no board sits, as the "wrong slot" case does with 4
// and 3.
Update board_in(std::uint32_t slot, std::uint32_t dest_slot) {
    Update u;
    u.system = systest::one_board(slot);
    u.dest = window(dest_slot);
    return u;
}

// Walks the entries of type 16392, passing the last hit back in to get the next one, until one
// carries the base address. The search for type 13057 then starts from that entry. The result is
// nullptr when no entry matches, so callers check it before use.
vcm_module_descriptor_type* firmware_entry_of(std::uint32_t base) {
    for (vcm_module_descriptor_type* e = vcm_module_find(16392, nullptr); e != nullptr;
         e = vcm_module_find(16392, e)) {
        if (e->vcm_xtra_info == base)
            return vcm_module_find(13057, e);
    }
    return nullptr;
}

// Reads the n-th big-endian 32-bit word of the entry's memory block. The entry must have a block
// of at least n + 1 words, since nothing here checks the bounds.
std::uint32_t block_word(vcm_module_descriptor_type* e, int n) {
    return static_cast<bsim::be_u32*>(vcm_memory_ptr_get(e))[n];
}

// Gives 0 when all 32768 words of segment 1 match the image and 1 at the first that differs, which
// it prints. As a CHECK inside returns only from this function, callers have to test the result
// themselves.
int flash_equals_image(bsim::hil::HilBoard* b) {
    std::string seg1 = expected_segment1();
    // Must come before the loop, which indexes the image up to byte 0xFFFF.
    CHECK(seg1.size() == 0x10000);
    for (std::uint32_t off = 0; off < 0x10000; off += 2) {
        // The image holds the high byte first: bytes 0x12, 0x34 make the word 0x1234. Without the
        // casts to unsigned char, a byte from 0x80 up could be sign-extended and spoil the upper
        // half.
        std::uint16_t want = static_cast<std::uint16_t>(static_cast<unsigned char>(seg1[off]) << 8 |
                                                        static_cast<unsigned char>(seg1[off + 1]));
        if (b->flash_word(1, off) != want) {
            std::fprintf(stderr, "flash segment 1 at 0x%04X: 0x%04X, image 0x%04X\n", off,
                         b->flash_word(1, off), want);
            return 1;
        }
    }
    return 0;
}
} // namespace

class UpdateSucceeds : public ::testing::TestWithParam<std::uint16_t> {};

TEST_P(UpdateSucceeds, FlashHoldsImageBurnCountAdvancedAndVersionTreeRewritten) {
    Update u = board_in(3, 3);
    u.system.boards[0].cpu_type = GetParam();
    int r = run_update(u, [](bsim::hil::HilProfile& p) {
        bsim::hil::HilBoard* b = p.board(0);
        CHECK(appl_state() == 2);
        CHECK(progress_word(0) == 2);
        // Word 21 reaches 25 only in a complete update; the failure cases below rely on it staying
        // different from 25, or at 0 when no board was accepted.
        CHECK(progress_word(21) == 25);
        CHECK(flash_equals_image(b) == 0);
        // Word n of the version block lies at byte offset 0xFFC0 + 2 * n of segment 4, so words
        // 16, 24 and 25 are at 0xFFE0, 0xFFF0 and 0xFFF2. Word 24 holds the same burn count, 8, as
        // message 502 and the version tree entry below.
        CHECK(b->flash_word(4, 0xFFC0 + 2 * 16) == 0x0901);
        CHECK(b->flash_word(4, 0xFFC0 + 2 * 24) == 8);
        CHECK(b->flash_word(4, 0xFFC0 + 2 * 25) == 0);
        CHECK(systest::message_posted(500, "Firmware update application started."));
        CHECK(systest::message_posted(501, "Flash update started at base address 0x9800000 ."));
        CHECK(systest::message_posted(502, "Burn Count: 8"));
        CHECK(
            systest::message_posted(502, "CANDorvel Firmware burned at base address 0x9800000 ."));
        CHECK(systest::message_posted(105, "Firmware burned, verify ok."));
        vcm_module_descriptor_type* fw = firmware_entry_of(window(3));
        CHECK(fw != nullptr);
        CHECK(std::strcmp(fw->vcm_module_name, "ZuDorvel CAN slave firmware") == 0);
        CHECK(fw->vcm_version.high() == 0x0102000Fu);
        CHECK(fw->vcm_control == 4);
        CHECK(fw->vcm_status == 1);
        CHECK(block_word(fw, 0) == 1);
        CHECK(block_word(fw, 1) == window(3));
        CHECK(block_word(fw, 2) == 8);
        return 0;
    });
    EXPECT_EQ(r, 0);
}

// 3104 is 0x0C20, so the two CPU types differ by one and both have to pass the same checks.
INSTANTIATE_TEST_SUITE_P(CpuTypes, UpdateSucceeds, ::testing::Values(3104, 0x0C21));

// The board in slot 3 is updated but has no firmware entry, which leaves the one of slot 5 as the
// only candidate for a wrong write. Its block must keep its own base address and a burn count of
// 0, where an update would leave 8.
TEST(Update, RewritesOnlyTheFirmwareEntryOfItsOwnBoard) {
    Update u;
    bsim::hil::HilBoardSettings a, b;
    a.slot = 3;
    a.firmware_entry = false; // this board's tree has no firmware entry
    b.slot = 5;
    u.system.boards = {a, b};
    u.dest = window(3);
    int r = run_update(u, [](bsim::hil::HilProfile&) {
        CHECK(appl_state() == 2);
        CHECK(progress_word(21) == 25);
        vcm_module_descriptor_type* other = firmware_entry_of(window(5));
        CHECK(other != nullptr);
        CHECK(block_word(other, 1) == window(5));
        CHECK(block_word(other, 2) == 0);
        return 0;
    });
    EXPECT_EQ(r, 0);
}

// One row of the failure table: the set-up of the simulated board, the destination given by the
// host, and the message number and text that have to appear. Slot 99 stands for no board at all.
struct Failure {
    const char* what;
    std::uint32_t slot;
    std::uint32_t dest;
    SlaveFault fault;
    std::uint32_t board_id;
    int number;
    const char* message;
    bool board_checked; // the board was found: the program started working
};

// GoogleTest finds this by argument type and prints the row's name; without it a failing case
// would show the raw bytes of the struct.
void PrintTo(const Failure& f, std::ostream* os) {
    *os << f.what;
}

class UpdateFails : public ::testing::TestWithParam<Failure> {};

TEST_P(UpdateFails, EndsInState256WithItsMessage) {
    const Failure& f = GetParam();
    Update u = board_in(f.slot, 3);
    u.dest = f.dest;
    u.system.boards[0].fault = f.fault;
    u.system.boards[0].board_id = f.board_id;
    // The board is removed only after its fields were set, because boards[0] no longer exists once
    // the list is cleared. Slot 3 stays listed, so the program sees an occupied slot that does not
    // respond.
    if (f.slot == 99) {
        u.system.boards.clear();
        u.system.phantom_slots.push_back(3); // listed by the scanner, but nobody answers
    }
    // The callback captures nothing and reaches the row through this static pointer, which needs
    // no capture. It is set again for each row before the run starts.
    static const Failure* current;
    current = &f;
    int r = run_update(u, [](bsim::hil::HilProfile&) {
        CHECK(appl_state() == 0x100);
        CHECK(progress_word(0) == 0x100);
        CHECK(systest::message_posted(current->number, current->message));
        // A failure after the board was found posts its own message and then also the general 503,
        // with the progress short of 25. A destination that was refused leaves progress word 21 at
        // 0.
        if (current->board_checked) {
            CHECK(systest::message_posted(
                503, "Update error: Writing of firmware failed at base address 0x9800000 ."));
            CHECK(progress_word(21) != 25);
        } else {
            CHECK(progress_word(21) == 0);
        }
        return 0;
    });
    EXPECT_EQ(r, 0) << f.what;
}

// The first five rows are refused before any work on the flash, the other seven fail during it.
// Addresses appear in the messages without leading zeros, so 0x09800000 is expected as 0x9800000.
INSTANTIATE_TEST_SUITE_P(
    Injected, UpdateFails,
    ::testing::Values(
        Failure{"wrong slot", 4, 0x09800000, SlaveFault::None, 0xED00, 503,
                "Update error: Board not present at base address 0x9800000 .", false},
        Failure{"no board", 99, 0x09800000, SlaveFault::None, 0xED00, 503,
                "Update error: Board not present at base address 0x9800000 .", false},
        Failure{"wrong board type", 3, 0x09800000, SlaveFault::None, 0xED01, 503,
                "Update error: Board not present at base address 0x9800000 .", false},
        Failure{"register-form destination", 3, 0x110000C0, SlaveFault::None, 0xED00, 503,
                "Update error: Board not present at base address 0x110000C0 .", false},
        Failure{"destination inside a window", 3, 0x09800010, SlaveFault::None, 0xED00, 503,
                "Update error: Board not present at base address 0x9800010 .", false},
        Failure{"slave not answering", 3, 0x09800000, SlaveFault::NoAnswer, 0xED00, 0,
                "Timeout: zudorvel_can_flash_read.", true},
        Failure{"busy loader", 3, 0x09800000, SlaveFault::BusyLoader, 0xED00, 0,
                "Timeout: zudorvel_can_flash_erase_sect.", true},
        Failure{"erase failure", 3, 0x09800000, SlaveFault::EraseError, 0xED00, 102,
                "Erase error at addr. 0x40 of segment 2.", true},
        Failure{"write failure", 3, 0x09800000, SlaveFault::WriteError, 0xED00, 0,
                "Timeout: zudorvel_can_flash_write.", true},
        Failure{"verify mismatch", 3, 0x09800000, SlaveFault::VerifyMismatch, 0xED00, 105,
                "Verify error at addr. 0x100 of segment 1.", true},
        Failure{"version block stored wrong", 3, 0x09800000, SlaveFault::VersionBlockMismatch,
                0xED00, 105, "Verify error at addr. 0xFFC0 of segment 4.", true},
        Failure{"over-temperature", 3, 0x09800000, SlaveFault::OverTemperature, 0xED00, 503,
                "Update error: Writing of firmware failed at base address 0x9800000 .", true}));

// A status read that goes unanswered while the flash is erased reads 0: the
// erase counts as complete, the blank check and the verify find the flash
// erased and programmed, and the update ends in state 2 with the time-outs
// reported.
TEST(Update, UnansweredStatusReadCompletesTheErase) {
    Update u = board_in(3, 3);
    u.system.boards[0].fault = SlaveFault::StatusTimeout;
    int r = run_update(u, [](bsim::hil::HilProfile& p) {
        CHECK(appl_state() == 2);
        CHECK(progress_word(21) == 25);
        CHECK(flash_equals_image(p.board(0)) == 0);
        // The time-out is still reported although the update succeeds, so a message with number 0
        // does not by itself mean state 256.
        CHECK(systest::message_posted(0, "Timeout: zudorvel_can_flash_strd."));
        CHECK(systest::message_posted(105, "Firmware burned, verify ok."));
        return 0;
    });
    EXPECT_EQ(r, 0);
}

// The table above checks message 102 and its address for the same fault; this adds message 200,
// which gives the index and the value of the word, here 7 and 0x1.
TEST(Update, EraseFailureNamesTheWordThatStayedSet) {
    Update u = board_in(3, 3);
    u.system.boards[0].fault = SlaveFault::EraseError;
    int r = run_update(u, [](bsim::hil::HilProfile&) {
        CHECK(systest::message_posted(200, "data[7] = 0x1"));
        return 0;
    });
    EXPECT_EQ(r, 0);
}

TEST(Update, OverTemperaturePowersTheBoardDown) {
    Update u = board_in(3, 3);
    u.system.boards[0].fault = SlaveFault::OverTemperature;
    int r = run_update(u, [](bsim::hil::HilProfile&) {
        // Comparing with the whole mask requires both bits, 0x00100000 and 0x00040000; a test for
        // non-zero would pass with just one of them. The cleared MSR_EE below means that external
        // interrupts are off.
        CHECK((bsim::mfspr(bsim::SPR_HID0) & 0x00140000u) == 0x00140000u);
        CHECK((bsim::mfmsr() & bsim::MSR_EE) == 0);
        return 0;
    });
    EXPECT_EQ(r, 0);
}

// A destination of 0 counts as not given. The limit of 40.0 handed to run_update lies above the
// thirty seconds of the program's own wait, so the program ends the run itself and its message can
// be checked.
TEST(Update, MissingDestinationTimesOutAfterThirtySeconds) {
    Update u = board_in(3, 3);
    u.dest = 0;
    int r = run_update(
        u,
        [](bsim::hil::HilProfile&) {
            CHECK(appl_state() == 0x100);
            CHECK(progress_word(0) == 0x100);
            CHECK(systest::message_posted(
                503, "Update error: Writing of firmware failed. Missing destination address."));
            return 0;
        },
        40.0);
    EXPECT_EQ(r, 0);
}

// A host may find the handshake words by their place: the first two words of
// the program's initialised data, state word first.
TEST(Update, HandshakeWordsOpenTheProgramsData) {
    int r = run_update(board_in(3, 3), [](bsim::hil::HilProfile&) {
        const std::uint32_t start = bsim::program_data_area().start;
        CHECK(hwm_fw_appl_state.address() == start);
        CHECK(hwm_fw_dest_addr.address() == start + 4);
        return 0;
    });
    EXPECT_EQ(r, 0);
}

// State 2 would also be reached after a wait, so only the second check shows that the waiting
// state was skipped.
TEST(Update, DestinationGivenBeforeTheStartSkipsTheWait) {
    Update u = board_in(3, 3);
    u.dest_preset = true;
    int r = run_update(u, [](bsim::hil::HilProfile&) {
        CHECK(appl_state() == 2);
        CHECK(!host_saw_waiting());
        return 0;
    });
    EXPECT_EQ(r, 0);
}
