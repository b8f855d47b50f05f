// The master command server as the host drives it: records queued in board
// memory from a second process, answers read from the acknowledge queue.
#include <gtest/gtest.h>

#include <cstring>

#include "core_fixture.h"
#include "hostprotocol_fixture.h"
#include "hostsvc.h"
#include "mastserv.h"
#include "zumsg.h"
#include "zuvcm.h"

namespace {

using hptest::HostBoard;

constexpr std::uint32_t kSlot = 3;

// Builds a refusal by subtracting the code from the upper half, with unsigned wrap-around. For
// slot 3, code 1 gives 0xFFFF0003 and code 4 gives 0xFFFC0003. Successful answers add the instance
// number to the upper half instead.
std::uint32_t answer_of(std::uint32_t slot, std::int32_t code) {
    return slot - static_cast<std::uint32_t>(code) * 0x10000u;
}

// A minimal service table: copy-out only, no operations.
std::vector<std::uint32_t> empty_table(const HostBoard& b) {
    std::vector<std::uint32_t> t = {0, 0, 0, 0};
    std::vector<std::uint32_t> d(16, 0xFFFFFFFFu);
    // All four buffer addresses are the same, so the buffer has no length. That is enough for a
    // table that captures nothing.
    d[0] = d[2] = b.area(0x100 + 64);
    d[1] = d[3] = b.area(0x100 + 64);
    d[4] = d[5] = d[7] = d[8] = 0;
    d[6] = 8;
    d[9] = b.area(0x100);
    d[10] = 8;
    // N counts from its own word, so 1 + 3 gives word 4. The zero in word 3 is the end word in
    // front of the descriptor, and the whole table has 20 words, or 80 bytes.
    t[1] = 3; // N of the (absent) first operation: the descriptor at word 4
    t.insert(t.end(), d.begin(), d.end());
    return t;
}

TEST(MasterCommandServer, PublishesQueuesAndAnswersEndOfSequence) {
    HostBoard b;
    ASSERT_TRUE(b.ok()) << b.error();
    EXPECT_NE(b.symbol("master_cmd_server_init"), 0u) << "the host looks for this symbol";
    std::uint32_t q = b.cmd_queue();
    ASSERT_NE(q, 0u);
    // The queue starts with its number of slots, followed by the read index at 4, the write index
    // at 8 and the records from 12 on.
    EXPECT_EQ(b.read(q), 64u);
    EXPECT_NE(b.ack_queue(), 0u);
    EXPECT_NE(b.read(b.symbol("__cfg_STP")), 0u);
    std::uint32_t route = b.read(b.symbol("__cfg_STRP"));
    // A route entry of -1 means that the command is executed on this processor and not passed on.
    EXPECT_EQ(b.read(route), 0xFFFFFFFFu);
    EXPECT_EQ(b.host_service_struct(), b.symbol("HostServiceStruct"));
    std::uint32_t hs = b.host_service_struct();
    // The structure gives the number of groups at 4 and the number of tables each group can hold
    // at 8. Later tests rely on both limits.
    EXPECT_EQ(b.read(hs + 4), 5u);
    EXPECT_EQ(b.read(hs + 8), 8u);

    b.send(ZuCMD_ENDSEQ, 7);
    // The answer is the bare slot number, with nothing in the upper half.
    EXPECT_EQ(b.wait_ack(7), 7u);
}

TEST(MasterCommandServer, WritesVariablesDirectlyAndThroughPointers) {
    HostBoard b;
    ASSERT_TRUE(b.ok()) << b.error();
    const std::uint32_t v = b.var(0);
    const std::uint32_t ptr = b.var(20);
    b.write(ptr, b.var(8)); // a pointer variable of the application
    // Expected values are whole words starting at an aligned address, so a narrow write that
    // touches its neighbours shows up as well.
    struct Case {
        std::int32_t code;
        std::int32_t adr, ofs, outp, val;
        std::uint32_t at;
        std::vector<std::uint32_t> expect; // words from at
    };
    // Pointer forms read the address from the variable and add the offset: 18 bytes from var 8 is
    // the lower half of var 12. Narrow writes keep only the low bits of the value, so 0x1AB ends
    // up as 0xAB, and in byte 1 of its word because the address is v + 21.
    const Case cases[] = {
        {ZuCMD_WRITEADR, int(v), 0, 0x11223344, 0, v, {0x11223344}},
        {ZuCMD_WRITEPTR, int(ptr), 4, 0x55667788, 0, b.var(9), {0x55667788}},
        {ZuCMD_WRITEADR64, int(v + 8), 0, 0x01020304, 0x05060708, v + 8, {0x01020304, 0x05060708}},
        {ZuCMD_WRITEPTR64,
         int(ptr),
         8,
         0x0A0B0C0D,
         0x0E0F1011,
         b.var(10),
         {0x0A0B0C0D, 0x0E0F1011}},
        {ZuCMD_WRITEADR16, int(v + 16), 0, 0x7FFFBEEF, 0, v + 16, {0xBEEF0000}},
        {ZuCMD_WRITEPTR16, int(ptr), 18, 0x1234, 0, b.var(12), {0x00001234}},
        {ZuCMD_WRITEADR8, int(v + 21), 0, 0x1AB, 0, v + 20, {0x00AB0000}},
        {ZuCMD_WRITEPTR8, int(ptr), 23, 0xCD, 0, b.var(13), {0x000000CD}},
    };
    for (const Case& c : cases) {
        // The target is cleared first, so bytes the command leaves alone read as zero.
        for (std::uint32_t i = 0; i < c.expect.size(); ++i)
            b.write(c.at + 4 * i, 0);
        b.send(c.code, c.adr, c.ofs, c.outp, c.val);
        // The command runs in the board's process, so memory may be read only after the queue has
        // been worked through.
        ASSERT_TRUE(b.sync());
        EXPECT_EQ(b.read_words(c.at, static_cast<std::uint32_t>(c.expect.size())), c.expect)
            << "command " << c.code;
    }
}

TEST(MasterCommandServer, CopiesArraysInAllAddressForms) {
    HostBoard b;
    ASSERT_TRUE(b.ok()) << b.error();
    const std::uint32_t src = b.area(0x1000), dst = b.area(0x2000);
    const std::uint32_t src_ptr = b.var(30), dst_ptr = b.var(31);
    // Both pointers are set too low, by 0x10 and 0x20, so a copy comes out right only if the
    // offset in the command is added to them.
    b.write(src_ptr, src - 0x10);
    b.write(dst_ptr, dst - 0x20);
    std::vector<std::uint32_t> data;
    for (std::uint32_t i = 0; i < 8; ++i)
        data.push_back(0xA0B0C0D0u + i);
    b.write_words(src, data);
    struct Case {
        std::int32_t code;
        std::int32_t adr, ofs, outp, val;
        std::uint32_t from; // where the copy starts in the source data (bytes)
        std::uint32_t to;   // byte offset of the copy in the destination
        std::uint32_t bytes;
    };
    // The offset belongs to whichever side is indirect: 0x11 on the source pointer starts at
    // source byte 1, and 0x21 on the destination pointer writes from byte 1 on. The double forms
    // count in doubles, so 3 copies 24 bytes.
    const Case cases[] = {
        {ZuCMD_COPYARRAY, int(src), 0, int(dst), 32, 0, 0, 32},
        {ZuCMD_COPYARRAYIND, int(src_ptr), 0x10, int(dst), 32, 0, 0, 32},
        {ZuCMD_COPYARRAYDSTIND, int(src), 0x20, int(dst_ptr), 32, 0, 0, 32},
        {ZuCMD_COPYARRAYMISALG, int(src + 1), 0, int(dst + 3), 9, 1, 3, 9},
        {ZuCMD_COPYARRAYINDMISALG, int(src_ptr), 0x11, int(dst + 2), 7, 1, 2, 7},
        {ZuCMD_COPYARRAYDSTINDMISALG, int(src + 2), 0x21, int(dst_ptr), 5, 2, 1, 5},
        {ZuCMD_COPYDOUBLEARRAYDIRECT, int(src), 0, int(dst), 4, 0, 0, 32},
        {ZuCMD_COPYDOUBLEARRAYINDIRECT, int(src_ptr), 0x10, int(dst), 3, 0, 0, 24},
        {ZuCMD_COPYDOUBLEARRAYDSTIND, int(src), 0x20, int(dst_ptr), 2, 0, 0, 16},
    };
    // The data is spread out in board byte order, high byte first, so that copies with odd
    // addresses can be compared byte by byte.
    unsigned char bytes[32];
    for (std::uint32_t i = 0; i < 8; ++i) {
        for (int k = 0; k < 4; ++k)
            bytes[4 * i + k] = static_cast<unsigned char>(data[i] >> (24 - 8 * k));
    }
    for (const Case& c : cases) {
        // Ten words are cleared and compared although no copy is longer than eight, so writing
        // past the end is noticed too.
        b.write_words(dst, std::vector<std::uint32_t>(10, 0));
        b.send(c.code, c.adr, c.ofs, c.outp, c.val);
        ASSERT_TRUE(b.sync());
        unsigned char expect[40] = {};
        std::memcpy(expect + c.to, bytes + c.from, c.bytes);
        unsigned char got[40];
        auto words = b.read_words(dst, 10);
        for (int i = 0; i < 10; ++i) {
            for (int k = 0; k < 4; ++k)
                got[4 * i + k] = static_cast<unsigned char>(words[i] >> (24 - 8 * k));
        }
        EXPECT_EQ(std::memcmp(got, expect, 40), 0) << "command " << c.code;
    }
    // no doubles to copy: nothing changes
    b.write_words(dst, std::vector<std::uint32_t>(2, 0x55u));
    b.send(ZuCMD_COPYDOUBLEARRAYDIRECT, int(src), 0, int(dst), 0);
    ASSERT_TRUE(b.sync());
    EXPECT_EQ(b.read(dst), 0x55u);
}

TEST(MasterCommandServer, CommandsWithoutFunctionAreConsumedSilently) {
    HostBoard b;
    ASSERT_TRUE(b.ok()) << b.error();
    b.write(b.var(0), 0x1234);
    std::uint32_t ack = b.ack_queue();
    // These codes include a negative one and one far too large. Each is followed by a sync, so an
    // unknown code that held up the queue would be seen at once, and slot 5 must not receive an
    // answer.
    for (std::int32_t code : {0, 1, 3, 4, 5, 6, 11, 12, 13, 14, 33, -1, 1000}) {
        b.send(code, int(b.var(0)), 0, 5, 0);
        ASSERT_TRUE(b.sync()) << "code " << code;
        EXPECT_EQ(b.read(b.var(0)), 0x1234u) << "code " << code;
        EXPECT_EQ(b.read(ack + 4 * 5), 0u) << "code " << code;
    }
    // a processor outside the route
    b.send(ZuCMD_WRITEADR, int(b.var(0)), 0, 99, 0, 5);
    ASSERT_TRUE(b.sync());
    EXPECT_EQ(b.read(b.var(0)), 0x1234u);
}

TEST(MasterCommandServer, AddressesOutsideBoardMemoryAreIgnored) {
    HostBoard b;
    ASSERT_TRUE(b.ok()) << b.error();
    // Each address is tried as a write target, a copy source, a copy destination and a time stamp
    // target, because each command has to check its own addresses.
    const std::uint32_t wild[] = {0x10000000u, 0xFFFFFFFCu, 0x00000100u, 0x27FFFFFEu, 0x08000000u};
    for (std::uint32_t a : wild) {
        b.send(ZuCMD_WRITEADR, int(a), 0, 1);
        b.send(ZuCMD_WRITEADR64, int(a), 0, 1, 2);
        b.send(ZuCMD_WRITEADR8, int(a), 0, 1);
        b.send(ZuCMD_COPYARRAY, int(b.area()), 0, int(a), 16);
        b.send(ZuCMD_COPYARRAY, int(a), 0, int(b.area()), 16);
        b.send(ZuCMD_GETTIMESTAMP, 0, 0, int(a));
        ASSERT_TRUE(b.sync()) << std::hex << a;
    }
    // a pointer variable that points nowhere, and a length past the end
    b.write(b.var(0), 0xFFFFFFF0u);
    // The sum wraps in 32 bits: 0xFFFFFFF0 + 0x20 is 0x10, so the check has to look at the address
    // after the offset is added.
    b.send(ZuCMD_WRITEPTR, int(b.var(0)), 0x20, 1);
    b.send(ZuCMD_COPYARRAYIND, int(b.var(0)), 0, int(b.area()), 4);
    b.send(ZuCMD_COPYARRAY, int(b.area()), 0, int(b.area(4)), -1);
    // 0x20000000 doubles are 0x100000000 bytes, which is zero in 32 bits. A limit check on the
    // product alone could take this for an empty copy.
    b.send(ZuCMD_COPYDOUBLEARRAYDIRECT, int(b.area()), 0, int(b.area(8)), 0x20000000);
    ASSERT_TRUE(b.sync());
    EXPECT_TRUE(b.alive());
}

TEST(MasterCommandServer, ReadIndexWrapsAfterTheLastSlot) {
    HostBoard b;
    ASSERT_TRUE(b.ok()) << b.error();
    std::uint32_t q = b.cmd_queue();
    // These records fill slots 0 to 62. The last of them writes 62, which is checked below.
    for (int i = 0; i < 63; ++i)
        b.send(ZuCMD_WRITEADR, int(b.var(1)), 0, i);
    ASSERT_TRUE(b.sync()); // the 64th record: slot 63
    // The board answers from inside the command, before it moves its read
    // index: wait for the index rather than read it once.
    EXPECT_TRUE(b.wait_for(q + 4, 0u)) << b.read(q + 4);
    // The write index has also returned to 0, so equal indexes mean an empty queue and the next
    // record goes into slot 0.
    EXPECT_EQ(b.read(q + 8), 0u);
    EXPECT_EQ(b.read(b.var(1)), 62u);
    b.send(ZuCMD_ENDSEQ, 9);
    EXPECT_EQ(b.wait_ack(9), 9u);
    EXPECT_TRUE(b.wait_for(q + 4, 1u)) << b.read(q + 4);
}

TEST(MasterCommandServer, WriteIndexOutsideTheQueueExecutesNothing) {
    HostBoard b;
    ASSERT_TRUE(b.ok()) << b.error();
    std::uint32_t q = b.cmd_queue();
    std::uint32_t rec = q + 12;
    // A record is the code, the processor number, then address, offset and the two values. It is
    // placed in slot 0 by hand, so that it exists before any index announces it.
    const std::uint32_t words[6] = {ZuCMD_WRITEADR, 0, b.var(2), 0, 77, 0};
    for (int i = 0; i < 6; ++i)
        b.write(rec + 4 * i, words[i]);
    // The queue has 64 slots, so 200 is no valid index. Following it would run records that were
    // never sent.
    b.write(q + 8, 200);    // a host index the queue does not have
    b.write(q + 4, 55);     // and a scribbled read index
    ASSERT_TRUE(b.pass(0)); // the background loop has come round at least once
    ASSERT_TRUE(b.pass(0));
    EXPECT_EQ(b.read(b.var(2)), 0u);
    // Now one record is announced. The board must start from slot 0, where it really stands, and
    // not from the 55 written over its published index.
    b.write(q + 8, 1);
    ASSERT_TRUE(b.pass(0));
    ASSERT_TRUE(b.pass(0));
    EXPECT_EQ(b.read(b.var(2)), 77u) << "the board kept its own read index";
    EXPECT_EQ(b.read(q + 4), 1u);
}

TEST(MasterCommandServer, AcknowledgeSlotsOutsideTheQueueAreNotWritten) {
    HostBoard b;
    ASSERT_TRUE(b.ok()) << b.error();
    std::uint32_t ack = b.ack_queue();
    // The acknowledge queue has slots 0 to 50, so this is the first word behind it, which an
    // answer for slot 51 would hit.
    std::uint32_t after = ack + 4 * 51;
    std::uint32_t before = b.read(after);
    b.send(ZuCMD_ENDSEQ, 51);
    b.send(ZuCMD_ENDSEQ, -1);
    b.send(ZuCMD_ADDSVCTABLE, int(b.area(0xF000)), 80, 51, 0);
    ASSERT_TRUE(b.sync());
    EXPECT_EQ(b.read(after), before);
    EXPECT_EQ(b.read(b.host_service_struct() + 52), 0u) << "no table installed without a slot";
}

TEST(MasterCommandServer, AddAndRemoveAnswerAsTheHostExpects) {
    HostBoard b;
    ASSERT_TRUE(b.ok()) << b.error();
    auto table = empty_table(b);
    std::uint32_t hs = b.host_service_struct();
    // refusals
    EXPECT_EQ(b.add_table(table, 5, kSlot), answer_of(kSlot, 1));
    EXPECT_EQ(b.add_table(table, -2, kSlot), answer_of(kSlot, 1)) << "compared unsigned";
    EXPECT_EQ(b.add_table(table, 2, kSlot), answer_of(kSlot, 4)) << "group 2 is not served";
    // eight tables in group 1, then a ninth
    for (std::uint32_t i = 0; i < 8; ++i)
        EXPECT_EQ(b.add_table(table, 1, kSlot), (i << 16) + kSlot);
    // A full group is reported with code 2, which differs from the code for a bad group number.
    EXPECT_EQ(b.add_table(table, 1, kSlot), answer_of(kSlot, 2));
    EXPECT_EQ(b.read(hs + 52 + 4), 8u);
    // removing the middle of three keeps the others chained in order
    EXPECT_EQ(b.add_table(table, 0, kSlot), kSlot);
    EXPECT_EQ(b.add_table(table, 0, kSlot), 0x10000u + kSlot);
    EXPECT_EQ(b.add_table(table, 0, kSlot), 0x20000u + kSlot);
    // Entry 1 is taken out of the chain 0, 1, 2. The answer is the bare slot.
    EXPECT_EQ(b.remove_table(1, 0, kSlot), kSlot);
    // From 12 on the structure holds one address of an entry array per group, from 32 the first
    // entry of each chain and from 52 the number of tables. An entry has 12 bytes: word 0 is zero
    // when it is free and word 1 is the index of the next entry, -1 at the end.
    std::uint32_t entries = b.read(hs + 12);
    EXPECT_EQ(b.read(hs + 32), 0u);
    EXPECT_EQ(b.read(entries + 4), 2u) << "entry 0 is followed by entry 2";
    EXPECT_EQ(b.read(entries + 12), 0u) << "entry 1 is free";
    EXPECT_EQ(b.read(entries + 24 + 4), 0xFFFFFFFFu);
    EXPECT_EQ(b.read(hs + 52), 2u);
    // an instance not in the chain changes nothing
    EXPECT_EQ(b.remove_table(1, 0, kSlot), answer_of(kSlot, 2));
    EXPECT_EQ(b.remove_table(12, 0, kSlot), answer_of(kSlot, 2));
    EXPECT_EQ(b.remove_table(0, 4, kSlot), answer_of(kSlot, 1)) << "empty group";
    EXPECT_EQ(b.remove_table(0, 9, kSlot), answer_of(kSlot, 1));
    EXPECT_EQ(b.read(hs + 52), 2u);
    // the freed entry is the first free one again
    EXPECT_EQ(b.add_table(table, 0, kSlot), 0x10000u + kSlot);
    EXPECT_EQ(b.read(entries + 24 + 4), 1u) << "appended after entry 2";

    // remove-all: a bad group is refused, -1 empties every group
    b.send(ZuCMD_REMOVEALLSVCTABLES, 0, 0, kSlot, 7);
    EXPECT_EQ(b.wait_ack(kSlot), answer_of(kSlot, 1));
    b.send(ZuCMD_REMOVEALLSVCTABLES, 0, 0, kSlot, 3);
    EXPECT_EQ(b.wait_ack(kSlot), kSlot) << "an empty group is fine";
    // -1 stands for all groups and has to be handled before the range check that refuses 7.
    b.send(ZuCMD_REMOVEALLSVCTABLES, 0, 0, kSlot, -1);
    EXPECT_EQ(b.wait_ack(kSlot), kSlot);
    for (std::uint32_t g = 0; g < 5; ++g) {
        EXPECT_EQ(b.read(hs + 32 + 4 * g), 0xFFFFFFFFu);
        EXPECT_EQ(b.read(hs + 52 + 4 * g), 0u);
        std::uint32_t e = b.read(hs + 12 + 4 * g);
        for (std::uint32_t i = 0; i < 8; ++i)
            EXPECT_EQ(b.read(e + 12 * i), 0u);
    }
    // the heap took the tables back: eight fit again
    for (std::uint32_t i = 0; i < 8; ++i)
        EXPECT_EQ(b.add_table(table, 1, kSlot), (i << 16) + kSlot);
}

TEST(MasterCommandServer, HostResetWordRemovesAllTables) {
    HostBoard b;
    ASSERT_TRUE(b.ok()) << b.error();
    auto table = empty_table(b);
    EXPECT_EQ(b.add_table(table, 0, kSlot), kSlot);
    EXPECT_EQ(b.add_table(table, 3, kSlot), kSlot);
    std::uint32_t reset = b.symbol("__cfg_service_table_reset");
    // The host asks for the reset by writing this word straight into board memory, without a
    // command. The board sets it back to zero when it is done.
    b.write(reset, 1);
    ASSERT_TRUE(b.sync());
    EXPECT_EQ(b.read(reset), 0u);
    std::uint32_t hs = b.host_service_struct();
    EXPECT_EQ(b.read(hs + 32), 0xFFFFFFFFu);
    EXPECT_EQ(b.read(hs + 52 + 12), 0u);
}

TEST(MasterCommandServer, TriggerAcknowledgeClearsChangeBitsOfOneEntry) {
    HostBoard b;
    ASSERT_TRUE(b.ok()) << b.error();
    std::uint32_t entry = b.trigger_array();
    ASSERT_NE(entry, 0u);
    // Acknowledging 0x00F0 must leave 0xF000. The two commands with entry numbers 1 and -1 try to
    // clear just those remaining bits and must have no effect.
    b.write(entry + 8, 0xF0F0u);
    b.send(ZuCMD_TRIGGERACK, 0, 0x00F0);
    b.send(ZuCMD_TRIGGERACK, 1, 0xF000); // no entry 1 on one processor
    b.send(ZuCMD_TRIGGERACK, -1, 0xF000);
    ASSERT_TRUE(b.sync());
    EXPECT_EQ(b.read(entry + 8), 0xF000u);
}

TEST(MasterCommandServer, TimeStampIsWrittenToTheGivenAddress) {
    HostBoard b;
    ASSERT_TRUE(b.ok()) << b.error();
    // Both words are filled first, so a stamp that was never written can be told from a real one.
    // Zero in both is ruled out as well, since the time base has moved by then.
    b.write(b.var(4), 0xFFFFFFFFu);
    b.write(b.var(5), 0xFFFFFFFFu);
    ASSERT_TRUE(b.pass(0, false, 3)); // let the time base move
    b.send(ZuCMD_GETTIMESTAMP, 0, 0, int(b.var(4)));
    ASSERT_TRUE(b.sync());
    std::uint32_t mat = b.read(b.var(4)), mit = b.read(b.var(5));
    EXPECT_FALSE(mat == 0xFFFFFFFFu && mit == 0xFFFFFFFFu);
    EXPECT_FALSE(mat == 0 && mit == 0);
}

TEST(MasterCommandServer, ForwardsToABusyMailboxOnlyOnceItIsFree) {
    HostBoard b(hptest::BoardOptions{.mailbox = true});
    ASSERT_TRUE(b.ok()) << b.error();
    std::uint32_t route = b.read(b.symbol("__cfg_STRP"));
    // Processor 0 is served here, while processor 1 leads to entry 0 of the table of mailboxes.
    EXPECT_EQ(b.read(route), 0xFFFFFFFFu);
    EXPECT_EQ(b.read(route + 4), 0u);
    std::uint32_t entry = b.read(b.symbol("__cfg_STP"));
    EXPECT_EQ(b.read(entry), 6u);
    EXPECT_EQ(b.read(entry + 4), b.mailbox());
    EXPECT_EQ(b.read(entry + 8), 4u);
    EXPECT_EQ(b.read(entry + 24), 4u);
    std::uint32_t box = b.mailbox();
    // A first word other than zero marks the mailbox as taken.
    b.write(box, 1); // busy
    // Only this record is meant for processor 1. The two behind it are local, but records are
    // handled strictly in order, so they must wait as well.
    b.send(ZuCMD_WRITEADR, int(b.var(6)), 2, 3, 4, 1);
    b.send(ZuCMD_WRITEADR, int(b.var(7)), 0, 5, 0, 0);
    b.send(ZuCMD_ENDSEQ, 8);
    ASSERT_TRUE(b.pass(0, false, 3));
    EXPECT_EQ(b.read(b.var(7)), 0u) << "records behind a busy mailbox wait";
    EXPECT_EQ(b.read(b.ack_queue() + 32), 0u);
    b.write(box, 0);
    EXPECT_EQ(b.wait_ack(8), 8u);
    EXPECT_EQ(b.read(b.var(7)), 5u);
    std::vector<std::uint32_t> mail = b.read_words(box, 6);
    // The mail has the same order as a queue record. The command code lands in the word that marks
    // the mailbox as taken, so the box is busy again until the receiver clears it.
    EXPECT_EQ(mail, (std::vector<std::uint32_t>{ZuCMD_WRITEADR, 1, b.var(6), 2, 3, 4}));
    EXPECT_EQ(b.read(b.var(6)), 0u) << "not executed here";
}

// --- set-up, on the board alone ---

TEST(MasterCommandServerInit, SecondSetUpResizesTheRouteAndThirdEndsTheProgram) {
    int rc = coretest::run_on_board([] {
        vcm_module_register(VCM_ID_TESSAL_ALVOR, nullptr, "TessalAlvor", 1, 4, 0, 15, 0, 0, 0, 0);
        msg_init();
        hsvc_init_hostsvc();
        ZuCmdQueue* q = __ZuCmdQueue;
        BOARD_REQUIRE(ServiceCpuCount == 1);
        // The services set-up has already called this once for one processor. The second call
        // changes the route to four entries but must keep the queue, because the host may already
        // know its address.
        master_cmd_server_init(4);
        BOARD_REQUIRE(__ZuCmdQueue == q);
        BOARD_REQUIRE(ServiceCpuCount == 4 && ServiceEntryCount == 0);
        for (int i = 0; i < 4; ++i)
            BOARD_REQUIRE(ServiceTableRoute[i] == -1);
        // The expected ending is announced before the call, since the call does not come back. The
        // run then yields 1, while reaching the return would yield 0 and fail the test.
        boardcheck::expect_ending(1000, "master_cmd_server_init(): Illegal CPU number!");
        master_cmd_server_init(2);
        return 0; // not reached
    });
    EXPECT_EQ(rc, 1);
}

TEST(MasterCommandServerInit, MailboxRegistrationChecksTheCpuNumber) {
    int rc = coretest::run_on_board([] {
        vcm_module_register(VCM_ID_TESSAL_ALVOR, nullptr, "TessalAlvor", 1, 4, 0, 15, 0, 0, 0, 0);
        msg_init();
        hsvc_init_hostsvc();
        // The box has six words, as many as a forwarded record takes.
        static bsim::be_i32 box[6];
        boardcheck::expect_ending(1000, "master_cmd_add_svc_entry(): Illegal CPU number!");
        // With one processor the number 2 is out of range, so the registration must end the
        // program with this message and not write past the route.
        master_cmd_add_svc_entry(2, box, box, 1); // one CPU only
        return 0;
    });
    EXPECT_EQ(rc, 1);
}

} // namespace
