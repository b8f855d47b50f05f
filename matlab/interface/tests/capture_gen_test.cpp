/*
 * Checks, word by word, the program that is generated for the board to record traced variables,
 * and the sizes of its records and buffer. The tests fill in a capture instance, add trace entries
 * and let build() run the generator. The result is code followed by a 16-word trailer, whose start
 * values also appear in the header at the front of the buffer. Generator parameters and output are
 * shared state, so each test builds before it looks.
 */
#include "capture/capture_gen.h"
#include "capture/capture_instance.h"
#include "commands/library_state.h"
#include "variables/data_types.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// An instance in slot 3 with the given trace entries, freed afterwards.
class GenTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(capture_instance_alloc(3));
        c = library_state.capture_instances[3];
    }
    void TearDown() override { capture_instance_free(3); }
    // Appends by copying into an array one longer. The copied entries keep their name pointers, so
    // just the old array is freed, not the names.
    void trace(int cls, std::uint32_t address, std::int32_t type, std::uint32_t offset = 0) {
        const int n = c->hs_counts[cls];
        auto* grown = static_cast<TraceVarEntry*>(capture_alloc((n + 1) * sizeof(TraceVarEntry)));
        for (int k = 0; k < n; ++k)
            grown[k] = c->hs_vars[cls][k];
        grown[n] = TraceVarEntry{capture_strdup("v"), 0, address, offset, type, 0, 1, 0, 0};
        capture_free(c->hs_vars[cls]);
        c->hs_vars[cls] = grown;
        c->hs_counts[cls] = n + 1;
    }
    // The record size has to be stored in the instance before the parameters are loaded from it;
    // the build then fills the program that is returned.
    std::vector<std::uint32_t> build(std::uint32_t buffer = 0x1000) {
        c->record_size = capture_record_size(c);
        capture_load_gen_params(3);
        EXPECT_EQ(hsvcgen_build(buffer, c->record_size, 3), 1);
        return hsvcgen_program();
    }
    CaptureInstance* c = nullptr;
};

TEST_F(GenTest, UntriggeredInt32ProgramMatchesItsWords) {
    trace(2, 0x2000, Int32);
    const auto p = build(0x1000);
    // Offset words count from their own position to the trailer at word 16: word 1 holds 15 and
    // word 3 holds 13.
    const std::vector<std::uint32_t> head = {1, 15, 16, 13, 0,      0, 1, 0,
                                             0, 0,  0,  0,  0x2000, 0, 0, 0};
    ASSERT_EQ(p.size(), 32u);
    EXPECT_EQ(std::vector<std::uint32_t>(p.begin(), p.begin() + 16), head);
    // The trailer: 200 records of 8 bytes after the 64-byte header.
    const std::uint32_t end = 0x1040 + 200 * 8;
    const std::vector<std::uint32_t> trailer = {0x1040, end,    0x1040, end, 0,   0,   8,   0,
                                                0,      0x1000, 8,      ~0u, ~0u, ~0u, ~0u, ~0u};
    EXPECT_EQ(std::vector<std::uint32_t>(p.begin() + 16, p.end()), trailer);
}

TEST_F(GenTest, HeaderCarriesTheTrailersStartValues) {
    trace(2, 0x2000, Int32);
    c->trigger_on = 1;
    c->trigger_type = Int32;
    c->delay = -5;
    build(0x1000);
    const auto h = hsvcgen_header();
    ASSERT_EQ(h.size(), 16u);
    // Trigger state 2 (pre-trigger filling), never 0 that reads as triggered.
    EXPECT_EQ(h[5], 2u);
    EXPECT_EQ(h[0], 0x1040u);
    EXPECT_EQ(h[2], 0x1040u);
    // The last header word repeats the end address in word 1; a continuous capture reads its limit
    // there.
    EXPECT_EQ(h[15], h[1]);
    EXPECT_EQ(h[6], 8u);
}

TEST_F(GenTest, FallingUInt8PointerPostTriggerUsesOpcode69) {
    trace(6, 0x2000, UInt8);
    c->trigger_on = 1;
    c->trigger_type = UInt8Ptr;
    c->trigger_edge = 1;
    c->trigger_address = 0x3000;
    c->trigger_offset = 2;
    c->trigger_level_int = 300;
    c->delay = 4;
    c->downsampling = 3;
    const auto p = build();
    ASSERT_GE(p.size(), 9u);
    // The level 300 is cut to the type's 8 bits, giving 44. The delay of 4 samples at downsampling
    // 3 becomes 12 steps.
    EXPECT_EQ(p[2], 69u);
    // level AND 0xFF, start value 0, address, offset, delay x downsampling
    EXPECT_EQ(std::vector<std::uint32_t>(p.begin() + 4, p.begin() + 9),
              (std::vector<std::uint32_t>{300 & 0xFF, 0, 0x3000, 2, 12}));
    EXPECT_EQ(p[9], 17u); // downsampling follows
}

TEST_F(GenTest, PreTriggerDoubleLevelIsHighWordFirst) {
    trace(0, 0x2000, FloatIeee64);
    c->trigger_on = 1;
    c->trigger_type = FloatIeee64;
    c->trigger_level = 1.5;
    c->trigger_address = 0x2000;
    c->delay = -3;
    c->num_samples = 10;
    const auto p = build();
    EXPECT_EQ(p[0], 2u);
    EXPECT_EQ(p[2], 18u);
    // The delay of -3 puts three of the ten samples before the trigger, so -3 + 10 = 7 remain
    // after it.
    EXPECT_EQ(p[4], 7u); // post count (delay + samples)
    EXPECT_EQ(p[5], 3u); // pre count
    EXPECT_EQ(p[6], 0x3FF80000u);
    EXPECT_EQ(p[7], 0u);
    // Words 8 and 9 are the start value, the largest finite double. The falling UInt8 trigger
    // starts from the other extreme, 0.
    EXPECT_EQ(p[8], 0x7FEFFFFFu);
    EXPECT_EQ(p[9], 0xFFFFFFFFu);
    EXPECT_EQ(p[10], 0x2000u);
}

TEST_F(GenTest, ContinuousIgnoresTheTriggerAndReadsTheLimitWord) {
    trace(2, 0x2000, Int32);
    c->acquisition_mode = 2;
    c->trigger_on = 1;
    c->trigger_type = Int32;
    const auto p = build(0x1000);
    // 0x1000 + 60 is header word 15, the limit. Words 1 and 5 are compared with themselves, so
    // their values stay open here. Opcode 16 follows with no trigger code between.
    EXPECT_EQ(std::vector<std::uint32_t>(p.begin(), p.begin() + 7),
              (std::vector<std::uint32_t>{70, p[1], 3, 0x1000 + 60, 3, p[5], 16}));
    EXPECT_EQ(p[p.size() - 16 + 5], 0u);
}

TEST_F(GenTest, EveryOffsetWordPointsAtTheTrailer) {
    trace(2, 0x2000, Int32);
    trace(5, 0x2100, Int16Ptr, 4);
    c->trigger_on = 1;
    c->trigger_type = Int16;
    c->delay = 2;
    c->downsampling = 2;
    const auto p = build();
    const std::size_t trailer = p.size() - 16;
    // Four words are 16 bytes, so the trailer starts on a 16-byte boundary of the program.
    EXPECT_EQ(trailer % 4, 0u);
    // offsets at 1 (opcode 1), 3 (trigger), after it 17 and 16
    for (std::size_t at : {std::size_t{1}, std::size_t{3}})
        EXPECT_EQ(at + p[at], trailer);
}

TEST(CaptureBufferBytes, SizesThatDoNotFitAreRefusedNotWrapped) {
    EXPECT_EQ(capture_buffer_bytes(8, 200, 32), 64 + 1600);
    // A short frame with a long program still holds the staged program.
    EXPECT_EQ(capture_buffer_bytes(8, 1, 100), 64 + 400);
    EXPECT_EQ(capture_buffer_bytes(8, 0, 10), 140);
    // 1024 x 5000000 is over 5 thousand million bytes, beyond 32 bits. In the next case 8 x 2^31
    // is 2^34, whose low 32 bits are zero, so wrapped arithmetic would yield a tiny buffer.
    EXPECT_EQ(capture_buffer_bytes(1024, 5000000, 32), -1);
    EXPECT_EQ(capture_buffer_bytes(8, std::int64_t{1} << 31, 32), -1);
}

TEST(CaptureRecordSize, ByteValuesTakeSixteenBitsAndStampsEight) {
    ASSERT_TRUE(capture_instance_alloc(4));
    CaptureInstance* c = library_state.capture_instances[4];
    c->hs_counts[6] = 3; // three bytes: 6 bytes, rounded to 8
    EXPECT_EQ(capture_record_size(c), 8);
    c->hs_counts[0] = 1;
    c->time_stamping = 1;
    // One double (8), three widened bytes (6) and the stamp (8) make 22, rounded up to 24.
    EXPECT_EQ(capture_record_size(c), 24);
    // The counts were set without entries behind them, so they go back to zero before the instance
    // is freed.
    c->hs_counts[6] = 0;
    c->hs_counts[0] = 0;
    capture_instance_free(4);
}

} // namespace
