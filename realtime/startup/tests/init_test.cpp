// Board initialisation and the exit handler.
#include <gtest/gtest.h>

#include <algorithm>

#include "alvor/zualvor_cfg.h"
#include "boardmem.h"
#include "cpu.h"
#include "startup_fixture.h"
#include "zualvor_init.h"
#include "zualvor_startup.h"
#include "zuflash_service.h"
#include "zuflrec.h"
#include "zuvcm.h"

using startuptest::Outcome;
using startuptest::run_program;
using startuptest::RunOptions;

namespace {

// Asking for more elements than there are gives the whole vector, because std::min caps n at
// v.size() and the iterator cannot run past the beginning.
std::vector<std::string> tail(const std::vector<std::string>& v, std::size_t n) {
    return std::vector<std::string>(v.end() - static_cast<long>(std::min(n, v.size())), v.end());
}

// The debug word has to be set before the first call, since notice() posts only while bit 0 is
// set. The module count is read between the two calls: the second must return at the
// tessal_initialized test, before anything is registered again.
int program_init_twice() {
    zualvor_debug = 1;
    zualvor_init();
    BOARD_CHECK(tessal_initialized == 1);
    std::uint32_t modules = zualvor_cfg_section->__cfg_vcm_num_modules;
    zualvor_init();
    BOARD_CHECK(zualvor_cfg_section->__cfg_vcm_num_modules == modules);
    return 0;
}

} // namespace

TEST(BoardInit, RunsOnceInOrderAndSaysSoOnTheSecondCall) {
    Outcome o = run_program(program_init_twice);
    ASSERT_EQ(o.error, "");
    EXPECT_EQ(o.status, 0);
    // The initialisation's own notices, in order; the modules it calls may
    // post messages of their own in between.
    const std::vector<std::string> notices{
        "1/5/0 Message module initialized.",
        "1/5/0 Time stamping module initialized.",
        "1/5/0 Host services initialized.",
        "1/5/0 Exit handler initialized.",
        "1/5/0 Kelb-basetable array initialized.",
        "1/5/0 Event Logging module initialized.",
        "1/5/0 Multi Client Ringbuffer module initialized.",
        "1/5/0 ZuAlvor initialization completed.",
        "1/5/0 zualvor_init(): Only the first of multiple calls was actually performed.",
        "3/5/14 Application terminated."};
    // The filter keeps order and repeats, so a notice that is missing, posted twice or out of
    // place makes the comparison fail, while messages from other modules are ignored.
    std::vector<std::string> seen;
    for (const std::string& m : o.messages()) {
        if (std::find(notices.begin(), notices.end(), m) != notices.end())
            seen.push_back(m);
    }
    EXPECT_EQ(seen, notices);
    // time_and_host_services() writes this marker after the host services are set up, and the exit
    // handler leaves it in place, so it can still be read after the run.
    EXPECT_EQ(o.cfg(0x480), ZUALVOR_CMD_SERVER_VALID);
}

namespace {
// The test sets these three before each run; prepare_firmware_entry() reads them in the child.
std::uint8_t g_fw[4] = {1, 4, 0, 15};
std::uint32_t g_loader = 0;
bool g_drop_block = false;
// Runs before the reset, so firmware_check() later finds entry 4096 with the version and block
// chosen by the test. Clearing both offset and size makes the entry look like one that never had a
// memory block.
void prepare_firmware_entry() {
    vcm_module_descriptor_type* fw = vcm_module_find(4096, nullptr);
    fw->vcm_version.mar = g_fw[0];
    fw->vcm_version.mir = g_fw[1];
    fw->vcm_version.mai = g_fw[2];
    fw->vcm_version.spb = g_fw[3];
    if (g_drop_block) {
        fw->vcm_cfg_mem_offs = 0;
        fw->vcm_cfg_mem_size = 0;
    }
    // firmware_check() only asks whether this word is nonzero; the 7 used in one case has no
    // further meaning.
    zualvor_cfg_section->__cfg_loader_version = g_loader;
}
int program_init() {
    zualvor_init();
    return 0;
}

// The version-control entry with the id, by walking the linear chain.
std::uint32_t find_entry(const Outcome& o, std::int32_t id) {
    // Links are offsets from the section base 0x27FF0000, with 0 as the end of the chain, and the
    // next link is 32 bytes into an entry. The guard ends the walk after 1000 entries, so a chain
    // that loops back on itself cannot hang the test. The result is a full board address, or 0 if
    // the id is not found.
    std::uint32_t off = o.cfg(0x46C);
    for (int guard = 0; off != 0 && guard < 1000; ++guard) {
        std::uint32_t e = 0x27FF0000 + off;
        if (static_cast<std::int32_t>(o.word(e)) == id)
            return e;
        off = o.word(e + 32);
    }
    return 0;
}
} // namespace

// Each case puts a different firmware version into the child and then reads the version entries
// from the memory that is left. The required version is 1.4.0 with spb 15, so 1.3.5 fails although
// its third number is higher: the minor number decides first.
TEST(BoardInit, FirmwareCheckRequiresTheLibrarysOwnVersion) {
    struct Case {
        std::uint8_t fw[4];
        bool drop_block;
        std::uint32_t loader;
        bool passes;
    } cases[] = {
        {{1, 4, 0, 15}, false, 0, true},
        {{1, 3, 5, 15}, false, 0, false},
        {{1, 3, 5, 15}, false, 7, false}, // a loader is present: no dialogs for the two errors
        {{1, 0, 2, 15}, true, 0, false},  // old firmware without a block gets one
    };
    for (const Case& c : cases) {
        std::copy(c.fw, c.fw + 4, g_fw);
        g_drop_block = c.drop_block;
        g_loader = c.loader;
        RunOptions options;
        options.before_reset = prepare_firmware_entry;
        Outcome o = run_program(program_init, options);
        ASSERT_EQ(o.error, "");
        std::uint32_t root = find_entry(o, 4354);
        ASSERT_NE(root, 0u);
        std::uint32_t fw = find_entry(o, 4096);
        ASSERT_NE(fw, 0u);
        // The required version hangs at the root entry as an 8-byte block.
        std::uint32_t r = 0x27FF0000 + o.word(root + 40);
        EXPECT_EQ(o.word(root + 44), 8u);
        // One byte for each version part, most significant first: 1, 4, 0 and 15 read as the word
        // 0x0104000F.
        EXPECT_EQ(o.word(r), 0x0104000Fu);
        std::uint32_t b = 0x27FF0000 + o.word(fw + 40);
        // The firmware's own block gets the required version at byte 12, whether the check passes
        // or not.
        EXPECT_EQ(o.word(b + 12), 0x0104000Fu);
        if (c.passes) {
            EXPECT_EQ(o.status, 0);
            // On success the extra-info word stays 0 and board_services() sets the root status to
            // 1 as its last registration step.
            EXPECT_EQ(o.word(root + 36), 0u);
            EXPECT_EQ(o.word(root + 4), 1u);
            continue;
        }
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.word(root + 36), 0xFFu);
        EXPECT_EQ(o.word(root + 4), 0u); // never completed
        EXPECT_EQ(tail(o.messages(), 3),
                  (std::vector<std::string>{
                      "3/5/110 TessalAlvor 1.4 requires at least ZuAlvor firmware version 1.4.",
                      "3/5/130 Please use Pandrel to update the ZuAlvor firmware.",
                      "3/5/14 Application terminated."}));
        auto codes = o.message_codes();
        ASSERT_GE(codes.size(), 3u);
        // With a loader present, firmware_check() switches the error dialog off for its two
        // messages and back on before it exits. The two errors then carry 0 in bits 20 to 23,
        // while the termination message posted by the exit handler carries 2 again.
        std::uint32_t dialog = c.loader != 0 ? 0 : 2;
        EXPECT_EQ((codes[codes.size() - 3] >> 20) & 0xF, dialog);
        EXPECT_EQ((codes[codes.size() - 2] >> 20) & 0xF, dialog);
        EXPECT_EQ((codes.back() >> 20) & 0xF, 2u);
        if (c.drop_block) {
            // The block made by firmware_check() has three words (1, 0 and the counter) followed
            // by the 8-byte version, 20 bytes together.
            EXPECT_EQ(o.word(fw + 44), 20u);
            EXPECT_EQ(o.word(b), 1u);
            EXPECT_EQ(o.word(b + 4), 0u);
            EXPECT_EQ(o.word(b + 8), 3u); // the boot firmware's programming counter
        }
    }
}

namespace {
// Each check reaches a different limit of zualvor_cache_load().
int program_cache_load() {
    // The stand-in's memory is 128 MB with a 1 MB cache.
    BOARD_CHECK(zualvor_cache_load(0, 0xFFFFFFFFu) == 0x00100000u);
    // A start at the very end of memory is returned unchanged and nothing is read.
    BOARD_CHECK(zualvor_cache_load(0x08000000u, 16) == 0x08000000u);
    // Only 16 bytes remain before the end of memory, so 0x100 is cut to 0x10 and the result is the
    // memory size itself.
    BOARD_CHECK(zualvor_cache_load(0x07FFFFF0u, 0x100) == 0x08000000u);
    // Seven bytes hold one whole word; the other three are not read.
    BOARD_CHECK(zualvor_cache_load(0x1000, 7) == 0x1004u);
    return 0;
}
} // namespace

TEST(BoardInit, CacheLoadReadsWholeWordsWithinMemoryAndCache) {
    Outcome o = run_program(program_cache_load);
    ASSERT_EQ(o.error, "");
    EXPECT_EQ(o.status, 0);
}

namespace {
// A free word of the program data area stands in for the host-service record.
constexpr std::uint32_t kHostServiceRecord = 0x001FF000;
std::uint32_t g_overflow_flag = 0;
// Clearing the lowest stack word destroys the marker that zualvor_exit() compares. The overflow
// flag says whether stack control has already noticed the overflow, in which case the exit handler
// must not report it again.
int program_tramples_stack() {
    zualvor_init();
    zualvor_cfg_section->__cfg_HostService_Struct = kHostServiceRecord;
    *bsim::board_ptr<bsim::be_u32>(zualvor_stack_bottom) = 0;
    zualvor_stack_ctrl_overflow = g_overflow_flag;
    return 0;
}
} // namespace

// The exit handler loops for ever, so the run must not stop at exit and the time limit is what
// ends it. The small memory size lets the flush finish well within that time.
TEST(BoardExit, ReportsAnOverwrittenStackOnceAndKeepsServingTheHost) {
    for (std::uint32_t flag : {0u, 1u}) {
        g_overflow_flag = flag;
        RunOptions options;
        options.stop_at_exit = false;
        options.settings.mem_size = 0x1000; // flushed after 0x400 rounds
        options.clocks.time_limit_s = 0.005;
        Outcome o = run_program(program_tramples_stack, options);
        ASSERT_EQ(o.error, "");
        EXPECT_EQ(o.reason, bsim::BoardStop::TimeLimit);
        auto msgs = o.messages();
        if (flag == 0) {
            EXPECT_EQ(tail(msgs, 2), (std::vector<std::string>{"3/5/20 Stack overflow!",
                                                               "3/5/14 Application terminated."}));
        } else {
            EXPECT_EQ(tail(msgs, 1), (std::vector<std::string>{"3/5/14 Application terminated."}));
            // zualvor_debug is not set in this program, so no notices are posted and the
            // termination message stands alone.
            EXPECT_EQ(msgs.size(), 1u);
        }
        EXPECT_EQ(o.cfg(0x488), 1u);                    // __cfg_data_cache_flushed
        EXPECT_EQ(o.word(kHostServiceRecord) & 1u, 1u); // service group 0 offered to the host
        EXPECT_EQ(o.boot_states.back(), 0x29u);         // the exit handler never reaches _exit
    }
}

namespace {
// The exception enters thermal(), which ends the program through the exit handler. Control does
// not come back, so a status of 98 would mean that the exception had returned.
int program_overheats() {
    zualvor_init();
    bsim::raise_exception(0x1700, 0x5000);
    return 98;
}
} // namespace

TEST(BoardExit, OverTemperatureMeasuresReportsAndPowersDown) {
    RunOptions options;
    options.stop_at_exit = false;
    // zualvor_power_down() never returns, so only the time limit ends this run.
    options.clocks.time_limit_s = 0.002;
    Outcome o = run_program(program_overheats, options);
    ASSERT_EQ(o.error, "");
    EXPECT_EQ(o.reason, bsim::BoardStop::TimeLimit);
    EXPECT_EQ(o.boot_states.back(), 0x2Au);
    EXPECT_EQ(o.cfg(0x248), 1u);  // __cfg_sc_overtemp_flag
    EXPECT_EQ(o.cfg(0x260), 45u); // measured junction temperature
    // The exit handler tests the over-temperature flag before its flush loop, so the flushed mark
    // is never written.
    EXPECT_EQ(o.cfg(0x488), 0u);  // powered down instead of flushing
    EXPECT_EQ(o.messages().back(), "3/5/14 Application terminated.");
}

namespace {
// Walks the handler through two of its paths: it returns at once while ZuFlRecInitDone is 0, and
// with a flash step marked as running it only leaves the exit flag for that step to find.
int program_host_reset_handler() {
    zualvor_init();
    zualvor_isr_host_reset(); // flight recorder never started: nothing happens
    BOARD_CHECK(ZuFlashGlobalExitFlag == 0);
    ZuFlRecInitDone = 1;
    ZuFlashStateMachineSafe = 1;
    zualvor_isr_host_reset(); // the flash service is busy: only the flag
    BOARD_CHECK(ZuFlashGlobalExitFlag == 1);
    zualvor_slv_boot_finished();
    // The section base 0x27FF0000 plus the offset 0x78 of __cfg_memptr_hostmem_start: the word
    // holds the address of that field, not its content.
    BOARD_CHECK(zualvor_cfg_section->__cfg_memptr_hostmem_info_addr == 0x27FF0078u);
    BOARD_CHECK(zualvor_cfg_section->__cfg_slv_boot_flag == 0u);
    return 0;
}
} // namespace

TEST(BoardInit, HostResetHandlerDefersToABusyFlashService) {
    Outcome o = run_program(program_host_reset_handler);
    ASSERT_EQ(o.error, "");
    EXPECT_EQ(o.status, 0);
}
