/*
 * Checks the machine code and the parameter block that are generated for a capture on the board.
 * The tests fill a TracecodeInput, let tracecode_assemble return the instruction words, and
 * compare single words or the total length. The last test instead sets up a capture instance in
 * library_state and checks the data words that tracecode_params derives from it. Word positions
 * matter throughout, since branch distances and addresses inside the code depend on them.
 */
#include "capture/capture_instance.h"
#include "capture/tracecode.h"
#include "commands/library_state.h"
#include "variables/data_types.h"

#include <gtest/gtest.h>

namespace {

TEST(Tracecode, UntriggeredOneDirectWordIs34Words) {
    TracecodeInput in;
    in.L = 0x12345;
    in.code_top = 0x12300;
    in.nd = 1;
    in.board_type_word = 4;
    std::uint32_t start = 0;
    const auto w = tracecode_assemble(in, &start);
    ASSERT_EQ(w.size(), 34u);
    // The routine is placed so that its last word lands on code_top: 0x12300 - 34 + 1 = 0x122DF.
    EXPECT_EQ(start, 0x12300u - 34 + 1);
    // L is spread over two words here: its upper half 1 ends the sixth word, its lower half 0x2345
    // the eighth.
    const std::vector<std::uint32_t> prologue = {0x0F350000, 0x0F200000, 0x0FA00000, 0x0F280000,
                                                 0x0F290000, 0x08680001, 0x09E80010, 0x10682345};
    EXPECT_EQ(std::vector<std::uint32_t>(w.begin(), w.begin() + 8), prologue);
    // Step 3's first branch goes to label 7 (0x0E2A0000 at index 27).
    EXPECT_EQ(w[27], 0x0E2A0000u);
    // Branch distances count from three words past the branch: 9 + 3 + 15 = 27.
    EXPECT_EQ(w[9], 0x6A250000u | ((27u - 3u - 9u) & 0xFFFFu));
    EXPECT_EQ(w[21], 0x0F2B0000u);
    EXPECT_EQ(std::vector<std::uint32_t>(w.begin() + 22, w.begin() + 25),
              (std::vector<std::uint32_t>{0x084B2901, 0x0840C300, 0x15402A01}));
    EXPECT_EQ(w.back(), 0x78800000u);
}

TEST(Tracecode, ThreeDirectWordsOnType2SplitTheLoopAddress) {
    TracecodeInput in;
    in.L = 0x40000;
    in.code_top = 0x3FF00;
    in.nd = 3;
    in.board_type_word = 0x10002;
    std::uint32_t start = 0;
    const auto w = tracecode_assemble(in, &start);
    std::size_t at = 0;
    // If the pattern is absent, the scan stops at w.size() and the assertion below fails before w
    // is indexed past its end.
    while (at < w.size() && (w[at] & 0xFFFF0000u) != 0x086C0000u)
        ++at;
    ASSERT_LT(at + 3, w.size());
    // The loop's address is the word after the first copy of the loop body.
    const std::uint32_t target = start + static_cast<std::uint32_t>(at + 5);
    EXPECT_EQ(w[at], 0x086C0000u | (target >> 16));
    EXPECT_EQ(w[at + 1], 0x09EC0010u);
    EXPECT_EQ(w[at + 2], 0x106C0000u | (target & 0xFFFF));
    EXPECT_EQ(w[at + 3], 0x7900000Cu);
}

TEST(Tracecode, FallingUInt16TriggerUsesItsTriple) {
    TracecodeInput in;
    in.L = 0x40000;
    in.code_top = 0x3FF00;
    in.nd = 1;
    in.board_type_word = 4;
    in.trigger_on = 1;
    in.trigger_type = UInt16;
    in.trigger_edge = 1;
    // The start address is optional; passing null just leaves it unreported.
    const auto w = tracecode_assemble(in, nullptr);
    bool found = false;
    // Writing the bound as k + 2 avoids the unsigned wrap that size() - 2 would give for a very
    // short result.
    for (std::size_t k = 0; k + 2 < w.size(); ++k)
        found =
            found || (w[k] == 0x50E00001u && w[k + 1] == 0x04C10804u && w[k + 2] == 0x52600001u);
    EXPECT_TRUE(found);
}

TEST(Tracecode, LongestRoutineFitsTheCodeBuffer) {
    TracecodeInput in;
    in.L = 0x40000;
    in.code_top = 0x3FF00;
    in.nd = 5;
    in.np = 4;
    in.board_type_word = 2;
    in.trigger_on = 1;
    in.delay = -10;
    in.downsampling = 3;
    // A 16-bit trigger has the longest test and saves its extra registers.
    in.trigger_type = Int16Ptr;
    in.older_trigger_direct = 0;
    const auto w = tracecode_assemble(in, nullptr);
    EXPECT_LE(w.size(), 110u);
    // The lower bound makes sure these settings really reach the long form; otherwise the upper
    // bound would prove little.
    EXPECT_GE(w.size(), 100u);
}

TEST(Tracecode, ParameterBlockOfAPreTriggerCapture) {
    ASSERT_TRUE(capture_instance_alloc(2));
    CaptureInstance* c = library_state.capture_instances[2];
    c->older_direct_count = 2;
    c->older_direct_words[0] = 0x100;
    c->older_direct_words[1] = 0x101;
    c->older_pointer_count = 1;
    c->older_pointer_words[0] = {0x200, 3};
    c->older_buffer_last = 0x5000;
    c->trigger_on = 1;
    c->trigger_type = Int32;
    c->older_trigger_direct = 1;
    c->trigger_address = 0x300;
    c->trigger_level_int = 7;
    c->delay = -4;
    c->num_samples = 10;
    const std::uint32_t a = 0x4F00;
    const auto b = tracecode_params(a, c);
    // Two direct words take one entry each and the pointer takes two, address and offset, on top
    // of the 15 fixed steps: u = 19, so the block has 20 words.
    const std::uint32_t u = 2 + 2 + 15;
    ASSERT_EQ(b.size(), u + 1);
    // Entries are numbered downwards from the end of the block: at(0) is its last word and at(19)
    // its first.
    auto at = [&](std::uint32_t k) { return b[u - k]; };
    EXPECT_EQ(at(0), static_cast<std::uint32_t>(-2));
    EXPECT_EQ(at(1), 7u);
    EXPECT_EQ(at(4), 0x7FFFFFFFu);
    EXPECT_EQ(at(5), 1u);
    // Each sample stores three words, two direct and one through the pointer, so ten samples take
    // 30 words below a: 0x4F00 - 30 = 0x4EE2, and the first of them is at 0x4EE3.
    EXPECT_EQ(at(7), a - 3 * 10 + 1);
    EXPECT_EQ(at(10), a - 3 * 10);
    // A delay of -4 splits the ten samples into 4 before the trigger and 6 from it on.
    EXPECT_EQ(at(11), 4u);
    EXPECT_EQ(at(12), 6u);
    // These two entries are addresses inside the block itself. With at(0) at 0x5000, they point to
    // at(16), the first direct word (0x4FF0), and at(18), the first pointer (0x4FEE).
    EXPECT_EQ(at(14), 0x5000u - 16);
    EXPECT_EQ(at(15), 0x5000u - 18);
    EXPECT_EQ(at(16), 0x100u);
    EXPECT_EQ(at(18), 0x200u);
    EXPECT_EQ(at(19), 3u);
    capture_instance_free(2);
}

} // namespace
