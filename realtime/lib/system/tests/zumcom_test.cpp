// Master-slave channels over a plain shared memory: ring layouts, free
// space, reply collection, acknowledge wait and the firmware version text.
#include <gtest/gtest.h>

#include <cstring>

#include "system_fixture.h"
#include "zumcom.h"

namespace {

// Runs the channel library on a simulated board with mem as the memory shared by master and slave.
// The library reaches it through mem_write and mem_read; the tests play the slave by storing
// replies and error words directly, then check return codes, ring words and the master's pointers.
// No slave runs alongside, so whatever a call waits for has to be in mem beforehand. Tests that
// open channels fill mem first, because initialisation leaves the slave's read indices as they
// are.
std::uint32_t mem[4096];

void mem_write(std::int32_t, std::uint32_t address, std::uint32_t index, std::uint32_t value) {
    // The channels have base 0 and an address step of 1, so the addresses in a channel header are
    // direct indices of mem.
    mem[address + index] = value;
}
std::uint32_t mem_read(std::int32_t, std::uint32_t address, std::uint32_t index) {
    return mem[address + index];
}

// Two channels of S-word rings at word 0, slave address increment 2.
zumcom_channels make(std::uint32_t s) {
    zumcom_channels ch = nullptr;
    if (zumcom_init(&ch, 0, 0, 2, s, 1, 2, mem_write, mem_read) != 0)
        return nullptr;
    return ch;
}

int on_board(std::function<int()> body) {
    return systest::run_on_hil([&](bsim::hil::HilProfile&) { return body(); },
                               systest::one_board(3));
}
} // namespace

TEST(Zumcom, InitLaysOutRingsAndWordsAndLeavesTheSlaveIndexAlone) {
    EXPECT_EQ(on_board([] {
                  for (auto& w : mem)
                      w = 0xAA;
                  zumcom_channels ch = make(8);
                  BOARD_REQUIRE(ch != nullptr);
                  zumcom_cmdtbl_header_t* c1 = ch[1];
                  // With 8-word rings, transmit takes words 0 to 15 and receive 16 to 31. One word
                  // per channel follows for master read, slave read and slave error, which gives
                  // channel 1 the words 33, 35 and 37.
                  BOARD_REQUIRE(c1->tx_buffer_base == 8 && c1->rx_buffer_base == 24);
                  BOARD_REQUIRE(c1->master_read_ptr_addr == 33 && c1->slave_read_ptr_addr == 35);
                  BOARD_REQUIRE(c1->slave_error_addr == 37);
                  for (std::uint32_t w = 0; w < 34; ++w)
                      BOARD_REQUIRE(mem[w] == 0);
                  BOARD_REQUIRE(mem[34] == 0xAA && mem[35] == 0xAA); // slave read indices
                  BOARD_REQUIRE(mem[36] == 0 && mem[37] == 0 && mem[38] == 0xAA);
                  // One entry exists before any registration, so the first registered command gets
                  // index 1.
                  BOARD_REQUIRE(c1->cmdtbl_entry_count == 1 && c1->dpm_mask == 0xFFFFFFFFu);
                  return 0;
              }),
              0);
}

TEST(Zumcom, DirectCommandFillsAnEmptyRingToItsLastFreeWord) {
    EXPECT_EQ(on_board([] {
                  std::memset(mem, 0, sizeof mem);
                  zumcom_channels ch = make(8);
                  const std::uint32_t payload[6] = {1, 2, 3, 4, 5, 6};
                  BOARD_REQUIRE(zumcom_buffer_space(ch[0]) == 7);
                  // A command is its index word plus the payload. Six payload words make 7, which
                  // is refused although 7 are free; five make 6 and pass. A refused command must
                  // leave the ring and the write pointer untouched.
                  BOARD_REQUIRE(zumcom_send(ch, 0, 9, 6, payload) == ZUMCOM_TX_OVERFLOW);
                  BOARD_REQUIRE(mem[0] == 0 && ch[0]->master_write_ptr == 0);
                  BOARD_REQUIRE(zumcom_send(ch, 0, 9, 5, payload) == ZUMCOM_OK);
                  BOARD_REQUIRE(mem[0] == 0x8009 && mem[1] == 1 && mem[5] == 5 && mem[6] == 0);
                  BOARD_REQUIRE(ch[0]->master_write_ptr == 6);
                  BOARD_REQUIRE(zumcom_execute(ch, 1, 3) == ZUMCOM_OK);
                  BOARD_REQUIRE(mem[8] == 3 && mem[9] == 0 && ch[1]->master_write_ptr == 1);
                  return 0;
              }),
              0);
}

TEST(Zumcom, FixedRepliesCountedAndOverwritten) {
    EXPECT_EQ(on_board([] {
                  std::memset(mem, 0, sizeof mem);
                  zumcom_channels ch = make(8);
                  std::int32_t index = -1;
                  mem[ch[0]->slave_error_addr] = 12; // the slave acknowledges at once
                  // The call consumes the acknowledge stored above and leaves the word at 0, so a
                  // later wait does not see the old value.
                  BOARD_REQUIRE(zumcom_register(ch, 0, &index, 5, 2, 0, 0, nullptr) == 0);
                  BOARD_REQUIRE(index == 1 && mem[ch[0]->slave_error_addr] == 0);
                  std::uint32_t rx = ch[0]->rx_buffer_base, buf[2] = {};
                  BOARD_REQUIRE(zumcom_data_read(ch, 0, 1, buf) == ZUMCOM_NO_DATA);
                  // Two replies of entry 1, each an index word and the two data words given at
                  // registration. The index is in the low 15 bits, so 0x8001 and 1 name the same
                  // entry.
                  mem[rx + 0] = 0x8001, mem[rx + 1] = 0xA, mem[rx + 2] = 0xB;
                  mem[rx + 3] = 1, mem[rx + 4] = 0xC, mem[rx + 5] = 0xD;
                  // One call takes both replies and keeps the newer one, so the older counts as
                  // lost and the read pointer moves to 2 * 3 = 6.
                  BOARD_REQUIRE(zumcom_data_read(ch, 0, 1, buf) == ZUMCOM_DATA_LOST);
                  BOARD_REQUIRE(buf[0] == 0xC && buf[1] == 0xD);
                  BOARD_REQUIRE(mem[ch[0]->master_read_ptr_addr] == 6);
                  BOARD_REQUIRE(zumcom_data_read(ch, 0, 1, buf) == ZUMCOM_NO_DATA);
                  BOARD_REQUIRE(buf[0] == 0xC);
                  mem[rx + 6] = 0x8003; // no entry 3
                  // A fixed reply carries no length of its own, so with an unknown index there is
                  // nothing to skip by and the pointer stays at 6.
                  BOARD_REQUIRE(zumcom_data_read(ch, 0, 1, buf) == ZUMCOM_REPLY_INDEX);
                  BOARD_REQUIRE(ch[0]->master_read_ptr == 6);
                  return 0;
              }),
              0);
}

TEST(Zumcom, VariableLengthRepliesBoundedByBufferAndIndex) {
    EXPECT_EQ(on_board([] {
                  std::memset(mem, 0, sizeof mem);
                  zumcom_channels ch = make(32);
                  std::int32_t index = -1;
                  mem[ch[0]->slave_error_addr] = 12;
                  BOARD_REQUIRE(zumcom_register(ch, 0, &index, 5, 2, 0, 0, nullptr) == 0);
                  std::uint32_t rx = ch[0]->rx_buffer_base, buf[32] = {}, got = 0;
                  // A variable-length reply has its length behind the index word: 1 + 1 + 21
                  // words, so the next one starts at 23.
                  mem[rx] = 0x8001, mem[rx + 1] = 21;
                  for (std::uint32_t i = 0; i < 21; ++i)
                      mem[rx + 2 + i] = 100 + i;
                  // A buffer one word short leaves the reply in the ring but still reports its
                  // entry, so the call can be repeated with more room.
                  BOARD_REQUIRE(zumcom_get_entry_varlen(ch, 0, 20, buf, &got) == 14);
                  BOARD_REQUIRE(got == 1 && ch[0]->master_read_ptr == 0);
                  BOARD_REQUIRE(zumcom_get_entry_varlen(ch, 0, 21, buf, &got) == 0);
                  BOARD_REQUIRE(buf[20] == 120 && ch[0]->master_read_ptr == 23);
                  // A reply longer than the entry's two words: consumed, two kept.
                  mem[rx + 23] = 1, mem[rx + 24] = 3, mem[rx + 25] = 7, mem[rx + 26] = 8;
                  mem[rx + 27] = 9;
                  // The value 9 is dropped, yet the pointer moves by all 5 words, from 23 to 28.
                  // Moving by the stored length would stop at 27 and take the 9 for an index word.
                  BOARD_REQUIRE(zumcom_vardata_update(ch[0]) == 0);
                  BOARD_REQUIRE(ch[0]->cmdtbl_entry[1]->data_in[0] == 7);
                  BOARD_REQUIRE(ch[0]->cmdtbl_entry[1]->data_in[1] == 8);
                  BOARD_REQUIRE(ch[0]->master_read_ptr == 28);
                  // A word of 0 means no reply, so index 0 is seen only with the top bit set. This
                  // call leaves the pointer in front of it, unlike zumcom_get_entry_varlen.
                  mem[rx + 28] = 0x8000; // index 0
                  BOARD_REQUIRE(zumcom_vardata_update(ch[0]) == ZUMCOM_REPLY_INDEX);
                  BOARD_REQUIRE(ch[0]->master_read_ptr == 28);
                  return 0;
              }),
              0);
}

TEST(Zumcom, ARefusedVariableLengthReplyIsConsumedSoTheNextOneIsRead) {
    EXPECT_EQ(
        on_board([] {
            // The next position is 2 plus the length. For 99 the cut to 29 makes index word,
            // length and data 31 words together, one less than the ring.
            struct {
                std::uint32_t index_word;
                std::uint32_t length;
                std::uint32_t next_at; // ring position behind the refused reply
            } cases[] = {
                {0x8000, 2, 4},   // index 0: never handed out
                {0x8002, 1, 3},   // the next free index: no entry yet
                {0x0009, 0, 2},   // past the table
                {0x8007, 99, 31}, // a length no reply of the ring has: cut to 29
            };
            for (const auto& c : cases) {
                std::memset(mem, 0, sizeof mem);
                // A fresh channel per case starts with its read pointer at 0 and hands out index 1
                // again, which the case with 0x8002 relies on.
                zumcom_channels ch = make(32);
                std::int32_t index = -1;
                mem[ch[0]->slave_error_addr] = 12;
                BOARD_REQUIRE(zumcom_register(ch, 0, &index, 5, 2, 0, 0, nullptr) == 0);
                std::uint32_t rx = ch[0]->rx_buffer_base, buf[32] = {}, got = 0;
                mem[rx] = c.index_word, mem[rx + 1] = c.length;
                // The following reply needs 3 words. Behind the cut one only word 31 is left, so
                // that case expects an empty ring instead.
                bool room_behind = c.next_at + 3 <= 32;
                if (room_behind) // a good reply of entry 1 behind it
                    mem[rx + c.next_at] = 0x8001, mem[rx + c.next_at + 1] = 1,
                             mem[rx + c.next_at + 2] = 0x55;
                BOARD_REQUIRE(zumcom_get_entry_varlen(ch, 0, 32, buf, &got) == ZUMCOM_REPLY_INDEX);
                BOARD_REQUIRE(got == (c.index_word & 0x7FFF));
                BOARD_REQUIRE(ch[0]->master_read_ptr == c.next_at);
                BOARD_REQUIRE(mem[ch[0]->master_read_ptr_addr] == c.next_at);
                if (!room_behind) {
                    BOARD_REQUIRE(zumcom_get_entry_varlen(ch, 0, 32, buf, &got) == ZUMCOM_NO_DATA);
                    continue;
                }
                BOARD_REQUIRE(zumcom_get_entry_varlen(ch, 0, 32, buf, &got) == 0);
                BOARD_REQUIRE(got == 1 && buf[0] == 0x55);
            }
            return 0;
        }),
        0);
}

TEST(Zumcom, AcknowledgeWaitEndsAfterOneSecondOrOnASlaveError) {
    EXPECT_EQ(on_board([] {
                  std::memset(mem, 0, sizeof mem);
                  zumcom_channels ch = make(8);
                  BOARD_REQUIRE(zumcom_slave_acknowledge_check(ch, 0) == ZUMCOM_NO_ACK);
                  mem[ch[0]->slave_error_addr] = 10;
                  BOARD_REQUIRE(zumcom_slave_acknowledge_check(ch, 0) == ZUMCOM_SLAVE_MALLOC);
                  // Each pair is the slave's word and the result expected for it. The mapping is
                  // no fixed offset: 10 gives 8 but 13 gives 12, and 11 is the result for the
                  // unlisted word 77.
                  const std::uint32_t words[][2] = {{0, 0},   {10, 8},  {11, 9},
                                                    {12, 10}, {13, 12}, {77, 11}};
                  for (const auto& w : words) {
                      mem[ch[0]->slave_error_addr] = w[0];
                      // No expected result is -1, so a call that leaves the variable unset is
                      // noticed.
                      int result = -1;
                      zumcom_slave_error_read(ch, 0, &result);
                      BOARD_REQUIRE(result == static_cast<int>(w[1]));
                  }
                  zumcom_slave_error_clear(ch, 0);
                  BOARD_REQUIRE(mem[ch[0]->slave_error_addr] == 0);
                  return 0;
              }),
              0);
}

TEST(Zumcom, FirmwareVersionText) {
    EXPECT_EQ(on_board([] {
                  struct Case {
                      std::uint32_t word;
                      const char* text;
                      int result;
                  };
                  // The high byte 0x19 is common to all four words, as 3.2 is to their texts, so
                  // the low byte decides the suffix. 0x52, 0x55 and 0x57 have 10 in their upper
                  // five bits and differ in the lower three, which go with b, a and no letter. A
                  // low byte of 0 adds no suffix.
                  const Case cases[] = {{0x1900, "3.2", 1},
                                        {0x1952, "3.2.b10", 1},
                                        {0x1955, "3.2.a10", 0},
                                        {0x1957, "3.2.10", 0}};
                  for (const Case& c : cases) {
                      char text[32] = {};
                      BOARD_REQUIRE(zumcom_fw_version_print(text, c.word) == c.result);
                      BOARD_REQUIRE(std::strcmp(text, c.text) == 0);
                  }
                  return 0;
              }),
              0);
}
