// The contract with the CAN piggy-back module: addresses, time counts,
// record sizes and the firmware version word, with the module's edge cases.
#include <gtest/gtest.h>

#include "can_vexa_if.h"
#include "zucendra_cfg.h"

TEST(CanVexaContract, AddressesOfAModuleInSlot3) {
    // Slot 3 adds 3 << 21 = 0x600000 to the base, so a is 0x16600006, and can_vexa_slot_of must
    // get the 3 back out of it.
    std::uint32_t a = zucendra_slot_module_address(3);
    EXPECT_EQ(a, (3u << 21) + 0x16000006u);
    EXPECT_EQ(can_vexa_slot_of(a), 3u);
    EXPECT_EQ(can_vexa_dpm_addr(a, CAN_VEXA_FW_VERSION), a + 64);
    EXPECT_EQ(can_vexa_dpm_addr(a, CAN_VEXA_GO_ON), a + 32640);
    EXPECT_EQ(can_vexa_ctrl_addr(a), a + 0x60000);
    // Every location of the map lies in the 8 KB memory.
    for (std::uint32_t b : {CAN_VEXA_MCOM_SLAVE_ERROR + 2 * 6, CAN_VEXA_SER_LSR + 2,
                            CAN_VEXA_SINT_TO_MODULE_INT, CAN_VEXA_TIME_UPPER})
        EXPECT_LT(b, CAN_VEXA_DPM_BYTES) << b;
    // The master read positions begin 512 * 6 + 2 * 256 = 3584 past the reply ring, so a changed
    // ring size must move them too.
    EXPECT_EQ(CAN_VEXA_MCOM_REPLY_RING + 512 * 6 + 2 * 256, CAN_VEXA_MCOM_MASTER_READ);
    EXPECT_EQ(can_vexa_serial_sint(1, 3), 23u);
}

TEST(CanVexaContract, TimeCountsAndStamps) {
    // No start-up runs here to set the tick, so the test sets it and clears it again at its end.
    can_vexa_timerticks = CAN_VEXA_TIMERTICKS;
    struct Case {
        double seconds;
        std::uint16_t low, high;
    } cases[] = {
        {1.0, 0xC6C0, 0x002D}, // 3000000 ticks
        {0.0, 0, 0},
        {-1.0, 0x3940, 0xFFD2}, // -3000000 as a signed count
    };
    for (const Case& c : cases) {
        // Starting from 0xFFFF, the 0.0 case shows that the conversion writes both words.
        std::uint16_t w[2] = {0xFFFF, 0xFFFF};
        can_vexa_time_to_count(c.seconds, w);
        EXPECT_EQ(w[0], c.low) << c.seconds;
        EXPECT_EQ(w[1], c.high) << c.seconds;
    }
    // One upper count is worth 2^31 ticks, not 2^32: (3, 1) is 2147483651 ticks, about 715.8 s.
    // The lower count still uses its full 32 bits.
    EXPECT_DOUBLE_EQ(can_vexa_stamp_seconds(3, 1), (2147483648.0 + 3) * 3.3333333333333335e-07);
    EXPECT_DOUBLE_EQ(can_vexa_stamp_seconds(0xFFFFFFFF, 0), 4294967295.0 * CAN_VEXA_TIMERTICKS);
    can_vexa_timerticks = 0.0;
}

TEST(CanVexaContract, RecordWordsFollowTheInformFlags) {
    // Each flag adds its own words: 0x17 gives 5 + 3 + 3 + 2 = 13, while 0x08 adds none.
    struct Case {
        std::uint32_t inform, words;
    } cases[] = {{0x07, 11}, {0x01, 5},  {0x02, 3}, {0x04, 3},
                 {0x10, 2},  {0x17, 13}, {0x00, 0}, {0x08, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(can_vexa_record_words(c.inform), c.words) << c.inform;
    // Data bytes become 16-bit words, rounded up, so a single byte still takes one word.
    EXPECT_EQ(can_len_arr[8], 4u);
    EXPECT_EQ(can_len_arr[1], 1u);
    EXPECT_EQ(can_len_arr[0], 0u);
}

TEST(CanVexaContract, FirmwareVersionWord) {
    // Major starts at bit 11, minor at bit 7 and sub at bit 3; the low three bits give the kind: 1
    // sets makers_own, 2 is 'b', 4 is 'a'.
    struct Case {
        std::uint16_t word;
        std::uint32_t major, minor, sub;
        char kind;
        bool own;
    } cases[] = {
        {static_cast<std::uint16_t>(1 << 11 | 3 << 7 | 2 << 3 | 1), 1, 3, 2, 0, true},
        {static_cast<std::uint16_t>(1 << 11 | 2 << 7 | 2), 1, 2, 0, 'b', false},
        {static_cast<std::uint16_t>(2 << 11 | 4), 2, 0, 0, 'a', false},
        {static_cast<std::uint16_t>(1 << 11 | 6), 1, 0, 0, 0, false},
        {0, 0, 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        can_vexa_fw_version v = can_vexa_fw_version_decode(c.word);
        EXPECT_EQ(v.major, c.major) << c.word;
        EXPECT_EQ(v.minor, c.minor) << c.word;
        EXPECT_EQ(v.sub, c.sub) << c.word;
        EXPECT_EQ(v.kind, c.kind) << c.word;
        EXPECT_EQ(v.makers_own, c.own) << c.word;
    }
}

TEST(CanVexaContract, NoModuleIsSetUpAtLoad) {
    for (int s = 0; s < 16; ++s) {
        EXPECT_EQ(can_vexa_task_list[s], nullptr);
        EXPECT_EQ(ser_vexa_fifo_list[s], nullptr);
    }
}
