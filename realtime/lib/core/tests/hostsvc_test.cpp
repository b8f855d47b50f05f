// The service-table interpreter and the checks at installation, driven by a
// host process: tables built the way the host's generators build them.
#include <gtest/gtest.h>

#include <string>

#include "alvor/zualvor_cfg.h"
#include "core_fixture.h"
#include "hostprotocol_fixture.h"
#include "hostsvc.h"
#include "zumsg.h"
#include "zuvcm.h"

namespace {

using hptest::CaptureSpec;
using hptest::GroupSpec;
using hptest::HostBoard;
using hptest::Program;

// Every command in this file asks for its answer in this acknowledge slot. A refusal reads as
// 0xFFFF0002 here: the upper half is -1 and the lower half is the slot.
constexpr std::uint32_t kSlot = 2;
constexpr std::uint32_t kRefused = 0xFFFF0000u + kSlot;

// A good answer carries the instance number in the upper half and the slot in the lower, so
// 0x00010002 means instance 1. A refusal such as 0xFFFF0002 fails the bound of 8, and so does an
// empty answer, which means that none came.
bool installed(std::optional<std::uint32_t> answer) {
    return answer && (*answer >> 16) < 8 && (*answer & 0xFFFF) == kSlot;
}

// Items in every size class, direct and through pointers.
hptest::TraceItems all_classes(const HostBoard& b) {
    hptest::TraceItems items;
    for (int k = 0; k < 4; ++k) {
        // The direct items are vars 2, 4, 6 and 8, two words apart, so an eight-byte item does not
        // run into the next one. The pointer items share the pointer in var 40 and differ only in
        // their offsets 0, 4, 8 and 12.
        items.direct[k] = {b.var(2 + 2 * static_cast<std::uint32_t>(k))};
        items.pointer[k] = {{b.var(40), 4 * k}};
    }
    return items;
}

TEST(HostServiceTables, TablesOfTheHostsGeneratorsAreAccepted) {
    HostBoard b;
    ASSERT_TRUE(b.ok()) << b.error();
    b.write(b.var(40), b.var(0)); // pointer variable
    // The tables are collected with a name first and installed later in one loop, so a failing
    // installation can say which generator setting produced it.
    std::vector<std::pair<std::string, std::vector<std::uint32_t>>> tables;
    const std::uint32_t buffer = b.area(0);
    // capture instances: every program, trigger type and edge
    for (Program p : {Program::Untriggered, Program::Continuous}) {
        for (int ds : {1, 3}) {
            for (bool ts : {false, true}) {
                CaptureSpec s;
                s.program = p;
                s.buffer = buffer;
                s.downsampling = ds;
                s.time_stamping = ts;
                s.items = all_classes(b);
                tables.emplace_back("instance program " + std::to_string(int(p)),
                                    hptest::build_instance_table(s));
            }
        }
    }
    // The first eight values are the operations that read the trigger variable directly. From 38
    // on the variable is reached through a pointer, which is why the trigger address below
    // switches to var 40 at that value.
    const std::uint32_t bases[] = {4, 8, 12, 18, 22, 26, 30, 34, 38, 42, 46, 50, 54, 58, 62, 66};
    for (std::uint32_t base : bases) {
        for (bool rising : {true, false}) {
            for (int delay : {-3, 0, 2}) {
                CaptureSpec s;
                // The sign of the delay picks the program: -3 needs samples from before the
                // trigger, while 0 and 2 start at or after it. Downsampling is combined only with
                // the delay of 2.
                s.program = delay < 0 ? Program::PreTrigger : Program::PostTrigger;
                s.buffer = buffer;
                s.delay = delay;
                s.downsampling = delay == 2 ? 2 : 1;
                s.items = all_classes(b);
                s.trigger = {base, rising, 3.0, base >= 38 ? b.var(40) : b.var(0), 0};
                tables.emplace_back("instance trigger " + std::to_string(base),
                                    hptest::build_instance_table(s));
            }
        }
    }
    // service groups: trigger processor and waiting processors
    for (std::uint32_t type : {2u, 4u, 6u, 8u, 10u, 14u, 16u, 18u}) {
        for (bool pointer : {false, true}) {
            for (int offset : {-2, 0, 5}) {
                GroupSpec g;
                // As with the instances, a negative offset selects the pre-trigger program. Offset
                // 5 also brings in downsampling by 4.
                g.program = offset < 0 ? Program::PreTrigger : Program::PostTrigger;
                g.buffer = buffer;
                g.offset = offset;
                g.downsampling = offset == 5 ? 4 : 1;
                g.items = all_classes(b);
                g.type = type;
                g.pointer = pointer;
                g.address = pointer ? b.var(40) : b.var(0);
                tables.emplace_back("group trigger type " + std::to_string(type),
                                    hptest::build_group_table(g));
            }
        }
    }
    for (Program p :
         {Program::Untriggered, Program::Continuous, Program::PreTrigger, Program::PostTrigger}) {
        for (int ds : {1, 2}) {
            GroupSpec g;
            g.program = p;
            g.remote = true;
            // A waiting processor gets no trigger variable at all. Only the pre-trigger program
            // takes a negative offset; the other three are built with 3.
            g.offset = p == Program::PreTrigger ? -2 : 3;
            g.downsampling = ds;
            g.buffer = buffer;
            g.items = all_classes(b);
            tables.emplace_back("group remote " + std::to_string(int(p)),
                                hptest::build_group_table(g));
        }
    }
    for (const auto& [name, table] : tables) {
        // Each table is removed before the next one goes in, using the instance number from the
        // upper half of the answer. The loops above build 160 tables and a group holds eight, so
        // without the removal the ninth would be refused.
        auto answer = b.add_table(table, 1, kSlot);
        ASSERT_TRUE(installed(answer)) << name << " answer " << std::hex << answer.value_or(0);
        EXPECT_EQ(b.remove_table(static_cast<std::int32_t>(*answer >> 16), 1, kSlot), kSlot);
    }
}

TEST(HostServiceTables, MalformedTablesAreRefusedWithoutInstalling) {
    HostBoard b;
    ASSERT_TRUE(b.ok()) << b.error();
    CaptureSpec s;
    s.buffer = b.area(0);
    s.items.direct[1] = {b.var(0)};
    const std::vector<std::uint32_t> good = hptest::build_instance_table(s);
    // layout: 1, N, 16, N, 8 counts, address, 0, pads; descriptor at 16
    ASSERT_EQ(good.size(), 32u);
    // The unpatched table must install first. Otherwise a refusal further down could come from the
    // base table and not from the patch under test.
    ASSERT_TRUE(installed(b.add_table(good, 0, kSlot)));
    ASSERT_EQ(b.remove_table(0, 0, kSlot), kSlot);
    // An N is counted from its own word to the descriptor: word 1 holds 15 and word 3 holds 13,
    // and both reach word 16. The descriptor is the last 16 of the 32 words.
    const std::uint32_t d = 16;
    struct Case {
        const char* what;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> patch; // word, value
        std::int32_t length = 0;                                    // bytes, 0: the table's
        std::uint32_t words = 0;                                    // cut the table, 0: whole
    };
    // Each case breaks one rule of the good table. For example, 4 * 32 - 2 gives 126 bytes, 12
    // words are fewer than the descriptor's own 16, an N of 40 in word 1 points to word 41 of 32,
    // and an N of 12 in word 3 reaches word 15 while the first operation reaches 16.
    const Case cases[] = {
        {"length not a multiple of 4", {}, 4 * 32 - 2},
        {"too short for a descriptor", {}, 0, 12},
        {"descriptor outside the copy", {{1, 40}}},
        {"descriptor not after an end word", {{1, 3}, {3, 1}}},
        {"opcode beyond the instruction set", {{0, 79}}},
        {"pad word before the end word", {{2, 0xFFFFFFFFu}, {3, 0}}},
        {"second operation reaching another descriptor", {{3, 12}}},
        {"sample size differs from the descriptor's", {{d + 6, 16}}},
        {"capture item outside board memory", {{12, 0x10000000u}}},
        {"capture count beyond board memory", {{4, 0x40000000u}}},
        {"copy-out destination outside board memory", {{d + 9, 0xFFFFFFF0u}}},
        {"copy-out count beyond the descriptor", {{d + 10, 17}}},
        {"buffer outside board memory", {{d + 1, 0x30000000u}}},
        {"write address outside the buffer", {{d + 2, 0x00000100u}}},
        {"length beyond board memory", {}, 0x7FFFFFF0},
        {"negative length", {}, -128},
    };
    for (const Case& c : cases) {
        // Every case starts from a fresh copy, so patches do not add up from one case to the next.
        std::vector<std::uint32_t> t = good;
        for (auto [i, v] : c.patch)
            t[i] = v;
        if (c.words)
            t.resize(c.words);
        // The table is written and the command sent by hand, because the length in the command has
        // to be able to disagree with the words in memory.
        b.write_words(b.area(0xF000), t);
        // Zero stands for the real size, 128 bytes for a whole table and 48 for the one cut to 12
        // words, so a case cannot ask for a length of zero.
        std::int32_t length = c.length ? c.length : static_cast<std::int32_t>(4 * t.size());
        b.send(17, static_cast<std::int32_t>(b.area(0xF000)), length, kSlot, 0);
        EXPECT_EQ(b.wait_ack(kSlot), kRefused) << c.what;
    }
    // a table address outside board memory
    b.send(17, 0x0FFFFF00, 128, kSlot, 0);
    EXPECT_EQ(b.wait_ack(kSlot), kRefused);
    // a general trigger whose pointer chain is longer than the table
    GroupSpec g;
    g.program = Program::PostTrigger;
    g.buffer = b.area(0);
    g.items.direct[1] = {b.var(0)};
    g.address = b.var(0);
    auto gt = hptest::build_group_table(g);
    // The patch below counts from the operation at word 2, so its number is checked first.
    // Operation 75 keeps the length of its pointer chain 14 words on.
    ASSERT_EQ(gt[2], 75u);
    gt[2 + 14] = 0x7FFFFFFFu;
    EXPECT_EQ(b.add_table(gt, 0, kSlot), kRefused);
    // This word counts the tables of group 0. It must still be zero after all the refusals, so
    // none of them left a half-installed entry behind.
    EXPECT_EQ(b.read(b.host_service_struct() + 52), 0u);
    EXPECT_TRUE(b.alive());
}

// A linear capture of one 32-bit variable into the capture area at offset.
std::vector<std::uint32_t> simple_capture(const HostBoard& b, std::uint32_t area_offset,
                                          int samples = 4) {
    // The area starts with a 64-byte header and the samples follow it. Four records of 8 bytes end
    // at offset 96, so captures at 0x000 and 0x400 do not touch each other.
    CaptureSpec s;
    s.buffer = b.area(area_offset);
    s.num_samples = samples;
    s.items.direct[1] = {b.var(0)};
    return hptest::build_instance_table(s);
}

TEST(HostServiceInterpreter, TablesOfAGroupRunInInstallationOrderEachCopyingItsHeader) {
    HostBoard b;
    ASSERT_TRUE(b.ok()) << b.error();
    const std::uint32_t a = b.area(0x000), c = b.area(0x400);
    auto first = simple_capture(b, 0x000);
    // the second copies the first's published write address into its own
    // descriptor (word 3) and publishes all 16 words
    auto second = simple_capture(b, 0x400);
    // Operation 70 is put in front of the second table: its third word names the descriptor word
    // to fill and its fourth the address to read. The operations behind it keep their N, since
    // they and the descriptor move by the same four words.
    std::vector<std::uint32_t> t = {70, 0, 3, a + 8};
    t.insert(t.end(), second.begin(), second.end());
    std::uint32_t desc = static_cast<std::uint32_t>(t.size()) - 16;
    // The table now has 36 words, so the descriptor starts at 20 and the new first operation needs
    // an N of 19, counted from word 1.
    t[1] = desc - 1;
    t[desc + 10] = 16;
    ASSERT_EQ(b.add_table(first, 1, kSlot), kSlot);
    ASSERT_EQ(b.add_table(t, 1, kSlot), 0x10000u + kSlot);
    b.write(b.var(0), 0xCAFE);
    ASSERT_TRUE(b.pass(1));
    EXPECT_EQ(b.read(a + 8), a + 64 + 8);
    EXPECT_EQ(b.read(c + 8), c + 64 + 8);
    EXPECT_EQ(b.read(a + 64), 0xCAFEu);
    EXPECT_EQ(b.read(c + 64), 0xCAFEu);
    // Word 3 of the second header holds what the first table had published when the copy ran. In
    // the reverse order the copy would have picked up the header word before it was written.
    EXPECT_EQ(b.read(c + 12), a + 64 + 8) << "the first table ran before the second";
    EXPECT_EQ(b.read(c + 40), 16u) << "count 16 publishes words 8 to 15 too";
}

TEST(HostServiceInterpreter, PadWordBeforeAnOperationIsSkipped) {
    HostBoard b;
    ASSERT_TRUE(b.ok()) << b.error();
    auto t = simple_capture(b, 0);
    // 1, N, pad, 16, N, ...: the pad takes the place of one end-pad word
    t.insert(t.begin() + 2, 0xFFFFFFFFu);
    // The insertion pushed the descriptor to word 17, and dropping the last pad before it brings
    // it back to 16. The first N therefore stays 15, while the second operation, now one word
    // later, needs 12 in place of 13.
    t.erase(t.begin() + 16);
    t[4] -= 1;
    ASSERT_EQ(b.add_table(t, 1, kSlot), kSlot);
    b.write(b.var(0), 42);
    ASSERT_TRUE(b.pass(1));
    EXPECT_EQ(b.read(b.area(64)), 42u);
    EXPECT_EQ(b.read(b.area(8)), b.area(64 + 8));
}

TEST(HostServiceInterpreter, FinishedTableStillCopiesOutAndCountZeroCopiesNothing) {
    HostBoard b;
    ASSERT_TRUE(b.ok()) << b.error();
    auto finished = simple_capture(b, 0);
    // Word 4 of the descriptor is the finished mark. Setting it before installation gives a table
    // that must not capture but must still publish its header.
    finished[16 + 4] = 1;
    auto silent = simple_capture(b, 0x400);
    silent[16 + 10] = 0;
    ASSERT_EQ(b.add_table(finished, 1, kSlot), kSlot);
    ASSERT_EQ(b.add_table(silent, 1, kSlot), 0x10000u + kSlot);
    b.write(b.var(0), 0x77);
    ASSERT_TRUE(b.pass(1, false, 2));
    EXPECT_EQ(b.read(b.area(0)), b.area(64));
    EXPECT_EQ(b.read(b.area(16)), 1u);
    EXPECT_EQ(b.read(b.area(8)), b.area(64)) << "nothing captured";
    // With a count of zero the header stays untouched, so the two records behind it, at 64 and 72,
    // are the only trace of the two passes.
    EXPECT_EQ(b.read_words(b.area(0x400), 8), std::vector<std::uint32_t>(8, 0));
    EXPECT_EQ(b.read(b.area(0x400 + 64)), 0x77u) << "the table ran";
    EXPECT_EQ(b.read(b.area(0x400 + 72)), 0x77u);
}

TEST(HostServiceInterpreter, GroupIsTakenFromTheLowSixteenBits) {
    HostBoard b;
    ASSERT_TRUE(b.ok()) << b.error();
    ASSERT_EQ(b.add_table(simple_capture(b, 0), 1, kSlot), kSlot);
    b.write(b.var(0), 7);
    // None of these has 1 in its low 16 bits; 0xFFFFFFFF, for example, is group 0xFFFF. The passes
    // must still complete, although they serve no table.
    for (std::uint32_t g : {5u, 0xFFFFu, 0xFFFFFFFFu, 0u})
        ASSERT_TRUE(b.pass(g)) << g;
    EXPECT_EQ(b.read(b.area(8)), 0u) << "no pass of group 1 yet (header not written)";
    ASSERT_TRUE(b.pass(0x10001u));
    // The write address has moved by exactly one 8-byte record, from 64 to 72, so only the pass
    // with 0x10001 reached the table.
    EXPECT_EQ(b.read(b.area(8)), b.area(72));
}

TEST(HostServiceInit, SecondCallRegistersNothing) {
    int rc = coretest::run_on_board([] {
        // The parent module and the message module are set up before the host services, in the
        // order used by the other set-up tests on a bare board.
        vcm_module_register(VCM_ID_TESSAL_ALVOR, nullptr, "TessalAlvor", 1, 4, 0, 15, 0, 0, 0, 0);
        msg_init();
        hsvc_init_hostsvc();
        // The count is taken after the first call, so that the comparison below sees only what the
        // second call adds.
        std::uint32_t modules = zualvor_cfg_section->__cfg_vcm_num_modules;
        vcm_module_descriptor_type* e = vcm_module_find(HSVC_VCM_ID, nullptr);
        BOARD_REQUIRE(e != nullptr);
        BOARD_REQUIRE(vcm_module_status_get(e) == 1);
        BOARD_REQUIRE(std::string(e->vcm_module_name) == "Host Services Module");
        hsvc_init_hostsvc();
        BOARD_REQUIRE(zualvor_cfg_section->__cfg_vcm_num_modules == modules);
        BOARD_REQUIRE(hsvc_function_table[0] == nullptr);
        // Entry 0 has to stay empty, and every other operation number needs a function.
        for (std::uint32_t i = 1; i < HSVC_NUM_FUNCTIONS; ++i)
            BOARD_REQUIRE(hsvc_function_table[i] != nullptr);
        return 0;
    });
    EXPECT_EQ(rc, 0);
}

} // namespace
