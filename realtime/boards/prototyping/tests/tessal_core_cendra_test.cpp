// The generic modules in the unit's build (tessal_core_cendra), on the
// simulated unit after zucendra_init: the values this build differs in.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "cendra/cendra_devices.h"
#include "cpu.h"
#include "hostsvc.h"
#include "mastserv.h"
#include "tessal_board.h"
#include "unit_fixture.h"
#include "zucendra_cfg.h"
#include "zucendra_init.h"
#include "zucendra_int.h"
#include "zucendra_startup.h"
#include "zumem.h"
#include "zumsg.h"
#include "zuts.h"
#include "zuvcm.h"

using unittest::Outcome;
using unittest::run_program;
using unittest::RunOptions;

static_assert(MSG_BUFFER_LENGTH == 16 && MSG_MAIN_MODULE == 0x83);
static_assert(sizeof(msg_descriptor_type) == 1616);
static_assert(ZU_CMD_COUNT == 32);

namespace {

int program_values() {
    zucendra_init();
    cendra_cfg_section_type* c = zucendra_cfg_section;
    // Global memory runs from the boot firmware's start to the host memory.
    BOARD_CHECK(c->__cfg_MallocSecStart == bsim::cendra::kMallocSecStart);
    BOARD_CHECK(c->__cfg_MallocSecEnd == c->__cfg_hostmem_start);
    BOARD_CHECK(c->__cfg_MallocSecPtr > c->__cfg_MallocSecStart);
    BOARD_CHECK(c->__cfg_MallocSecPtr < c->__cfg_MallocSecEnd);
    // The board heap is the 64 KB behind the program that the start-up laid out.
    void* block = zu_malloc(256);
    BOARD_CHECK(block != nullptr);
    BOARD_CHECK(bsim::board_addr(block) >= zucendra_board_heap_start);
    BOARD_CHECK(bsim::board_addr(block) < zucendra_board_heap_end);
    zu_free(block);
    // The message buffer lies in global memory and is published from the
    // section's base 0x03000000.
    std::uint32_t d = ZUCENDRA_CFG_SECTION_ADDR + c->__cfg_msg_offs;
    BOARD_CHECK(d == bsim::board_addr(msg_descriptor));
    BOARD_CHECK(msg_descriptor->msg_buffer_length == 16u);
    // Texts over 80 characters are cut and end in NUL.
    std::string long_text(100, 'x');
    msg_info_set(0, 7, long_text.c_str());
    // Without a time-stamp prefix the formatted text stands alone.
    msg_info_printf(0, 8, "plain %d", 8);
    // The command and host-service words are the unit section's.
    BOARD_CHECK(c->__cfg_CQP != 0u && c->__cfg_AQP != 0u && c->__cfg_STP != 0u);
    BOARD_CHECK(c->__cfg_HostService_Struct == bsim::board_addr(hsvc_host_service_record()));
    // The generic modules' critical section really clears EE (the unit's
    // restore alone could only enable) and gives the saved state back.
    tessal_int_status_t before = tessal_get_interrupt_status();
    bsim::mtmsr(bsim::mfmsr() | bsim::MSR_EE);
    {
        tessal_interrupts_masked masked;
        BOARD_CHECK((bsim::mfmsr() & bsim::MSR_EE) == 0);
    }
    BOARD_CHECK((bsim::mfmsr() & bsim::MSR_EE) != 0);
    if (before == 0)
        tessal_mask_interrupts();
    return 9;
}

int g_line5_calls = 0;
void line5_handler() {
    ++g_line5_calls;
}

// A line raised inside nested critical sections reaches its handler through
// the unit's interrupt entry only when the outer section ends: the unit's
// restore ORs the inner section's saved 0 back, which enables nothing.
int interrupt_waits_for_the_section() {
    zucendra_init();
    zucendra_set_interrupt_vector(5, line5_handler, 1);
    zucendra_enable_hardware_int(5);
    bsim::mtmsr(bsim::mfmsr() | bsim::MSR_EE);
    {
        tessal_interrupts_masked outer;
        {
            tessal_interrupts_masked inner;
            bsim::cendra::active_cendra_profile()->interrupt_controller()->raise_line(5);
            bsim::poll();
        }
        bsim::poll();
        BOARD_CHECK(g_line5_calls == 0);
    }
    BOARD_CHECK(g_line5_calls == 1);
    return 9;
}

} // namespace

TEST(TessalCoreCendra, InterruptRaisedInAGuardedSectionWaitsForItsEnd) {
    Outcome o = run_program(interrupt_waits_for_the_section);
    EXPECT_EQ(o.status, 9) << o.error;
}

TEST(TessalCoreCendra, MessagesMemoryAndWordsOfTheUnitBuild) {
    Outcome o = run_program(program_values);
    ASSERT_EQ(o.error, "");
    EXPECT_EQ(o.status, 9);
    auto msgs = o.messages();
    ASSERT_GE(msgs.size(), 3u);
    EXPECT_EQ(msgs[msgs.size() - 3], "1/0/7 " + std::string(80, 'x'));
    EXPECT_EQ(msgs[msgs.size() - 2], "1/0/8 plain 8");
}

namespace {

// A one-operation table: opcode, its words, the end word, the descriptor.
std::vector<hsvc_word> table_of(std::uint32_t op, std::uint32_t words) {
    std::vector<hsvc_word> t(words + 1 + HSVC_DESCRIPTOR_WORDS);
    for (auto& w : t)
        w = 0u;
    t[0] = op;
    t[1] = words; // N: the descriptor follows the end word
    return t;
}

bool accepted(std::uint32_t op, std::uint32_t words) {
    std::vector<hsvc_word> t = table_of(op, words);
    return hsvc_table_check(t.data(), static_cast<std::uint32_t>(4 * t.size()));
}

int program_operations() {
    zucendra_init();
    BOARD_CHECK(accepted(17, 4)); // downsampling: in every build
    // The multiprocessor trigger operations are left empty in this build.
    BOARD_CHECK(!accepted(72, 4));
    BOARD_CHECK(!accepted(73, 6));
    BOARD_CHECK(!accepted(76, 6));
    BOARD_CHECK(!accepted(77, 10));
    BOARD_CHECK(!accepted(78, 9));
    // Code 31 does nothing: the time-stamp and trigger commands are absent.
    BOARD_CHECK(ZuMCmdFunction[31] == ZuCMD_None);
    return 10;
}

} // namespace

TEST(TessalCoreCendra, InstallCheckRefusesTheMultiprocessorTriggerOperations) {
    Outcome o = run_program(program_operations);
    ASSERT_EQ(o.error, "");
    EXPECT_EQ(o.status, 10);
}

namespace {

int program_time_stamps() {
    zucendra_init();
    ts_timestamp_type t{};
    std::uint32_t per_mat = ts_mit_per_mat_get();
    BOARD_CHECK(per_mat == 0xFFFFFFFFu);
    for (int mode : {1, 2}) {
        // Modes 1 and 2 run on the time base with mode 0's periods.
        ts_init(mode, 0.001);
        BOARD_CHECK(ts_mit_per_mat_get() == per_mat);
        for (int i = 0; i < 50; ++i)
            bsim::poll();
        ts_timestamp_read(&t);
        BOARD_CHECK(t.mit != 0u || t.mat != 0u);
        // ts_sync counts the macro ticks and restarts the lower time base.
        ts_sync();
        BOARD_CHECK(bsim::mftbl() < 1000u);
    }
    ts_init(0, 0.0);
    for (int i = 0; i < 50; ++i)
        bsim::poll();
    ts_reset(); // both halves to 0, no running total
    BOARD_CHECK(bsim::mftbu() == 0u && bsim::mftbl() < 1000u);
    BOARD_CHECK(tic_absolute_count == 0u);
    double a = ts_time_read();
    for (int i = 0; i < 50; ++i)
        bsim::poll();
    double b = ts_time_read();
    BOARD_CHECK(b > a);
    return 11;
}

} // namespace

TEST(TessalCoreCendra, TimeStampsRunOnTheTimeBaseInEveryMode) {
    Outcome o = run_program(program_time_stamps);
    ASSERT_EQ(o.error, "");
    EXPECT_EQ(o.status, 11);
    const unittest::Entry* ts = o.entry(4368);
    ASSERT_NE(ts, nullptr);
    EXPECT_EQ(ts->high, 0x0101000Fu);
}
