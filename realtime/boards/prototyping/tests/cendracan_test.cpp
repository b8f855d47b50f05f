// cendracan_vexa_fwprg on the simulated unit, in virtual time: a CAN module
// in slot 3 and another in slot 5 (whose version entries must stay as they
// are), the test playing the host's update tool from the poll point.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "can_vexa_flash.h"
#include "cendra/cendra_boot.h"
#include "cendracan_vexa_fwprg.h"
#include "cpu.h"
#include "fwhandshake.h"
#include "korvant_test_paths.h"
#include "mastserv.h"
#include "slvfw_block.h"
#include "unit_fixture.h"
#include "zucendra_cfg.h"

using unittest::Outcome;
using unittest::run_program;
using unittest::RunOptions;

namespace {

// The slot number sits from bit 21 upwards: slot 3 gives 0x16600006 and slot 5 gives 0x16A00006.
constexpr std::uint32_t kA3 = (3u << 21) + 0x16000006u;
constexpr std::uint32_t kA5 = (5u << 21) + 0x16000006u;
// Write-record addresses of this test's own notes.
constexpr std::uint32_t kNoteState = 0xF0000000;
// Both note addresses serve as tags in the write record, which is how host() passes what it saw in
// the child back to run_update().
constexpr std::uint32_t kNotePowerDown = 0xF0000004;
constexpr std::uint32_t kMarker = 0x031F0000; // a host-memory word the host's command writes

// The host, run at every poll point of the child.
std::uint32_t g_dest = kA3;
// The tests set these switches before a run and clear them afterwards.
bool g_send_command = false;
bool g_overtemp = false;
// Nothing resets this, g_after_end or g_command_sent between runs, though each test runs several
// updates. The tests count on every child starting with the initial values given here.
std::uint32_t g_last_state = 0xFFFFFFFF;
unsigned g_after_end = 0;
bool g_command_sent = false;

// Acts by the program's state word: answers state 1 with the destination, may queue one command
// during flashing, and ends the run some time after the program has finished, failed or powered
// down.
void host() {
    const std::uint32_t s = hwm_fw_appl_state->load();
    // Notes changes only, so the record holds the sequence of states and not one entry per poll.
    if (s != g_last_state) {
        bsim::record_write(kNoteState, s);
        g_last_state = s;
    }
    // A g_dest of 0 leaves the program waiting, which is how the missing-destination case is
    // produced. The check for a zero word keeps the address from being written again at later
    // polls.
    if (s == 1 && g_dest != 0 && hwm_fw_dest_addr->load() == 0) {
        hwm_fw_dest_addr = g_dest;
        if (g_overtemp)
            zucendra_cfg_section->__cfg_overtemp_flag = 1u;
    }
    auto* m = bsim::cendra::active_cendra_profile()->can_module(3);
    // More than 100 recorded module writes serve as the sign that the update is under way;
    // g_command_sent limits this to one command per run.
    if (g_send_command && !g_command_sent && m != nullptr && m->record().writes > 100) {
        // A variable write through the command queue while the flash is written.
        auto* q = bsim::board_ptr<ZuCmdQueue>(zucendra_cfg_section->__cfg_CQP);
        const std::int32_t w = q->Write;
        q->Cmd[w].Command = ZuCMD_WRITEADR;
        q->Cmd[w].DestProcId = 0;
        q->Cmd[w].Adr = static_cast<std::int32_t>(kMarker);
        q->Cmd[w].OutpPos = 0x5A5A5A5A;
        // The index moves last, once the record is complete, so a reader that goes by Write won't
        // pick up a half-filled command. It wraps to 0 at the queue's end.
        q->Write = (w + 1) % static_cast<std::int32_t>(ZU_CMD_QUEUE_LENGTH);
        g_command_sent = true;
    }
    if (bsim::mfmsr() & 0x40000u)
        bsim::record_write(kNotePowerDown, 1);
    if (s == FW_STATE_DONE || s == FW_STATE_FAILED || (bsim::mfmsr() & 0x40000u)) {
        // Comparing for equality makes the stop request once, at the 2000th poll after the end.
        if (++g_after_end == 2000) // the program keeps serving; then the test ends it
            bsim::request_stop(bsim::BoardStop::Stopped, 0, "test done");
    }
}

// Null except in the oversized-loader case; before() hands it to the program ahead of reset.
const unsigned char* g_loader = nullptr;

void before() {
    bsim::cendra::set_can_vexa_images({fbtmc167, btmc167});
    can_vexa_loader_block = g_loader;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What one run leaves behind. flash_file first holds the path of the flash file and, once
// run_update() returns, its contents.
struct Update {
    std::string flash_file;
    Outcome out;
    std::vector<std::uint32_t> states;
    bool powered_down = false;
};

// Slots 3 and 5 hold modules of the same type, slot 7 one of type 3, and slot 9 stays empty; the
// failure cases rely on the last two.
RunOptions options_for(std::uint16_t cpu, bsim::cendra::CanVexaFault fault,
                       const std::string& flash) {
    RunOptions o;
    o.settings.modules = {{3, 64, 1, 0}, {5, 64, 1, 0}, {7, 64, 3, 0}};
    o.settings.can_vexa.cpu_type = cpu;
    o.settings.local_ram_size = 0x00400000; // small memory files: runs start fast
    o.settings.global_ram_size = 0x00200000;
    o.settings.can_vexa.fault = fault;
    o.settings.can_vexa.fault_at = 300;
    o.settings.can_flash_files = {{3, flash}};
    // Must stay above the 30 s the program waits for a destination, or that case would end at the
    // limit instead of in the failed state.
    o.clocks.time_limit_s = 60.0;
    o.clocks.poll_step_cycles = 660; // 10 us: the waits stay short in real time
    o.before_reset = before;
    o.poll_hook = host;
    o.stop_at_exit = false; // myexit serves the host; the test ends the run
    return o;
}

// Runs one update in a fresh temporary directory and sorts the noted writes into states and the
// power-down flag. When custom is given, cpu and fault are ignored, so the caller must have put
// them into those options already.
Update run_update(std::uint16_t cpu,
                  bsim::cendra::CanVexaFault fault = bsim::cendra::CanVexaFault::None,
                  std::uint32_t dest = kA3, RunOptions* custom = nullptr) {
    Update u;
    char tmpl[] = "/tmp/cendracan_test_XXXXXX";
    std::string dir = ::mkdtemp(tmpl);
    u.flash_file = dir + "/flash.bin";
    g_dest = dest;
    RunOptions o = custom ? *custom : options_for(cpu, fault, u.flash_file);
    if (custom)
        o.settings.can_flash_files = {{3, u.flash_file}};
    u.out = run_program(cendracan_main, o);
    for (auto [addr, value] : u.out.writes) {
        if (addr == kNoteState)
            u.states.push_back(value);
        if (addr == kNotePowerDown)
            u.powered_down = true;
    }
    // Replaces the path with the contents before the file is deleted.
    u.flash_file = read_file(u.flash_file);
    std::remove((dir + "/flash.bin").c_str());
    ::rmdir(dir.c_str());
    return u;
}

// Matches the end of a message, so callers can leave out the leading part, such as the first
// number in "1/16/401". The size test comes first because the subtraction would wrap for a shorter
// message.
bool has(const std::vector<std::string>& msgs, const std::string& tail) {
    for (const std::string& m : msgs)
        if (m.size() >= tail.size() && m.compare(m.size() - tail.size(), tail.size(), tail) == 0)
            return true;
    return false;
}

std::string dump(const std::vector<std::string>& msgs) {
    std::string s;
    for (const std::string& m : msgs)
        s += "\n  " + m;
    return s;
}

} // namespace

TEST(CendraCanUpdater, UpdatesTheModuleForEachProcessorFamily) {
    const std::string expected = read_file(CENDRACAN_EXPECTED_FLASH);
    ASSERT_EQ(expected.size(), 0x40000u) << CENDRACAN_EXPECTED_FLASH;
    for (std::uint16_t cpu : {std::uint16_t{3104}, std::uint16_t{2690}, std::uint16_t{0x1234}}) {
        SCOPED_TRACE("processor type " + std::to_string(cpu));
        // Switched on for this run alone, and off again before the first assertion that could
        // leave the test.
        g_send_command = true;
        Update u = run_update(cpu);
        g_send_command = false;
        ASSERT_EQ(u.out.error, "");
        EXPECT_EQ(u.out.reason, bsim::BoardStop::Stopped) << u.out.status;
        // Whether a poll catches the program still in state 0 is not part of the check, so one
        // leading 0 is dropped.
        if (!u.states.empty() && u.states.front() == 0)
            u.states.erase(u.states.begin());
        EXPECT_EQ(u.states, (std::vector<std::uint32_t>{1, 2}));
        auto msgs = u.out.messages();
        for (const char* m :
             {"/5/100 CAN_Vexo1_M1: Flash update started.", "/5/101 CAN_Vexo1_M1: Flash erased!",
              "/5/102 CAN_Vexo1_M1: Firmware burned, verify ok.",
              "/5/103 CAN_Vexo1_M1: Burn counter: 8",
              "/5/104 CAN_Vexo1_M1: CAN Vexa Firmware burned.",
              "/5/104 Firmware update application finished."})
            EXPECT_TRUE(has(msgs, m)) << m << dump(msgs);
        // The flash: the image's mapping, the counter (old 7 + 1) at 0x4FFF0.
        std::string want = expected;
        // The file starts at module address 0x10000, so 0x4FFF0 is offset 0x3FFF0. The counter
        // takes four bytes, lowest first: 8, 0, 0, 0.
        want[0x3FFF0] = 8;
        want[0x3FFF1] = want[0x3FFF2] = want[0x3FFF3] = 0;
        ASSERT_EQ(u.flash_file.size(), 0x40000u);
        EXPECT_TRUE(u.flash_file == want) << "the module's flash differs from the image";
        // The firmware entry of slot 3 rewritten, slot 5's as the boot firmware left it.
        const std::uint32_t cfg = 0x03000000;
        // Both start false, so an entry that is missing altogether fails the test as well.
        bool rewritten = false, other_untouched = false;
        for (const unittest::Entry& e : u.out.entries()) {
            if (e.id != 12548)
                continue;
            // Entries of id 12548 are told apart by the module address in the second word of their
            // block; an offset of 0 means there is no block to read.
            const std::uint32_t block = e.mem_offs ? cfg + e.mem_offs : 0;
            if (block != 0 && u.out.word(block + 4) == kA5)
                other_untouched =
                    e.high == 0x0102000Fu && e.control == 0 && u.out.word(block + 8) == 0;
            if (block != 0 && u.out.word(block + 4) == kA3)
                rewritten = e.name == "Firmware" && e.high == 0x0103020Fu && e.status == 1 &&
                            e.control == 4 && u.out.word(block) == 1 &&
                            u.out.word(block + 8) == 8 && u.out.word(block + 12) == 0 &&
                            u.out.word(block + 16) == 0;
        }
        EXPECT_TRUE(rewritten);
        EXPECT_TRUE(other_untouched) << "another module's firmware entry was rewritten";
        // The marker can hold this value only if the program served the command queue while
        // updating.
        EXPECT_EQ(u.out.word(kMarker), 0x5A5A5A5Au) << "the host's command record was not executed";
    }
}

TEST(CendraCanUpdater, EveryFailureEndsInState256WithItsMessage) {
    using bsim::cendra::CanVexaFault;
    // Must outlive the loop, since the case table and g_loader keep a bare pointer into it.
    const std::vector<std::uint8_t> big_loader =
        slvfw::build_block({{0x700, slvfw::pattern(0x100, 1), ""}});
    struct Case {
        const char* what;
        std::uint32_t dest;
        std::uint16_t cpu;
        CanVexaFault fault;
        std::uint32_t fault_at;
        const unsigned char* loader;
        bool overtemp;
        const char* message; // the end of the message text
    };
    // These give 0x16E00006 and 0x17200006, the addresses quoted in the expected messages. A
    // module of the wrong type is reported just like an empty slot.
    const std::uint32_t kA7 = (7u << 21) + 0x16000006u, kA9 = (9u << 21) + 0x16000006u;
    const Case cases[] = {
        {"no destination", 0, 3104, CanVexaFault::None, 0, nullptr, false,
         "/2047/110 Update error: Writing of firmware failed. Missing destination address."},
        {"malformed address", kA3 + 2, 3104, CanVexaFault::None, 0, nullptr, false,
         "/2047/110 Update error: Module not present at address 0x16600008 ."},
        {"type-3 module", kA7, 3104, CanVexaFault::None, 0, nullptr, false,
         "/2047/110 Update error: Module not present at address 0x16E00006 ."},
        {"empty slot", kA9, 3104, CanVexaFault::None, 0, nullptr, false,
         "/2047/110 Update error: Module not present at address 0x17200006 ."},
        {"loader too large", kA3, 3104, CanVexaFault::None, 0, big_loader.data(), false,
         "/5/65535 CAN_Vexo1_M1: CAN flashloader is too large"},
        {"silent loader", kA3, 3104, CanVexaFault::SilentLoader, 0, nullptr, false,
         "/16/106 can_vexa_flashsvc_start(3,..) slave (CAN_Vexo1_M1): Not responding."},
        {"mailbox time-out mid-write", kA3, 3104, CanVexaFault::Stall, 4300, nullptr, false,
         "(3,..) slave (CAN_Vexo1_M1): Not responding."},
        {"erase never ends", kA3, 3104, CanVexaFault::Busy, 0, nullptr, false,
         "/16/106 can_vexa_flash_erase(3,..) slave (CAN_Vexo1_M1): Not responding."},
        {"write never completes", kA3, 0x1234, CanVexaFault::WriteError, 0, nullptr, false,
         "/16/106 can_vexa_flash_write(3,..) slave (CAN_Vexo1_M1): Not responding."},
        {"erase check", kA3, 3104, CanVexaFault::NotBlank, 0, nullptr, false,
         "/5/111 CAN_Vexo1_M1: Erase error at addr. 0x40 of segment 1."},
        {"verify mismatch", kA3, 3104, CanVexaFault::VerifyError, 0, nullptr, false,
         "/5/110 CAN_Vexo1_M1: Verify error at addr. 0x40 of segment 2."},
        {"ST10 bank erase", kA3, 2690, CanVexaFault::St10Bank, 0, nullptr, false,
         "/5/2009 Timeout (CAN_Vexo1_M1): can_vexa_st10_flash_erase_bank."},
        {"over-temperature", kA3, 3104, CanVexaFault::SilentLoader, 0, nullptr, true,
         "/16/106 can_vexa_flashsvc_start(3,..) slave (CAN_Vexo1_M1): Not responding."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        char tmpl[] = "/tmp/cendracan_fail_XXXXXX";
        std::string dir = ::mkdtemp(tmpl);
        // The flash path given here is replaced inside run_update() by one in its own directory.
        RunOptions o = options_for(c.cpu, c.fault, dir + "/flash.bin");
        o.settings.can_vexa.fault_at = c.fault_at;
        // The time-outs in 100 us steps (the 30 s wait for the destination in 1 ms steps).
        o.clocks.poll_step_cycles = c.dest == 0 ? 66000 : 6600;
        g_loader = c.loader;
        g_overtemp = c.overtemp;
        Update u = run_update(c.cpu, c.fault, c.dest, &o);
        // Restored before the assertions, since a failing ASSERT returns at once and would leave
        // these set for later tests.
        g_loader = nullptr;
        g_overtemp = false;
        std::remove((dir + "/flash.bin").c_str());
        ::rmdir(dir.c_str());
        ASSERT_EQ(u.out.error, "");
        // Stopped means host() ended the run after seeing the end state or the power-down.
        EXPECT_EQ(u.out.reason, bsim::BoardStop::Stopped) << "no end within the virtual time limit";
        ASSERT_FALSE(u.states.empty());
        EXPECT_EQ(u.states.back(), FW_STATE_FAILED);
        for (std::uint32_t s : u.states)
            EXPECT_NE(s, FW_STATE_DONE);
        auto msgs = u.out.messages();
        EXPECT_TRUE(has(msgs, c.message)) << c.message << dump(msgs);
        // The over-temperature case shares its fault and message with the silent loader; only the
        // power-down tells them apart.
        EXPECT_EQ(u.powered_down, c.overtemp);
    }
}
