// Word sub-interrupts against a scripted slave: the shared block is a plain
// array behind the accessors, and the test plays the slave's part.
#include <gtest/gtest.h>

#include <vector>

#include "system_fixture.h"
#include "zusint_wb.h"

namespace {

// Addresses here are word indexes into g_mem. The operate word lies outside the block, so its
// reads can be counted apart from the block's.
constexpr std::uint32_t kBlock = 100;
constexpr std::uint32_t kOperate = 7;
std::uint32_t g_mem[256];
int g_operate_reads = 0;
std::vector<std::pair<std::uint32_t, std::uint32_t>> g_writes; // (word, value)

// Each write is stored and also logged in order, which lets a test show that a word was left alone
// even when its value would not reveal a write.
void wr(std::int32_t, std::uint32_t addr, std::uint32_t index, std::uint32_t v) {
    g_mem[addr + index] = v;
    g_writes.emplace_back(addr + index, v);
}
std::uint32_t rd(std::int32_t, std::uint32_t addr, std::uint32_t index) {
    if (addr + index == kOperate)
        ++g_operate_reads;
    return g_mem[addr + index];
}
// The block read narrows each word to 16 bits and does not count reads of the operate word; only
// rd() does.
void rd_block(std::int32_t, std::uint32_t addr, std::uint32_t count, std::uint16_t* buf) {
    for (std::uint32_t i = 0; i < count; ++i)
        buf[i] = static_cast<std::uint16_t>(g_mem[addr + i]);
}

zusint_wb_type* receiver(std::uint32_t n) {
    return zusint_wb_define_receiver(3, n, kBlock, kOperate, wr, rd, rd_block);
}

int run(std::function<int()> body) {
    return systest::run_on_hil([body](bsim::hil::HilProfile&) { return body(); },
                               systest::one_board());
}

TEST(ZusintWb, CreationIdlesEveryWordAndReadsTheOperateWord) {
    EXPECT_EQ(
        run([] {
            // A request left over from earlier is planted in the last word; creation must replace
            // it with the idle value 4.
            g_mem[kBlock + 30 + 2] = 7;
            zusint_wb_type* r = receiver(3);
            BOARD_REQUIRE(r != nullptr && r->target == 3 && r->sint_block_addr == kBlock + 30);
            BOARD_REQUIRE(r->alive_read_addr == kBlock + 4 && r->alive_write_addr == kBlock + 3);
            for (std::uint32_t n = 0; n < 3; ++n)
                BOARD_REQUIRE(g_mem[kBlock + 30 + n] == 4 && r->enable_flags[n] == 1);
            BOARD_REQUIRE(g_operate_reads == 1);
            return 0;
        }),
        0);
}

TEST(ZusintWb, AcknowledgeTakesRequestedWordsAndDecodeReturnsThemInOrder) {
    EXPECT_EQ(run([] {
                  zusint_wb_type* r = receiver(3);
                  // The log is emptied so that it holds only what the acknowledge writes, not the
                  // idling done at creation.
                  g_writes.clear();
                  g_mem[kBlock + 30] = 7;
                  g_mem[kBlock + 31] = 4;
                  g_mem[kBlock + 32] = 7;
                  zusint_wb_subint_disable(r, 2); // serves the caller only
                  zusint_wb_acknowledge(r);
                  // One read comes from the creation and one from the acknowledge.
                  BOARD_REQUIRE(g_operate_reads == 2);
                  // Only words holding 7 are taken, and they become 6. The idle word 31 is not
                  // written, while word 32 is acknowledged although its sub-interrupt is disabled.
                  BOARD_REQUIRE(g_writes.size() == 2);
                  BOARD_REQUIRE(g_writes[0] == std::make_pair(kBlock + 30, 6u));
                  BOARD_REQUIRE(g_writes[1] == std::make_pair(kBlock + 32, 6u));
                  BOARD_REQUIRE(zusint_wb_decode(r) == 0);
                  // a second acknowledge starts decoding at 0 again
                  g_mem[kBlock + 30] = 7;
                  zusint_wb_acknowledge(r);
                  BOARD_REQUIRE(zusint_wb_decode(r) == 0);
                  // Word 2 was acknowledged the first time and not decoded yet. The second
                  // acknowledge finds 6 there and must keep it pending, so both come out in
                  // ascending order, followed by -1 for as long as nothing is left.
                  BOARD_REQUIRE(zusint_wb_decode(r) == 2);
                  BOARD_REQUIRE(zusint_wb_decode(r) == -1);
                  BOARD_REQUIRE(zusint_wb_decode(r) == -1);
                  zusint_wb_end_of_sint_set(r, 2);
                  BOARD_REQUIRE(g_mem[kBlock + 32] == 0);
                  zusint_wb_end_of_sint_set(r, 3); // beyond N: nothing written
                  // The word past the end would be 0 even after a wrong write, since ending a
                  // sub-interrupt stores 0. The last logged address is what proves that no write
                  // took place.
                  BOARD_REQUIRE(g_mem[kBlock + 33] == 0 && g_writes.back().first == kBlock + 32);
                  return 0;
              }),
              0);
}

TEST(ZusintWb, ResetReturnsOnlyARequestedWordToIdle) {
    EXPECT_EQ(run([] {
                  zusint_wb_type* r = receiver(3);
                  // 7 is requested, 6 acknowledged and 0 finished. The reset returns the value it
                  // found and changes only the 7, to 4, so work already taken is not lost.
                  const std::uint32_t before[] = {7, 6, 0};
                  const std::uint32_t after[] = {4, 6, 0};
                  for (std::uint32_t n = 0; n < 3; ++n) {
                      g_mem[kBlock + 30 + n] = before[n];
                      BOARD_REQUIRE(zusint_wb_subint_reset(r, n) == before[n]);
                      BOARD_REQUIRE(g_mem[kBlock + 30 + n] == after[n]);
                  }
                  return 0;
              }),
              0);
}

TEST(ZusintWb, StartUpAliveAndSuspend) {
    EXPECT_EQ(run([] {
                  zusint_wb_type* r = receiver(2);
                  std::uint32_t& master = g_mem[kBlock + 3];
                  std::uint32_t& slave = g_mem[kBlock + 4];
                  std::uint32_t& own_flag = g_mem[kBlock + 5];
                  std::uint32_t& slave_flag = g_mem[kBlock + 6];
                  // The slave's counter is not zero before start-up. Start-up records the 9, so
                  // the first alive call sees no change and does not take the old value for a
                  // beat.
                  slave = 9;
                  zusint_wb_startup(r);
                  BOARD_REQUIRE(own_flag == 1 && master == 1 && r->alive_read_value == 9);
                  zusint_wb_alive(r); // no beat of the slave yet
                  BOARD_REQUIRE(r->foreign_alive_flag == 0 && master == 1);
                  // The first beat needs a changed counter together with the slave's flag, and the
                  // master answers by raising its own counter from 1 to 2.
                  slave = 10;
                  slave_flag = 1;
                  zusint_wb_alive(r); // first beat: the slave is alive
                  BOARD_REQUIRE(r->foreign_alive_flag == 1 && master == 2);
                  // Without bit 0, 10 and 11 both give 5, so two calls change nothing, while 12
                  // gives 6 and counts as a beat.
                  slave = 11; // only bit 0 changed: no new beat
                  zusint_wb_alive(r);
                  zusint_wb_alive(r);
                  BOARD_REQUIRE(master == 2);
                  slave = 12;
                  zusint_wb_alive(r);
#if ZUSINT_WB_ALIVE_STEP2
                  BOARD_REQUIRE(master == 3 && r->alive_read_value == 12);
#else
                  BOARD_REQUIRE(master == 2); // the updater's build checks no beats while alive
#endif
                  // A cleared flag alone ends the alive state, without a change of the counter.
                  // The last value 12 is recorded in both builds, so a later start has to show a
                  // newer one.
                  slave_flag = 0;
                  zusint_wb_alive(r);
                  BOARD_REQUIRE(r->foreign_alive_flag == 0 && r->alive_read_value == 12);
                  zusint_wb_suspend(r);
                  BOARD_REQUIRE(own_flag == 0);
                  return 0;
              }),
              0);
}

} // namespace
