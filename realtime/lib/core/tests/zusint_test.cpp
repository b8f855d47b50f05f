/*
 * Exercises numbered sub-interrupts that share one interrupt, passed between a sender and a
 * receiver through a row of request words and a row of acknowledge words. The sender flips the bit
 * of a number in the request row, and the request is pending as long as that bit differs from the
 * acknowledge row. The receiver first acknowledges, which copies the requests across, and then
 * decodes the numbers one by one until -1. One test uses real board memory; the others use a map
 * behind access functions, whose log shows the order of the accesses.
 */
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "boardmem.h"
#include "core_fixture.h"
#include "cpu.h"
#include "hwaccess.h"
#include "runtime.h"
#include "structures_fixture.h"
#include "zusint.h"

using coretest::run_on_board;

namespace {

// A shared memory reached through access functions: word i of a row at
// address + i * (width / 8), every write and read recorded.
struct Access {
    bool write;
    // A read is logged with value 0, so value has a meaning only where write is true.
    std::uint32_t address, index, value;
};
// Keyed by byte address. A word that was never written reads as 0, because the map creates it on
// first use.
std::map<std::uint32_t, std::uint32_t> g_dpm;
// Must agree with the width given to the sender and receiver: the default of 2 suits 16 bits, and
// a test with another width sets it first.
std::uint32_t g_step = 2; // bytes per word of the memory in use
std::vector<Access> g_log;
// The default matches no word used here, so writes raise nothing until a test sets an address.
std::uint32_t g_raising_address = 0xFFFFFFFF; // a write here raises line 6

// Address and index fold into one key, so with a step of 2 word(kReq + 4) and word(kReq, 2) are
// the same word. This lets an interrupt address lie inside the request row.
std::uint32_t& word(std::uint32_t address, std::uint32_t index = 0) {
    return g_dpm[address + index * g_step];
}

void dpm_write(std::int32_t target, std::uint32_t address, std::uint32_t index,
               std::uint32_t value) {
    // 42 is the target that sender() and receiver() pass. An access with any other target has no
    // effect, so a target lost on the way shows up as a missing value.
    if (target != 42)
        return;
    // Stored before the line is raised, so that the interrupt handler finds the new value.
    word(address, index) = value;
    g_log.push_back({true, address, index, value});
    if (address + index * g_step == g_raising_address)
        structtest::raise_line(6);
}

std::uint32_t dpm_read(std::int32_t target, std::uint32_t address, std::uint32_t index) {
    if (target != 42)
        return 0xFFFF;
    g_log.push_back({false, address, index, 0});
    return word(address, index);
}

// The rows are 0x100 bytes apart, far more than the longest one needs: 40 numbers in 16-bit words
// take three words, or 6 bytes.
constexpr std::uint32_t kReq = 0x100, kAck = 0x200, kIrq = 0x300;

// The interrupt address is a parameter because its place matters: it can be the first request
// word, a later one, or a word of its own such as kIrq.
zusint_sender_type* sender(std::uint32_t n, std::uint32_t width, std::uint32_t irq,
                           std::uint32_t keep = 0) {
    return zusint_define_int_sender_fcn(n, kReq, kAck, irq, 42, width, dpm_write, dpm_read, keep);
}
// The receiver is given kReq as its interrupt address whatever address the sender uses.
zusint_receiver_type* receiver(std::uint32_t n, std::uint32_t width, std::uint32_t keep = 0) {
    return zusint_define_int_receiver_fcn(n, kReq, kAck, kReq, 42, width, dpm_write, dpm_read,
                                          keep);
}

// Collects numbers until decode returns a negative one. The limit of 100 ends the loop if that
// never happens, so the comparison fails and the test does not hang.
std::vector<int> decode_all(zusint_receiver_type* r) {
    std::vector<int> got;
    for (int n = zusint_decode(r); n >= 0 && got.size() < 100; n = zusint_decode(r))
        got.push_back(n);
    return got;
}

TEST(ZuSint, RaisingAgainBeforeTheAcknowledgeChangesNothing) {
    EXPECT_EQ(0, run_on_board([] {
                  zusint_sender_type* s = sender(16, 16, kReq);
                  zusint_receiver_type* r = receiver(16, 16);
                  BOARD_REQUIRE(zusint_interrupt(s, 5) == 0);
                  BOARD_REQUIRE(word(kReq) == 0x20);
                  // A second flip would take bit 5 back to 0, equal to the acknowledge row, and
                  // the request would be lost. The call therefore writes nothing and returns the
                  // pending bit.
                  BOARD_REQUIRE(zusint_interrupt(s, 5) == 0x20); // still pending
                  BOARD_REQUIRE(word(kReq) == 0x20);
                  zusint_acknowledge(r);
                  BOARD_REQUIRE(word(kAck) == 0x20);
                  BOARD_REQUIRE(decode_all(r) == std::vector<int>{5});
                  // Both rows now hold 0x20, so the number is free again. Flipping it gives 0,
                  // which differs from the acknowledged 0x20 in bit 5 and is a new request, even
                  // though the bit is now clear.
                  BOARD_REQUIRE(zusint_interrupt(s, 5) == 0); // toggles back
                  BOARD_REQUIRE(word(kReq) == 0);
                  zusint_acknowledge(r);
                  BOARD_REQUIRE(decode_all(r) == std::vector<int>{5});
                  return 0;
              }));
}

// The word is n / width and the bit n % width: 33 with 16 bits is word 2, bit 1, but with 32 bits
// word 1, bit 1. The row length is rounded up, so 40 numbers need three 16-bit words. Number 31
// covers the top bit of a 32-bit word.
TEST(ZuSint, NumbersMapToWordsAndBitsOfTheWidth) {
    EXPECT_EQ(0, run_on_board([] {
                  struct {
                      std::uint32_t nr, width, n, words, word, bit;
                  } cases[] = {{40, 16, 33, 3, 2, 0x2},
                               {40, 32, 33, 2, 1, 0x2},
                               {9, 8, 8, 2, 1, 0x1},
                               {32, 32, 31, 1, 0, 0x80000000u}};
                  for (const auto& c : cases) {
                      g_dpm.clear();
                      g_step = c.width <= 8 ? 1 : c.width / 8;
                      zusint_sender_type* s = sender(c.nr, c.width, kReq);
                      BOARD_REQUIRE(s->nr_words == c.words);
                      g_log.clear();
                      BOARD_REQUIRE(zusint_interrupt(s, c.n) == 0);
                      // One access to the acknowledge word and one write of the request word are
                      // all that is allowed: the sender works from its own copy of the requests
                      // and does not read them back.
                      BOARD_REQUIRE(g_log.size() == 2 && g_log[1].write);
                      BOARD_REQUIRE(g_log[0].address == kAck && g_log[0].index == c.word);
                      BOARD_REQUIRE(g_log[1].address == kReq && g_log[1].index == c.word);
                      BOARD_REQUIRE(g_log[1].value == c.bit);
                      zusint_receiver_type* r = receiver(c.nr, c.width);
                      zusint_acknowledge(r);
                      BOARD_REQUIRE(decode_all(r) == std::vector<int>{static_cast<int>(c.n)});
                  }
                  return 0;
              }));
}

TEST(ZuSint, SenderSetUpRaisesTheInterruptWordAtMostOnceAndLast) {
    EXPECT_EQ(0, run_on_board([] {
                  // Leftovers of an earlier run in both rows, which the set-up has to clear.
                  for (std::uint32_t i = 0; i < 3; ++i)
                      word(kReq, i) = word(kAck, i) = 0x5;
                  g_log.clear();
                  sender(40, 16, kReq + 2); // the interrupt word is request word 1
                  std::vector<std::uint32_t> request_writes;
                  for (const Access& a : g_log)
                      if (a.write && a.address == kReq)
                          request_writes.push_back(a.index);
                  // Writing word 1 interrupts the partner, so it comes last, when words 0 and 2
                  // are already clear and the partner cannot meet stale requests.
                  BOARD_REQUIRE((request_writes == std::vector<std::uint32_t>{0, 2, 1}));
                  BOARD_REQUIRE(word(kAck) == 0 && word(kAck, 2) == 0 && word(kReq, 2) == 0);
                  // a separate interrupt address is not touched by the set-up
                  g_log.clear();
                  sender(16, 16, kIrq);
                  for (const Access& a : g_log)
                      BOARD_REQUIRE(a.address != kIrq);
                  // keep: the running partner's words are taken, nothing is written
                  word(kReq) = 0x0101;
                  g_log.clear();
                  // With keep set, the sender starts from the 0x0101 found in memory. Starting
                  // from 0, its next write to this word would also change bits 0 and 8, which the
                  // receiver would take for requests.
                  zusint_sender_type* kept = sender(16, 16, kIrq, 1);
                  for (const Access& a : g_log)
                      BOARD_REQUIRE(!a.write);
                  BOARD_REQUIRE(kept->request[0] == 0x0101);
                  return 0;
              }));
}

TEST(ZuSint, SeparateInterruptAddressIsWrittenAfterTheRequest) {
    EXPECT_EQ(0, run_on_board([] {
                  zusint_sender_type* s = sender(16, 16, kIrq);
                  g_log.clear();
                  zusint_interrupt(s, 3);
                  // The three accesses are the acknowledge word, the request word and the
                  // interrupt word, in this order: the partner must find the request in memory
                  // when the interrupt arrives.
                  BOARD_REQUIRE(g_log.size() == 3);
                  BOARD_REQUIRE(g_log[1].address == kReq && g_log[1].value == 0x8);
                  BOARD_REQUIRE(g_log[2].write && g_log[2].address == kIrq && g_log[2].value == 0);
                  // an interrupt word inside the request row keeps its requests
                  zusint_sender_type* inside = sender(40, 16, kReq + 4);
                  zusint_interrupt(inside, 33);
                  g_log.clear();
                  zusint_interrupt(inside, 1);
                  BOARD_REQUIRE(word(kReq) == 0x2 && word(kReq, 2) == 0x2);
                  // Number 1 belongs to word 0, but the interrupt is raised by writing word 2.
                  // That write repeats the 0x2 of the pending number 33; a plain 0, as for the
                  // separate address, would withdraw it.
                  BOARD_REQUIRE(g_log.back().write && g_log.back().index == 2 &&
                                g_log.back().value == 0x2);
                  return 0;
              }));
}

TEST(ZuSint, DisabledSubInterruptStaysPendingUntilEnabled) {
    EXPECT_EQ(0, run_on_board([] {
                  zusint_sender_type* s = sender(16, 16, kReq);
                  zusint_receiver_type* r = receiver(16, 16);
                  // Disabling hides the number from decode only. The sender can still raise it.
                  zusint_subint_disable(r, 4);
                  zusint_interrupt(s, 4);
                  zusint_interrupt(s, 9);
                  zusint_acknowledge(r);
                  BOARD_REQUIRE(decode_all(r) == std::vector<int>{9});
                  BOARD_REQUIRE(zusint_decode(r) == -1); // the position is kept
                  zusint_subint_enable(r, 4);
                  // Decode works on what the last acknowledge left, so enabling a number does not
                  // change a pass that has already ended.
                  BOARD_REQUIRE(zusint_decode(r) == -1); // until the next acknowledge
                  zusint_acknowledge(r);
                  // Nothing was raised in between, so this 4 is the old request, which the
                  // receiver held while the number was disabled.
                  BOARD_REQUIRE(decode_all(r) == std::vector<int>{4});
                  return 0;
              }));
}

TEST(ZuSint, ResetDropsOnePendingRequest) {
    EXPECT_EQ(0, run_on_board([] {
                  zusint_sender_type* s = sender(16, 16, kReq);
                  zusint_receiver_type* r = receiver(16, 16);
                  zusint_interrupt(s, 2);
                  zusint_interrupt(s, 7);
                  // Called without an acknowledge before it, while both requests are open. The
                  // reset acknowledges the whole row, 0x84 for bits 2 and 7, removes only number 2
                  // and leaves 7 for decode.
                  zusint_subint_reset(r, 2);
                  BOARD_REQUIRE(word(kAck) == word(kReq)); // acknowledged all the same
                  BOARD_REQUIRE(decode_all(r) == std::vector<int>{7});
                  return 0;
              }));
}

TEST(ZuSint, ReceiverWithKeepDropsOldRequestsAndSeesNewOnes) {
    EXPECT_EQ(0, run_on_board([] {
                  zusint_sender_type* s = sender(16, 16, kReq);
                  zusint_interrupt(s, 1);
                  zusint_interrupt(s, 6);
                  // The receiver starts late, with bits 1 and 6 (0x42) already raised. It copies
                  // them to the acknowledge row, so they count as done and are never decoded.
                  zusint_receiver_type* r = receiver(16, 16, 1);
                  BOARD_REQUIRE(word(kAck) == word(kReq));
                  zusint_acknowledge(r);
                  BOARD_REQUIRE(decode_all(r).empty());
                  // The result 0 shows that the sender no longer sees number 6 as pending,
                  // although its old request was dropped and not handled.
                  BOARD_REQUIRE(zusint_interrupt(s, 6) == 0);
                  zusint_acknowledge(r);
                  BOARD_REQUIRE(decode_all(r) == std::vector<int>{6});
                  return 0;
              }));
}

TEST(ZuSint, NumbersOutsideTheRowsAndBadWidthsAreRejected) {
    EXPECT_EQ(0, run_on_board([] {
                  zusint_sender_type* s = sender(10, 16, kReq);
                  zusint_receiver_type* r = receiver(10, 16);
                  g_log.clear();
                  // 10 is the first number past the end, although its bit would still fit the
                  // 16-bit word; 16 would fall into a second word, and the largest value guards
                  // against wrapping.
                  for (std::uint32_t n : {10u, 16u, 0xFFFFFFFFu})
                      BOARD_REQUIRE(zusint_interrupt(s, n) == ZUSINT_INVALID);
                  // The number is checked before any access, so a rejected call does not even read
                  // the shared memory.
                  BOARD_REQUIRE(g_log.empty());
                  for (std::uint32_t n : {10u, 0xFFFFFFFFu}) {
                      zusint_subint_disable(r, n);
                      zusint_subint_enable(r, n);
                      zusint_subint_reset(r, n);
                  }
                  // The enable word keeps all 16 bits set, including bits 10 to 15, which belong
                  // to no number of this receiver.
                  BOARD_REQUIRE(g_log.empty() && r->enable_flags[0] == 0xFFFF);
                  BOARD_REQUIRE(zusint_interrupt(nullptr, 0) == ZUSINT_INVALID);
                  BOARD_REQUIRE(zusint_decode(nullptr) == -1);
                  // None of these is one of the widths 8, 16 and 32 used elsewhere; the definition
                  // then returns null.
                  for (std::uint32_t width : {0u, 12u, 64u}) {
                      BOARD_REQUIRE(sender(10, width, kReq) == nullptr);
                      BOARD_REQUIRE(receiver(10, width) == nullptr);
                  }
                  return 0;
              }));
}

TEST(ZuSint, NullAccessFunctionsReachTheWordsDirectly) {
    EXPECT_EQ(0, run_on_board([] {
                  auto* mem = static_cast<std::uint8_t*>(brt::malloc(64));
                  std::uint32_t base = bsim::board_addr(mem);
                  // Each row takes three halfwords, 6 bytes, so 16 bytes between them are enough.
                  // With keep at 0 the set-up clears the rows, whatever the new block held.
                  std::uint32_t req = base, ack = base + 16;
                  zusint_sender_type* s =
                      zusint_define_int_sender_fcn(40, req, ack, req, 0, 16, nullptr, nullptr, 0);
                  zusint_receiver_type* r =
                      zusint_define_int_receiver_fcn(40, req, ack, req, 0, 16, nullptr, nullptr, 0);
                  BOARD_REQUIRE(s != nullptr && r != nullptr);
                  zusint_interrupt(s, 33);
                  BOARD_REQUIRE(bsim::hw_read16(req + 4) == 0x2); // word 2, big-endian halfword
                  BOARD_REQUIRE(mem[4] == 0x00 && mem[5] == 0x02);
                  zusint_acknowledge(r);
                  BOARD_REQUIRE(bsim::hw_read16(ack + 4) == 0x2);
                  BOARD_REQUIRE(decode_all(r) == std::vector<int>{33});
                  return 0;
              }));
}

// Globals because the line handler takes no arguments.
zusint_receiver_type* g_receiver = nullptr;
zusint_sender_type* g_sender = nullptr;
std::vector<int> g_handled;
// A negative value means that nothing is raised inside the handler.
int g_raise_inside = -1;
// The acknowledge must come before the decode loop, since it is what supplies the requests to
// decode. Anything raised after it has to wait for the next interrupt.
void dpm_interrupt() {
    zusint_acknowledge(g_receiver);
    // the partner raises another one after this handler took its requests
    if (g_raise_inside >= 0) {
        zusint_interrupt(g_sender, static_cast<std::uint32_t>(g_raise_inside));
        // Cleared so that the raise happens once; otherwise each run would raise 12 anew and cause
        // another interrupt.
        g_raise_inside = -1;
    }
    for (int n = zusint_decode(g_receiver); n >= 0; n = zusint_decode(g_receiver))
        g_handled.push_back(n);
}

TEST(ZuSint, InterruptDrivenReceiverLosesNoRequestRaisedWhileItRuns) {
    EXPECT_EQ(0, run_on_board([] {
                  // Can be set before the sender is defined, because the set-up does not write a
                  // separate interrupt address and so raises nothing while no handler is
                  // installed.
                  g_raising_address = kIrq;
                  g_sender = sender(16, 16, kIrq);
                  g_receiver = receiver(16, 16);
                  structtest::install_line_handler(6, dpm_interrupt);
                  g_raise_inside = 12;
                  // Numbers 3 and 8 are both waiting when the handler first runs, so one
                  // acknowledge takes 0x108. Number 12 then adds 0x1000, which that pass does not
                  // see.
                  zusint_interrupt(g_sender, 3);
                  zusint_interrupt(g_sender, 8);
                  // Two handler runs are needed, so three polls leave one to spare.
                  for (int i = 0; i < 3; ++i)
                      bsim::poll();
                  // 12 came between the acknowledge and the decode: the next
                  // interrupt, which its own raise caused, reports it
                  BOARD_REQUIRE((g_handled == std::vector<int>{3, 8, 12}));
                  BOARD_REQUIRE(word(kAck) == word(kReq));
                  return 0;
              }));
}

} // namespace
