// Trigger operations as the host uses them: post- and pre-trigger tables of
// the capture-instance generator for every data type and edge, the general
// time-stamped forms and the signal and remote-trigger operations of the
// service-group generator (one processor: the host plays the change bits).
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>

#include "hostprotocol_fixture.h"

namespace {

using hptest::CaptureSpec;
using hptest::GroupSpec;
using hptest::HostBoard;
using hptest::Program;

constexpr std::uint32_t kSlot = 5;

// Word numbers in the 16-word descriptor, which is also the layout of the header copied to the
// start of the capture area. WRITE, for instance, is word 2 at byte 8. STATE reads 2 while a
// pre-trigger table fills, 1 while it is armed and 0 once it has fired.
enum : std::uint32_t { START, END, WRITE, READ, FINISHED, STATE, SIZE, TRIGPOS, FLAGS };

// A view of the published header. Every call reads board memory again, so it shows the state after
// the latest copy-out and not a snapshot. It keeps a reference, so the board must outlive it.
struct Header {
    HostBoard& b;
    std::uint32_t offset = 0;
    std::uint32_t word(std::uint32_t w) const { return b.read(b.area(offset + 4 * w)); }
    // The samples begin behind the 16 header words, which take 64 bytes.
    std::uint32_t start() const { return b.area(offset + 64); }
    // samples written so far (record size r)
    std::uint32_t samples(std::uint32_t r) const { return (word(WRITE) - start()) / r; }
};

// The variable (var 0) as the trigger's type stores it, big-endian, at the
// start of the word (or two words for a double).
void store(HostBoard& b, std::uint32_t base, double v) {
    // The two lists match by position, so 42 becomes 8 and 66 becomes 34. The value is stored the
    // same way whether the trigger reads it directly or through a pointer; only the route to it
    // differs.
    static const std::uint32_t kPointerBase[8] = {38, 42, 46, 50, 54, 58, 62, 66};
    static const std::uint32_t kDirectBase[8] = {4, 8, 12, 18, 22, 26, 30, 34};
    for (int i = 0; i < 8; ++i) {
        if (base == kPointerBase[i])
            base = kDirectBase[i];
    }
    std::uint32_t w0 = 0, w1 = 0;
    auto i = static_cast<std::int64_t>(v);
    switch (base) {
    case 8:
        w0 = std::bit_cast<std::uint32_t>(static_cast<float>(v));
        break;
    case 18: {
        auto bits = std::bit_cast<std::uint64_t>(v);
        // The high word goes first, as a big-endian double lies in memory.
        w0 = static_cast<std::uint32_t>(bits >> 32), w1 = static_cast<std::uint32_t>(bits);
        break;
    }
    case 22:
    case 26:
        // A 16-bit variable at the word's address occupies the upper half, so -300 is stored as
        // 0xFED40000. The mask keeps the sign bits out of the rest.
        w0 = static_cast<std::uint32_t>(i & 0xFFFF) << 16;
        break;
    case 30:
    case 34:
        // An 8-bit variable is the top byte of the word: -1 is stored as 0xFF000000.
        w0 = static_cast<std::uint32_t>(i & 0xFF) << 24;
        break;
    default:
        // Going through 64 bits lets signed and unsigned values share this line. The conversion
        // keeps the low 32 bits, so -70000 becomes 0xFFFEEE90 and 0xF0000000 stays as it is.
        w0 = static_cast<std::uint32_t>(i);
        break;
    }
    b.write(b.var(0), w0);
    // The second word is written for every type. It is zero except for a double, so nothing of an
    // earlier double is left over.
    b.write(b.var(1), w1);
}

CaptureSpec post_trigger(HostBoard& b, std::uint32_t base, bool rising, double level, int delay = 0,
                         int samples = 8) {
    // The table triggers on var 0 and captures var 8, so the values fed to the trigger do not
    // disturb the captured data.
    CaptureSpec s;
    s.program = Program::PostTrigger;
    s.buffer = b.area(0);
    s.num_samples = samples;
    s.delay = delay;
    s.items.direct[1] = {b.var(8)};
    bool pointer = base >= 38;
    s.trigger = {base, rising, level, pointer ? b.var(40) : b.var(0), pointer ? 16 : 0};
    // The pointer is set 16 bytes too low and the trigger carries an offset of 16, so only an
    // operation that adds the offset arrives at var 0. This writes to the board even for a direct
    // trigger.
    b.write(b.var(40), b.var(0) - 16);
    return s;
}

// Installs a table, runs one pass per value and returns the 1-based pass in
// which the trigger fired (0: never); removes the table again.
int fires_at(HostBoard& b, const std::vector<std::uint32_t>& table, std::uint32_t base,
             const std::vector<double>& values) {
    // The table must come in as instance 0, so group 1 has to be empty on entry; any other answer
    // gives -1. A pass that does not complete gives -2 and leaves the table installed.
    auto answer = b.add_table(table, 1, kSlot);
    if (answer != kSlot)
        return -1;
    Header h{b};
    int fired = 0;
    for (std::size_t i = 0; i < values.size(); ++i) {
        store(b, base, values[i]);
        if (!b.pass(1))
            return -2;
        // Only the first pass with state 0 counts, since the state stays 0 afterwards. The
        // remaining values are still run.
        if (fired == 0 && h.word(STATE) == 0)
            fired = static_cast<int>(i) + 1;
    }
    // The removal frees instance 0 again, which the next call relies on.
    b.remove_table(0, 1, kSlot);
    return fired;
}

TEST(HostServiceTrigger, PostTriggerRisingOnASigned32BitVariable) {
    HostBoard b;
    ASSERT_TRUE(b.ok()) << b.error();
    struct Case {
        std::vector<double> values;
        int fires;
    };
    // With level 10, 9 followed by 10 fires, so reaching the level is enough. 12 followed by 15
    // never fires, because no earlier value was below the level.
    const Case cases[] = {{{5, 9, 10}, 3}, {{5, 12}, 2}, {{12, 15}, 0}, {{-3, 9, 9, 11}, 4}};
    for (const Case& c : cases) {
        auto t = hptest::build_instance_table(post_trigger(b, 4, true, 10));
        EXPECT_EQ(fires_at(b, t, 4, c.values), c.fires) << c.values.size();
    }
}

TEST(HostServiceTrigger, EveryTypeFiresOnItsOwnCrossingDirectAndThroughAPointer) {
    HostBoard b;
    ASSERT_TRUE(b.ok()) << b.error();
    struct Case {
        std::uint32_t base;
        double below, level, above;
    };
    // The unsigned rows put level and upper value where the sign bit is set. Compared as signed,
    // 0x80000000 would lie below 5 and the 32-bit row would fail; 40000 and 200 do the same for
    // the narrow types.
    const Case cases[] = {
        {4, -70000, -5, 3},     {8, -1.5, 0.25, 2.5}, {12, 5, 0x80000000u, 0xF0000000u},
        {18, -1e10, 1e-3, 2e9}, {22, -300, -2, 7},    {26, 100, 40000, 65535},
        {30, -100, -1, 100},    {34, 3, 200, 250},
    };
    for (const Case& c : cases) {
        // The pointer form lies 34 above the direct one up to 12 and 32 above it from 18 on: 12
        // goes with 46 and 18 with 50.
        for (std::uint32_t base : {c.base, c.base + (c.base < 18 ? 34 : 32)}) {
            // rising: below, then above fires; falling: above, then below
            for (bool rising : {true, false}) {
                auto t = hptest::build_instance_table(post_trigger(b, base, rising, c.level));
                // The starting side is held for two passes, so the trigger has to fire on the
                // crossing in pass 3 and not merely on the second evaluation.
                std::vector<double> seq = rising ? std::vector<double>{c.below, c.below, c.above}
                                                 : std::vector<double>{c.above, c.above, c.below};
                EXPECT_EQ(fires_at(b, t, base, seq), 3) << "opcode " << base + 2 + (rising ? 0 : 1);
                // staying on one side never fires
                auto t2 = hptest::build_instance_table(post_trigger(b, base, rising, c.level));
                std::vector<double> flat = {c.below, c.below, c.below};
                if (!rising)
                    flat = {c.above, c.above, c.above};
                EXPECT_EQ(fires_at(b, t2, base, flat), 0) << "opcode " << base + 2 + !rising;
            }
        }
    }
}

TEST(HostServiceTrigger, NarrowTypesCompareAsTheirType) {
    HostBoard b;
    ASSERT_TRUE(b.ok()) << b.error();
    // unsigned 16-bit falling at 100: 0xFFFF is 65535, not -1
    auto t = hptest::build_instance_table(post_trigger(b, 26, false, 100));
    // Falling to exactly the level counts as a crossing.
    EXPECT_EQ(fires_at(b, t, 26, {200, 100}), 2);
    t = hptest::build_instance_table(post_trigger(b, 26, false, 100));
    // Read as -1, the first value would already lie below 100, and the step to 100 would not be a
    // falling crossing.
    EXPECT_EQ(fires_at(b, t, 26, {65535, 100}), 2);
    // signed 8-bit level -1 stored as 0x000000FF compares as -1
    t = hptest::build_instance_table(post_trigger(b, 30, true, -1));
    // If the level were taken as 255, the step from -5 to 0 would stay below it and nothing would
    // fire.
    EXPECT_EQ(fires_at(b, t, 30, {-5, 0}), 2);
}

TEST(HostServiceTrigger, FloatingPointNaNFiresAtTheFirstArmedEvaluation) {
    HostBoard b;
    ASSERT_TRUE(b.ok()) << b.error();
    // the filling pass stores the NaN as the previous value
    for (std::uint32_t base : {8u, 18u, 42u, 50u}) {
        for (bool rising : {true, false}) {
            // A delay of -1 gives one filling pass, so pass 2 is the first that evaluates the
            // trigger. Ordered comparisons with NaN are false, so the operation has to test for
            // reasons not to fire; a direct test for the crossing would never succeed here.
            CaptureSpec s = post_trigger(b, base, rising, 1.0, -1, 4);
            s.program = Program::PreTrigger;
            auto t = hptest::build_instance_table(s);
            EXPECT_EQ(fires_at(b, t, base, {std::nan(""), std::nan("")}), 2) << base;
        }
    }
}

TEST(HostServiceTrigger, PostTriggerDelayHoldsTheCaptureBack) {
    HostBoard b;
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(b.add_table(hptest::build_instance_table(post_trigger(b, 4, true, 10, 2)), 1, kSlot),
              kSlot);
    Header h{b};
    const double values[] = {0, 20, 20, 20, 20};
    // The trigger fires in pass 2. That pass and pass 3 use up the delay of 2, and pass 4 takes
    // the first sample.
    const std::uint32_t samples[] = {0, 0, 0, 1, 2};
    for (int i = 0; i < 5; ++i) {
        store(b, 4, values[i]);
        ASSERT_TRUE(b.pass(1));
        EXPECT_EQ(h.samples(8), samples[i]) << "pass " << i + 1;
    }
    EXPECT_EQ(h.word(STATE), 0u);
}

TEST(HostServiceTrigger, PreTriggerFillsArmsFiresAndFinishes) {
    HostBoard b;
    ASSERT_TRUE(b.ok()) << b.error();
    // pre count 4, post count 3: four samples before the trigger, seven in all
    CaptureSpec s = post_trigger(b, 4, true, 10, -4, 7);
    s.program = Program::PreTrigger;
    auto t = hptest::build_instance_table(s);
    // For a rising edge the pre-trigger operation is the base number itself and the post-trigger
    // one is two above it.
    ASSERT_EQ(t[2], 4u);
    ASSERT_EQ(t[4], 3u) << "post count";
    ASSERT_EQ(t[5], 4u) << "pre count";
    ASSERT_EQ(b.add_table(t, 1, kSlot), kSlot);
    Header h{b};
    struct Pass {
        double value;
        std::uint32_t state, samples, finished;
    };
    // Four passes fill, the fifth is armed but sees no crossing, and the sixth fires. Passes 6 to
    // 8 take the three post samples; the eighth goes to the start of the buffer again, so the
    // count falls from 7 to 1. Pass 9 only sets the finished mark. What remains is four samples
    // before the trigger and three from it on.
    const Pass passes[] = {{0, 2, 1, 0},  {0, 2, 2, 0},  {0, 2, 3, 0},  {0, 2, 4, 0},
                           {0, 1, 5, 0},  {20, 0, 6, 0}, {20, 0, 7, 0}, {20, 0, 1, 0},
                           {20, 0, 1, 1}, {20, 0, 1, 1}};
    for (int i = 0; i < 10; ++i) {
        store(b, 4, passes[i].value);
        ASSERT_TRUE(b.pass(1));
        EXPECT_EQ(h.word(STATE), passes[i].state) << "pass " << i + 1;
        EXPECT_EQ(h.samples(8), passes[i].samples) << "pass " << i + 1;
        EXPECT_EQ(h.word(FINISHED), passes[i].finished) << "pass " << i + 1;
        if (i == 5) {
            EXPECT_EQ(h.word(TRIGPOS), h.start() + 5 * 8) << "the trigger sample's address";
        }
    }
}

// --- general forms and the distributed-trigger operations ---

GroupSpec group_trigger(HostBoard& b, Program p, std::uint32_t type, int offset) {
    // The common start for the group tests: level 10 on var 0, four samples, and mask 0x6 for the
    // signal bits. Records of these tables are 16 bytes long, so callers pass 16 to samples().
    GroupSpec g;
    g.program = p;
    g.buffer = b.area(0);
    g.num_samples = 4;
    g.offset = offset;
    g.items.direct[1] = {b.var(8)};
    g.type = type;
    g.level = 10;
    g.address = b.var(0);
    g.mask = 0x6;
    return g;
}

std::uint32_t trigger_word(HostBoard& b) {
    // The first word of this processor's trigger entry is the one its own signals toggle. The
    // change bits it waits for are a separate word, 8 bytes into the entry.
    return b.read(b.trigger_array());
}

TEST(HostServiceTrigger, GeneralPostTriggerStampsTheTriggerAndSignalsIt) {
    HostBoard b;
    ASSERT_TRUE(b.ok()) << b.error();
    auto t = hptest::build_group_table(group_trigger(b, Program::PostTrigger, 6, 0));
    ASSERT_EQ(b.add_table(t, 1, kSlot), kSlot);
    Header h{b};
    b.write(b.var(0), 3);
    ASSERT_TRUE(b.pass(1, true));
    EXPECT_EQ(h.word(STATE), 1u);
    // Words 12 and 13 take the trigger's time stamp. Until the trigger fires, word 12 still holds
    // the pad value, and the check after firing asks only that one of the two has changed.
    EXPECT_EQ(h.word(12), 0xFFFFFFFFu);
    b.write(b.var(0), 11);
    ASSERT_TRUE(b.pass(1, true));
    EXPECT_EQ(h.word(STATE), 0u);
    EXPECT_FALSE(h.word(12) == 0xFFFFFFFFu && h.word(13) == 0xFFFFFFFFu);
    EXPECT_EQ(h.samples(16), 1u) << "the firing pass captures";
    EXPECT_EQ(trigger_word(b), 0x6u) << "mask bits toggled in this processor's word";
}

TEST(HostServiceTrigger, GeneralPreTriggerWithAPointerChain) {
    HostBoard b;
    ASSERT_TRUE(b.ok()) << b.error();
    GroupSpec g = group_trigger(b, Program::PreTrigger, 16, -2);
    g.pointer = true;
    g.address = b.var(40);
    g.pointer_offset = 0;
    auto t = hptest::build_group_table(g);
    // base -> pointer -> pointer -> value: a chain of two
    std::uint32_t op = 2;
    ASSERT_EQ(t[op], 74u);
    // Operation 74 keeps its chain length at word 15. The word inserted below is the second link's
    // offset of 8, which makes up for the 8 subtracted from the address in var 41.
    t[op + 15] = 2;
    t.insert(t.begin() + op + 18, 8);
    // Both N values ahead of the inserted word grow by one, since the descriptor moved away from
    // them. An operation behind it moved together with the descriptor and keeps its N.
    t[1] += 1; // the descriptor moved one word on
    t[op + 1] += 1;
    b.write(b.var(40), b.var(41));
    b.write(b.var(41), b.var(30) - 8);
    // The value is 16 bits wide and sits in the upper half of the word. 5 is below level 10, so
    // the table arms without firing.
    b.write(b.var(30), 5u << 16);
    ASSERT_EQ(b.add_table(t, 1, kSlot), kSlot);
    Header h{b};
    ASSERT_TRUE(b.pass(1, false, 2)); // pre count 2
    EXPECT_EQ(h.word(STATE), 2u);
    ASSERT_TRUE(b.pass(1));
    EXPECT_EQ(h.word(STATE), 1u);
    b.write(b.var(31), 40u << 16); // a new target at the end of the chain
    b.write(b.var(41), b.var(31) - 8);
    ASSERT_TRUE(b.pass(1));
    EXPECT_EQ(h.word(STATE), 0u) << "followed the moved pointer";
    // Two filling passes and one armed pass wrote three records, so the trigger sample is the
    // fourth, 48 bytes from the start.
    EXPECT_EQ(h.word(TRIGPOS), h.start() + 3 * 16);
    EXPECT_EQ(trigger_word(b), 0x6u);
}

TEST(HostServiceTrigger, GeneralTriggerOfAnUnreadTypeNeverFires) {
    HostBoard b;
    ASSERT_TRUE(b.ok()) << b.error();
    auto t = hptest::build_group_table(group_trigger(b, Program::PostTrigger, 6, 0));
    ASSERT_EQ(t[2], 75u);
    // Word 9 of the operation is the type. The table still installs; the type only shows when the
    // trigger is evaluated.
    t[2 + 9] = 12; // 64-bit integer
    ASSERT_EQ(b.add_table(t, 1, kSlot), kSlot);
    Header h{b};
    // Read as 32 bits, these values would cross level 10 twice, so a single firing would show up
    // in the state.
    for (std::uint32_t v : {0u, 100u, 0u, 100u}) {
        b.write(b.var(0), v);
        ASSERT_TRUE(b.pass(1));
    }
    EXPECT_EQ(h.word(STATE), 1u);
    EXPECT_EQ(h.samples(16), 0u);
}

TEST(HostServiceTrigger, UntriggeredTableSignalsItsTriggerOnce) {
    HostBoard b;
    ASSERT_TRUE(b.ok()) << b.error();
    auto t = hptest::build_group_table(group_trigger(b, Program::Untriggered, 6, 0));
    ASSERT_EQ(t[0], 72u);
    ASSERT_EQ(b.add_table(t, 1, kSlot), kSlot);
    ASSERT_TRUE(b.pass(1, false, 3));
    EXPECT_EQ(trigger_word(b), 0x6u) << "toggled once, not three times";
    Header h{b};
    // An untriggered table has nothing to wait for, so each of the three passes captures.
    EXPECT_EQ(h.samples(16), 3u);
}

TEST(HostServiceTrigger, RemoteTriggersConsumeOnlyTheirOwnChangeBits) {
    HostBoard b;
    ASSERT_TRUE(b.ok()) << b.error();
    const std::uint32_t changes = b.trigger_array() + 8;
    // 73: a table that captures only while all its bits changed
    std::vector<std::uint32_t> t = {73, 0, 0, 0x6, 0, 0, 1, 0, 16,       0,
                                    0,  0, 1, 0,   0, 0, 0, 0, b.var(8), 0};
    // Each N counts from its own word to the descriptor at word 20: 1 + 19, 7 + 13 and 9 + 11.
    t[1] = 19, t[7] = 13, t[9] = 11;
    // The buffer has room for ten 8-byte records. The table starts unfinished with state 1, and
    // the count of 16 publishes the whole descriptor.
    std::vector<std::uint32_t> desc = {
        b.area(64), b.area(64 + 80), b.area(64), b.area(64 + 80), 0, 1, 8, 0, 0, b.area(0), 16};
    desc.resize(16, 0xFFFFFFFFu);
    t.insert(t.end(), desc.begin(), desc.end());
    ASSERT_EQ(b.add_table(t, 1, kSlot), kSlot);
    Header h{b};
    // One of the two mask bits is set, plus a foreign bit that the table must neither wait for nor
    // clear.
    b.write(changes, 0x2 | 0x100);
    ASSERT_TRUE(b.pass(1, false, 2));
    EXPECT_EQ(h.samples(8), 0u) << "waits while only some bits changed";
    b.write(changes, 0x6 | 0x100);
    ASSERT_TRUE(b.pass(1, true));
    EXPECT_EQ(h.samples(8), 1u);
    EXPECT_EQ(h.word(STATE), 0u);
    EXPECT_EQ(b.read(changes), 0x100u) << "other bits stay";
    ASSERT_TRUE(b.pass(1));
    EXPECT_EQ(h.samples(8), 1u) << "each change lets one pass go on";
    // 76 stops the capture on the signal
    ASSERT_EQ(b.remove_table(0, 1, kSlot), kSlot);
    // The descriptor in t was never changed by the board, so installing it again starts with an
    // empty buffer and state 1.
    t[0] = 76;
    ASSERT_EQ(b.add_table(t, 1, kSlot), kSlot);
    ASSERT_TRUE(b.pass(1));
    EXPECT_EQ(h.samples(8), 1u) << "captures until the signal (fresh buffer)";
    b.write(changes, 0x6);
    ASSERT_TRUE(b.pass(1));
    EXPECT_EQ(h.word(FINISHED), 1u);
    EXPECT_EQ(h.samples(8), 1u);
    // a processor beyond the trigger array never signals
    ASSERT_EQ(b.remove_table(0, 1, kSlot), kSlot);
    t[0] = 73, t[2] = 5;
    ASSERT_EQ(b.add_table(t, 1, kSlot), kSlot);
    b.write(changes, 0x6);
    ASSERT_TRUE(b.pass(1));
    // Processor number 5 is accepted at installation, but even with both bits set the state stays
    // at 1.
    EXPECT_EQ(h.word(STATE), 1u);
}

TEST(HostServiceTrigger, RemotePreAndPostTriggerProgramsOfWaitingProcessors) {
    HostBoard b;
    ASSERT_TRUE(b.ok()) << b.error();
    const std::uint32_t changes = b.trigger_array() + 8;
    // post (78): waits, fires on the bits, then the delay of 1 pass
    GroupSpec g = group_trigger(b, Program::PostTrigger, 6, 1);
    g.remote = true;
    auto t = hptest::build_group_table(g);
    ASSERT_EQ(t[2], 78u);
    ASSERT_EQ(b.add_table(t, 1, kSlot), kSlot);
    Header h{b};
    ASSERT_TRUE(b.pass(1));
    EXPECT_EQ(h.word(STATE), 1u);
    b.write(changes, 0x6);
    ASSERT_TRUE(b.pass(1, true));
    EXPECT_EQ(h.word(STATE), 0u);
    EXPECT_EQ(h.samples(16), 0u) << "delayed by one pass";
    ASSERT_TRUE(b.pass(1));
    EXPECT_EQ(h.samples(16), 1u);
    ASSERT_EQ(b.remove_table(0, 1, kSlot), kSlot);
    // pre (77): pre count 2, then armed; the bits fire it
    g = group_trigger(b, Program::PreTrigger, 6, -2);
    g.remote = true;
    g.num_samples = 4;
    t = hptest::build_group_table(g);
    ASSERT_EQ(t[2], 77u);
    // The header of the previous table is cleared, so the checks below can only see what the new
    // one publishes.
    b.write_words(b.area(0), std::vector<std::uint32_t>(16, 0));
    ASSERT_EQ(b.add_table(t, 1, kSlot), kSlot);
    // Two passes fill the pre count and the third evaluates the trigger with no bits set, which
    // leaves the table armed.
    ASSERT_TRUE(b.pass(1, false, 3));
    EXPECT_EQ(h.word(STATE), 1u);
    b.write(changes, 0x6);
    ASSERT_TRUE(b.pass(1));
    EXPECT_EQ(h.word(STATE), 0u);
    EXPECT_EQ(h.word(TRIGPOS), h.start() + 3 * 16);
    // The firing pass already took the first post sample, so four more passes leave time for the
    // second and for the pass that sets the finished mark.
    ASSERT_TRUE(b.pass(1, false, 4));
    EXPECT_EQ(h.word(FINISHED), 1u) << "post count 2 (remote: offset + samples), then done";
}

} // namespace
