// Buffer preparation, capture, downsampling and the global-word copy, seen
// from the host: the published header and the samples in the capture area.
#include <gtest/gtest.h>

#include "hostprotocol_fixture.h"

namespace {

using hptest::CaptureSpec;
using hptest::HostBoard;
using hptest::Program;

// Acknowledge slot that the board answers in. For the first table of a group the whole answer
// equals the slot number, so the tests compare it with kSlot directly.
constexpr std::uint32_t kSlot = 4;
// It holds only while the programs in front of the descriptor fill 16 words. A table with a
// downsampling program is longer, and there the descriptor is found from the end of the table.
constexpr std::uint32_t kDesc = 16; // descriptor index of the small tables below

// Header words as the board publishes them (copy count 8 or 16).
enum : std::uint32_t { START, END, WRITE, READ, FINISHED, STATE, SIZE, TRIGPOS, FLAGS };

// View of one capture area at a byte offset in the test area. Every call reads board memory anew,
// so values are current after each pass; the board must outlive the view, which holds only a
// reference. The header takes 64 bytes, then the samples follow.
struct Capture {
    HostBoard& b;
    std::uint32_t offset;
    std::uint32_t word(std::uint32_t w) const { return b.read(b.area(offset + 4 * w)); }
    // Word w of record n. The default size fits a single 4-byte element, whose record is padded to
    // 8 bytes. With a time stamp the record is 16 bytes, so sample(1, 2, 16) reads offset + 64 +
    // 16 + 8, the value behind the second stamp.
    std::uint32_t sample(std::uint32_t n, std::uint32_t w = 0, std::uint32_t size = 8) const {
        return b.read(b.area(offset + 64 + n * size + 4 * w));
    }
    std::uint32_t start() const { return b.area(offset + 64); }
};

// Element class 1 holds the 4-byte values, so each pass stores var(0) and one padding word.
CaptureSpec one_word(const HostBoard& b, std::uint32_t offset, int samples) {
    CaptureSpec s;
    s.buffer = b.area(offset);
    s.num_samples = samples;
    s.items.direct[1] = {b.var(0)};
    return s;
}

TEST(HostServiceCapture, LinearBufferOfThreeSamplesFinishesOnTheFourthPass) {
    HostBoard b;
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(b.add_table(hptest::build_instance_table(one_word(b, 0, 3)), 1, kSlot), kSlot);
    Capture c{b, 0};
    for (std::uint32_t pass = 1; pass <= 5; ++pass) {
        b.write(b.var(0), 100 + pass);
        ASSERT_TRUE(b.pass(1));
        // Pass 3 stores at start + 16 and leaves WRITE at start + 24, the buffer end, with
        // FINISHED still 0. Only pass 4, which finds no room, sets FINISHED; pass 5 shows that the
        // state then stays.
        std::uint32_t filled = pass < 3 ? pass : 3;
        EXPECT_EQ(c.word(WRITE), c.start() + 8 * filled) << "pass " << pass;
        EXPECT_EQ(c.word(FINISHED), pass > 3 ? 1u : 0u) << "pass " << pass;
    }
    EXPECT_EQ(c.sample(0), 101u);
    EXPECT_EQ(c.sample(2), 103u);
    EXPECT_EQ(c.sample(3), 0u) << "nothing past the end";
}

TEST(HostServiceCapture, RingBufferWrapsToTheStart) {
    HostBoard b;
    ASSERT_TRUE(b.ok()) << b.error();
    auto t = hptest::build_instance_table(one_word(b, 0, 3));
    // The first word selects the buffer preparation. With the ring variant pass 4 stores over
    // sample 0 and WRITE ends at start + 8, while FINISHED stays 0.
    t[0] = 2; // ring buffer
    ASSERT_EQ(b.add_table(t, 1, kSlot), kSlot);
    Capture c{b, 0};
    for (std::uint32_t pass = 1; pass <= 4; ++pass) {
        b.write(b.var(0), pass);
        ASSERT_TRUE(b.pass(1));
    }
    EXPECT_EQ(c.sample(0), 4u);
    EXPECT_EQ(c.sample(1), 2u);
    EXPECT_EQ(c.word(WRITE), c.start() + 8);
    EXPECT_EQ(c.word(FINISHED), 0u);
}

TEST(HostServiceCapture, StreamBufferStopsWhereTheHostHasNotRead) {
    HostBoard b;
    ASSERT_TRUE(b.ok()) << b.error();
    // two continuous captures of three samples; the host reads one sample of
    // the first, nothing of the second
    for (std::uint32_t group : {1u, 3u}) {
        // The areas are 0x400 bytes apart so that the captures cannot overlap. Separate groups let
        // the last step run a pass of the first capture alone.
        std::uint32_t off = group == 1 ? 0 : 0x400;
        CaptureSpec s = one_word(b, off, 3);
        s.program = Program::Continuous;
        auto t = hptest::build_instance_table(s);
        // Written before the table is installed, so the first pass already finds a valid read
        // position. At the buffer end it is not met by the stores at start, start + 8 and start +
        // 16.
        b.write(b.area(off + 60), b.area(off + 64 + 24)); // read position: the buffer end
        ASSERT_EQ(b.add_table(t, static_cast<std::int32_t>(group), kSlot), kSlot);
    }
    Capture first{b, 0}, second{b, 0x400};
    for (std::uint32_t pass = 1; pass <= 3; ++pass) {
        b.write(b.var(0), pass);
        ASSERT_TRUE(b.pass(1));
        ASSERT_TRUE(b.pass(3));
    }
    EXPECT_EQ(first.word(WRITE), first.start() + 24);
    // Both captures now stand at the buffer end and must wrap. The first may store at start,
    // because the host is at start + 8; the second would meet the unread sample at start and has
    // to finish instead.
    b.write(b.area(60), first.start() + 8);      // read up to the second sample
    b.write(b.area(0x400 + 60), second.start()); // nothing read
    b.write(b.var(0), 4);
    ASSERT_TRUE(b.pass(1));
    ASSERT_TRUE(b.pass(3));
    EXPECT_EQ(first.word(FINISHED), 0u);
    EXPECT_EQ(first.sample(0), 4u) << "wrapped behind the host";
    EXPECT_EQ(second.word(FINISHED), 1u) << "stops instead of overwriting unread samples";
    EXPECT_EQ(second.sample(0), 1u);
    // WRITE of the first capture is now start + 8, equal to the read position, so this pass stores
    // nothing and sample 1 keeps its 2.
    ASSERT_TRUE(b.pass(1));
    EXPECT_EQ(first.word(FINISHED), 1u) << "met the host's read position";
    EXPECT_EQ(first.sample(1), 2u);
}

TEST(HostServiceCapture, ValuesOfEveryWidthArePackedInRecordOrder) {
    HostBoard b;
    ASSERT_TRUE(b.ok()) << b.error();
    b.write_words(b.var(2), {0x400921FBu, 0x54442D18u}); // a double
    b.write_words(b.var(20), {0x3FF00000u, 0x00000000u, 0xAABBCCDDu, 0x12345678u});
    b.write(b.var(4), 0x11223344u);
    b.write(b.var(5), 0xABCD0000u);
    b.write(b.var(6), 0xF0000000u); // a byte 0xF0
    b.write(b.var(40), b.var(20));  // pointer variable
    CaptureSpec s;
    s.buffer = b.area(0);
    s.items.direct[0] = {b.var(2)};
    s.items.pointer[0] = {{b.var(40), 0}};
    s.items.direct[1] = {b.var(4)};
    s.items.pointer[1] = {{b.var(40), 8}};
    s.items.direct[2] = {b.var(5)};
    // Offset 14 from var(20) is the second half of var(23); board memory is big-endian, so
    // 0x12345678 yields 0x5678.
    s.items.pointer[2] = {{b.var(40), 14}};
    s.items.direct[3] = {b.var(6)};
    s.items.pointer[3] = {{b.var(40), -56}}; // var(6) through the pointer
    // The elements of 8, 4 and 2 bytes take 28 bytes, and each single byte is stored as a
    // halfword. The byte 0xF0 shows up as 0x00F0 when read directly and sign-extended as 0xFFF0
    // when read through the pointer.
    ASSERT_EQ(hptest::record_size(s), 32u);
    ASSERT_EQ(b.add_table(hptest::build_instance_table(s), 1, kSlot), kSlot);
    ASSERT_TRUE(b.pass(1));
    // Nine words are read for a record of eight, so the last zero proves that nothing was stored
    // behind it.
    EXPECT_EQ(b.read_words(b.area(64), 9),
              (std::vector<std::uint32_t>{0x400921FBu, 0x54442D18u, 0x3FF00000u, 0, 0x11223344u,
                                          0xAABBCCDDu, 0xABCD5678u, 0x00F0FFF0u, 0}));
    EXPECT_EQ(b.read(b.area(8)), b.area(64 + 32));
}

TEST(HostServiceCapture, PointerItemsFollowThePointerAndCaptureZeroWhereItLeadsNowhere) {
    HostBoard b;
    ASSERT_TRUE(b.ok()) << b.error();
    CaptureSpec s;
    s.buffer = b.area(0);
    s.items.pointer[1] = {{b.var(40), 4}};
    ASSERT_EQ(b.add_table(hptest::build_instance_table(s), 1, kSlot), kSlot);
    b.write_words(b.var(0), {11, 22, 33});
    // With offset 4 the targets yield var(1) = 22, an address outside board memory, and var(2) =
    // 33. The middle pass still uses up a record, so 33 lands in word 4 and not in word 2.
    const std::uint32_t targets[] = {b.var(0), 0xFFFFFF00u, b.var(1)};
    for (std::uint32_t t : targets) {
        b.write(b.var(40), t);
        ASSERT_TRUE(b.pass(1));
    }
    EXPECT_EQ(b.read_words(b.area(64), 6), (std::vector<std::uint32_t>{22, 0, 0, 0, 33, 0}));
}

TEST(HostServiceCapture, TimeStampedCaptureWritesOnesWithoutAStampAndCountsSamples) {
    HostBoard b;
    ASSERT_TRUE(b.ok()) << b.error();
    CaptureSpec s = one_word(b, 0, 4);
    s.time_stamping = true;
    auto t = hptest::build_instance_table(s);
    // Descriptor word 10 is the header copy count. With 8 the board would not publish word 11, the
    // sample counter checked below.
    t[kDesc + 10] = 16;
    ASSERT_EQ(b.add_table(t, 1, kSlot), kSlot);
    b.write(b.var(0), 9);
    ASSERT_TRUE(b.pass(1, false));
    ASSERT_TRUE(b.pass(1, true));
    Capture c{b, 0};
    EXPECT_EQ(c.sample(0, 0, 16), 0xFFFFFFFFu);
    EXPECT_EQ(c.sample(0, 1, 16), 0xFFFFFFFFu);
    EXPECT_EQ(c.sample(0, 2, 16), 9u);
    // The stamp's value is not predictable, so the test only requires that its two words are not
    // both the mark for a missing stamp.
    EXPECT_FALSE(c.sample(1, 0, 16) == 0xFFFFFFFFu && c.sample(1, 1, 16) == 0xFFFFFFFFu);
    EXPECT_EQ(c.word(11), 1u) << "counted from the writer's 0xFFFFFFFF twice";
    EXPECT_EQ(c.word(WRITE), c.start() + 32);
}

TEST(HostServiceCapture, DownsamplingCapturesEveryFactorthPass) {
    HostBoard b;
    ASSERT_TRUE(b.ok()) << b.error();
    CaptureSpec s = one_word(b, 0, 8);
    s.downsampling = 3;
    auto t = hptest::build_instance_table(s);
    // The descriptor is the last 16 words of the table. A copy count of 16 is needed here because
    // FLAGS is header word 8.
    t[t.size() - 16 + 10] = 16;
    ASSERT_EQ(b.add_table(t, 1, kSlot), kSlot);
    // factor 1 in a second table (the writer emits none, so patch one in)
    CaptureSpec s1 = one_word(b, 0x400, 8);
    s1.downsampling = 2;
    auto t1 = hptest::build_instance_table(s1);
    // Guards the patch below: it relies on the downsampling program starting at index 2 with its
    // factor at index 4.
    ASSERT_EQ(t1[2], 17u);
    t1[4] = 1;
    t1[t1.size() - 16 + 10] = 16;
    // The second table in the same group answers with 1 in the upper half and the slot in the
    // lower.
    ASSERT_EQ(b.add_table(t1, 1, kSlot), 0x10000u + kSlot);
    Capture c{b, 0}, c1{b, 0x400};
    const bool captures[] = {true, false, false, true, false, false, true};
    // Bit 1 of FLAGS announces what the next pass does: it is set after passes 1 and 2, because 2
    // and 3 are skipped, and clear after pass 3, because pass 4 captures.
    const bool skip_next[] = {true, true, false, true, true, false, true};
    std::uint32_t captured = 0;
    for (int pass = 0; pass < 7; ++pass) {
        ASSERT_TRUE(b.pass(1));
        captured += captures[pass];
        EXPECT_EQ(c.word(WRITE), c.start() + 8 * captured) << "pass " << pass + 1;
        EXPECT_EQ((c.word(FLAGS) & 2) != 0, skip_next[pass]) << "pass " << pass + 1;
        EXPECT_EQ(c1.word(WRITE), c1.start() + 8 * (pass + 1)) << "factor 1 captures always";
        EXPECT_EQ(c1.word(FLAGS) & 2, 0u);
    }
}

TEST(HostServiceCapture, GlobalWordCopyFeedsTheDescriptorAndCannotMoveWritesOutside) {
    HostBoard b;
    ASSERT_TRUE(b.ok()) << b.error();
    // 70 copies a host word into the write address, and a capture follows
    // without buffer preparation: a wild address must not be written
    std::vector<std::uint32_t> t = {70, 0, 2, b.var(50), 70, 0, 40, b.var(50), 16,       0,
                                    0,  0, 1, 0,         0,  0, 0,  0,         b.var(0), 0};
    while (t.size() % 4)
        t.push_back(0);
    std::uint32_t d = static_cast<std::uint32_t>(t.size());
    // Each offset counts from its own word to the descriptor. With 20 program words d is 20, so
    // index 1 gets 19, index 5 gets 15 and index 9 gets 11.
    t[1] = d - 1, t[5] = d - 5, t[9] = d - 9;
    // Start, end, write and read position come first, then the record size 8 at word 6, the header
    // address at word 9 and the copy count at word 10. The buffer spans area(64) to area(128).
    std::vector<std::uint32_t> desc = {
        b.area(64), b.area(64 + 64), b.area(64), b.area(128), 0, 0, 8, 0, 0, b.area(0), 16};
    desc.resize(16, 0xFFFFFFFFu);
    t.insert(t.end(), desc.begin(), desc.end());
    ASSERT_EQ(b.add_table(t, 1, kSlot), kSlot);
    b.write(b.var(0), 5);
    b.write(b.var(50), b.area(64 + 16));
    ASSERT_TRUE(b.pass(1));
    EXPECT_EQ(b.read(b.area(64 + 16)), 5u) << "captured at the copied write address";
    Capture c{b, 0};
    EXPECT_EQ(c.word(WRITE), b.area(64 + 24));
    // The last address lies inside the buffer, but an 8-byte record at area(124) would end 4 bytes
    // past the buffer end.
    for (std::uint32_t wild : {0x0FFFFFF0u, 0x00000008u, b.area(64 + 60)}) {
        b.write(b.var(50), wild);
        ASSERT_TRUE(b.pass(1));
        EXPECT_EQ(c.word(FINISHED), 1u) << std::hex << wild;
        b.write(b.area(0xF000), 0); // nothing else to see: the board is still there
    }
    EXPECT_TRUE(b.alive());
}

} // namespace
