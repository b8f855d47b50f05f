// The prototyping unit's simulator profile seen from host processes: the
// board runner starts the profile's probe (minimal start) on a unit with two
// CAN modules and an ADC module; the host reads the boot firmware's
// configuration section and version table through Pollux and the board
// directory at the places the host tools use for board type 9, and boardview
// prints the version tree.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Pollux.h"
#include "boarddir.h"
#include "boardhost.h"
#include "boardprogram.h"
#include "hostview.h"
#include "korvant_test_paths.h"
#include "runnertest.h"

namespace {

constexpr std::uint32_t kCfg = 0x03000000;

using bsim::testing::run_output;
using bsim::testing::wait_for;

class UnitBoard : public bsim::testing::RunnerTest {
protected:
    UnitBoard() : RunnerTest({PROBE_BIN, "unit1", kCfg}) {
        setup_.args = {"--serial", "4711",          "--module", "3:64:1",
                       "--module", "9:64:1:0x0030", "--module", "5:16:1"};
        setup_.boards_env = true;
        setup_.checked = true;
    }
    void SetUp() override {
        RunnerTest::SetUp();
        start({});
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(wait_for([&] { return word(sym("probe_state")) == 1; }));
    }
};

TEST_F(UnitBoard, DescriptionNamesTypeRegionsAndHostMemory) {
    const auto& d = view_.description();
    EXPECT_EQ(d.at("type"), "9");
    EXPECT_EQ(d.at("memory_size"), "0x03800000");
    EXPECT_EQ(d.at("bus_base"), "0x00000000");
    EXPECT_EQ(d.at("hostmem_base"), "0x03400000");
    EXPECT_EQ(d.at("hostmem_size"), "0x00400000");
    EXPECT_EQ(view_.cfg_base(), kCfg);
    EXPECT_EQ(view_.boot_state_symbol(), std::string("__cfg_comm_flag"));
    // Between local RAM (16 MB) and global RAM there is no memory.
    std::uint32_t v;
    EXPECT_TRUE(view_.read32(0x00FFFFFC, &v));
    EXPECT_FALSE(view_.read32(0x01000000, &v));
    EXPECT_FALSE(view_.read32(0x02FFFFFC, &v));
    EXPECT_TRUE(view_.read32(0x037FFFFC, &v));
    EXPECT_FALSE(view_.read32(0x03800000, &v));
}

TEST_F(UnitBoard, HostReadsSectionAndVersionTableThroughPollux) {
    std::int32_t h = 0, board = -1;
    ASSERT_EQ(Pollux_RegisterHostApp(&h, "UnitTest", nullptr), 0);
    ASSERT_EQ(Pollux_FindBoard(h, "unit1", &board), 0);
    std::uint32_t type = 0;
    ASSERT_EQ(Pollux_GetBoardType(h, board, &type), 0);
    EXPECT_EQ(type, 9u);
    // Board type 9's version table: check word at 0x03000044 above 0x10000,
    // header of six words at 0x0300002C.
    std::uint32_t check = 0;
    ASSERT_EQ(Pollux_ReadWord(h, board, 0x03000044, &check), 0);
    EXPECT_GT(check, 0x10000u);
    std::uint32_t header[6] = {};
    ASSERT_EQ(Pollux_ReadBlock(h, board, 0x0300002C, 6, header), 0);
    EXPECT_EQ(header[0], 0x0101000Fu); // table version 1.1
    EXPECT_EQ(header[2], 7u);          // 1001, 4128, 4129, two pairs of 12561 and 12548
    EXPECT_EQ(header[3], 32u);
    EXPECT_EQ(header[4], 0xA56BDCE7u);
    // The first entry (1001) and its module id through the table offset.
    std::uint32_t id = 0;
    ASSERT_EQ(Pollux_ReadWord(h, board, kCfg + header[5], &id), 0);
    EXPECT_EQ(id, 1001u);
    // Host-written words of the section, at their map addresses.
    std::uint32_t io_addr = 0, local = 0, global = 0, clock = 0;
    ASSERT_EQ(Pollux_ReadWord(h, board, sym("__cfg_io_config_addr"), &io_addr), 0);
    ASSERT_EQ(Pollux_ReadWord(h, board, sym("__cfg_local_ram_size"), &local), 0);
    ASSERT_EQ(Pollux_ReadWord(h, board, sym("__cfg_global_ram_size"), &global), 0);
    ASSERT_EQ(Pollux_ReadWord(h, board, sym("__cfg_bus_clock"), &clock), 0);
    EXPECT_EQ(io_addr, sym("__cfg_io_config"));
    EXPECT_EQ(local, 0x01000000u);
    EXPECT_EQ(global, 0x00800000u);
    EXPECT_EQ(clock, 66000000u);
    // The I/O configuration table: classes at 8, interrupt masks at 168/200.
    std::uint16_t io[170] = {};
    ASSERT_EQ(Pollux_ReadBlock16(h, board, io_addr, 170, io), 0);
    EXPECT_EQ(io[4 + 3], 64);
    EXPECT_EQ(io[4 + 9], 64);
    EXPECT_EQ(io[4 + 5], 16);
    EXPECT_EQ(io[4 + 16 + 5], 1);   // type
    EXPECT_EQ(io[84 + 9], 0x30);    // mask 0x0030, lower byte
    EXPECT_EQ(io[84 + 3], 1u << 7); // default line 5 + slot 3: bit 7
    // Host memory is allocated in global RAM's upper half.
    std::uint32_t at = 0;
    ASSERT_EQ(Pollux_AllocBoardMem(h, board, 256, &at), 0);
    EXPECT_GE(at, 0x03400000u);
    EXPECT_LT(at, 0x03800000u);
    EXPECT_EQ(Pollux_FreeBoardMem(h, board, at), 0);
    Pollux_UnregisterHostApp(&h);
}

TEST_F(UnitBoard, VersionTreeListsTheModulesOfTheConfiguration) {
    std::vector<boardhost::Module> modules;
    ASSERT_TRUE(boardhost::read_modules(view_, &modules, &error_)) << error_;
    struct Want {
        std::int32_t id;
        int depth;
        std::uint32_t xtra;
    } want[] = {{1001, 0, 0},  {4128, 0, 0},           {4129, 0, 0}, {12561, 1, 0x16600006},
                {12548, 2, 0}, {12561, 1, 0x17200006}, {12548, 2, 0}};
    ASSERT_EQ(modules.size(), std::size(want));
    for (std::size_t i = 0; i < modules.size(); ++i) {
        EXPECT_EQ(modules[i].id, want[i].id) << i;
        EXPECT_EQ(modules[i].depth, want[i].depth) << i;
        EXPECT_EQ(modules[i].xtra_info, want[i].xtra) << i;
    }
    // 4128 and each 12548 carry a 5-word block; 12548's names its module.
    EXPECT_EQ(modules[1].memory_size, 20u);
    EXPECT_EQ(modules[4].memory_size, 20u);
    EXPECT_EQ(word(kCfg + modules[4].memory_offset + 4), 0x16600006u);
    EXPECT_EQ(word(kCfg + modules[6].memory_offset + 4), 0x17200006u);

    std::string out =
        run_output(std::string(BOARDVIEW_BIN) + " --directory " + dir_ + " unit1 --modules 2>&1");
    for (const char* line :
         {"  1001 Version Control Module 1.1 (status 1)",
          "  4128 ZuCendra Boot Firmware 1.2 (status 1)",
          "  4129 ZuCendra I/O Modules 1.0 (status 1)", "    12561 CAN_Vexa Module 1.0 (status 1)",
          "      12548 Firmware 1.2 (status 1)"})
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
}

TEST_F(UnitBoard, ControllerAnswersAndTheHostInterruptIsLineThree) {
    EXPECT_EQ(word(sym("probe_sysctl_version")), 0x23u);
    view_.set_control_word(bsim::control::HOST_INTERRUPT_REQUESTS, 1);
    EXPECT_TRUE(wait_for([&] { return word(sym("probe_host_interrupts")) == 1; }));
    // The boot-state word of type 9 is the section's first word.
    EXPECT_EQ(boardhost::boot_state_address(view_).value_or(0), kCfg);
    std::uint32_t passes = word(sym("probe_passes"));
    EXPECT_TRUE(wait_for([&] { return word(sym("probe_passes")) > passes; }));
    view_.write32(sym("probe_end_request"), 1);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = 0;
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(UnitBoardOptions, BadOptionsAreNamed) {
    struct Case {
        std::vector<const char*> args;
        const char* message;
    } cases[] = {
        {{"p", "--module", "16:64:1"}, "--module 16:64:1: expected SLOT:CLASS:TYPE[:MASK]"},
        {{"p", "--module", "3:64"}, "--module 3:64: expected SLOT:CLASS:TYPE[:MASK]"},
        {{"p", "--module", "3:64:1", "--module", "3:16:1"}, "--module 3:16:1: slot 3 already"},
        {{"p", "--bootfw-word", "xyz"}, "--bootfw-word xyz: not a 32-bit hexadecimal word"},
        {{"p", "--sysctl-fault", "meltdown"}, "--sysctl-fault meltdown: unknown fault"},
        {{"p", "--sysctl-fault", "low-voltage@soon"}, "--sysctl-fault low-voltage@soon: the time"},
        {{"p", "--ram", "0x1000000"}, "--ram 0x1000000: expected LOCAL:GLOBAL"},
        {{"p", "--ram", "0x1000000:0x1000000"}, "--ram 0x1000000:0x1000000: expected"},
        {{"p", "--ram", "0x3000000:0x800000"}, "--ram 0x3000000:0x800000: expected"},
        {{"p", "--io-board", "3:29"}, "unknown option --io-board"},
    };
    for (const Case& c : cases) {
        boardprogram::Options o;
        std::string error;
        std::vector<char*> argv;
        for (const char* a : c.args)
            argv.push_back(const_cast<char*>(a));
        EXPECT_FALSE(boardprogram::parse_options(static_cast<int>(argv.size()), argv.data(),
                                                 boardprogram::cendra_board(), &o, &error));
        EXPECT_EQ(error.rfind(c.message, 0), 0u) << error;
    }
}

TEST(UnitBoardOptions, OptionsReachTheBootSettings) {
    const char* args[] = {
        "p",     "--module",         "2:80:1:0x8000",  "--bootfw-word", "08ff",
        "--ram", "0x200000:0x40000", "--sysctl-fault", "watchdog@0.5",  "--sysctl-fault",
        "silent"};
    boardprogram::Options o;
    std::string error;
    ASSERT_TRUE(boardprogram::parse_options(static_cast<int>(std::size(args)),
                                            const_cast<char**>(args), boardprogram::cendra_board(),
                                            &o, &error))
        << error;
    const auto& s = o.cendra;
    ASSERT_EQ(s.modules.size(), 1u);
    EXPECT_EQ(s.modules[0].slot, 2u);
    EXPECT_EQ(s.modules[0].module_class, 80);
    EXPECT_EQ(s.modules[0].effective_mask(), 0x8000);
    EXPECT_EQ(s.bootfw_word, 0x08FFu);
    EXPECT_EQ(s.local_ram_size, 0x200000u);
    EXPECT_EQ(s.global_ram_size, 0x40000u);
    EXPECT_EQ(s.power_event_status, 0x40);
    EXPECT_DOUBLE_EQ(s.power_event_at_s, 0.5);
    EXPECT_TRUE(s.sysctl_silent);
    EXPECT_EQ(o.config.identity.name, "unit0");
}

} // namespace

#ifdef CENDRA_PROGRAM_BIN
// The unit's test program from reset under the board runner, read and
// commanded by this process through the memory file: boot states, the
// message buffer through __cfg_msg_offs, the version tree below the library
// root, command records executed, a table with a multiprocessor trigger
// operation refused, and the exit handler serving after the end.
class UnitProgram : public bsim::testing::RunnerTest {
protected:
    UnitProgram() : RunnerTest({CENDRA_PROGRAM_BIN, "unit2", kCfg}) {
        setup_.args = {"--serial", "4712", "--module", "3:64:1", "--wait-for-start"};
        setup_.boards_env = true;
        setup_.checked = true;
    }
    void SetUp() override {
        RunnerTest::SetUp();
        start({});
        if (HasFatalFailure())
            return;
        // A long loop, so the host's commands meet the program's own loop.
        std::uint32_t run_time = sym("testprg_run_time");
        ASSERT_TRUE(view_.write32(run_time, 0x40590000)); // 100.0
        ASSERT_TRUE(view_.write32(run_time + 4, 0));
        view_.set_control_word(bsim::control::START_REQUESTS, 1);
        ASSERT_TRUE(wait_for([&] { return word(sym("testprg_state")) == 1; }));
    }
    // Writes one record into the command queue and publishes it.
    void send(std::int32_t command, std::uint32_t adr, std::uint32_t ofs, std::uint32_t outp,
              std::uint32_t val) {
        std::uint32_t q = word(kCfg + 156); // __cfg_CQP
        ASSERT_NE(q, 0u);
        std::uint32_t write = word(q + 8);
        std::uint32_t rec = q + 12 + 24 * write;
        const std::uint32_t words[6] = {
            static_cast<std::uint32_t>(command), 0, adr, ofs, outp, val};
        for (int i = 0; i < 6; ++i)
            ASSERT_TRUE(view_.write32(rec + 4 * i, words[i]));
        ASSERT_TRUE(view_.write32(q + 8, (write + 1) % 64));
    }
    std::uint32_t ack(std::uint32_t slot) { return word(word(kCfg + 160) + 4 * slot); }
    // Stages a one-operation table in host memory and asks to install it in
    // group 0; returns the acknowledge.
    std::uint32_t install(std::uint32_t op, std::uint32_t words, std::uint32_t slot) {
        std::uint32_t at = 0x03400000 + 0x1000 * slot;
        std::uint32_t n = words + 1 + 16;
        for (std::uint32_t i = 0; i < n; ++i)
            EXPECT_TRUE(view_.write32(at + 4 * i, i == 0 ? op : i == 1 ? words : 0));
        EXPECT_TRUE(view_.write32(word(kCfg + 160) + 4 * slot, 0xFFFFFFFF));
        send(17, at, 4 * n, slot, 0);
        std::uint32_t a = 0xFFFFFFFF;
        EXPECT_TRUE(wait_for([&] { return (a = ack(slot)) != 0xFFFFFFFF; }));
        return a;
    }
};

TEST_F(UnitProgram, StartsThroughItsBootStatesAndShowsItsMessagesAndModules) {
    std::vector<std::uint32_t> states;
    for (auto [addr, value] : view_.write_record())
        if (addr == kCfg)
            states.push_back(value);
    EXPECT_EQ(states, (std::vector<std::uint32_t>{0x0E, 0x0F, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15,
                                                  0x16, 0x80}));
    boardhost::MessageBuffer mb;
    ASSERT_TRUE(wait_for([&] {
        return boardhost::read_messages(view_, &mb, &error_) && mb.messages.size() >= 7;
    })) << error_;
    EXPECT_EQ(mb.length, 16u);
    EXPECT_EQ(mb.messages.front().text, "Message module initialized");
    EXPECT_EQ(mb.messages.front().main_module, 0x83u);
    EXPECT_EQ(mb.messages[6].text, "cendra_test_fwprg started.");
    std::vector<boardhost::Module> modules;
    ASSERT_TRUE(boardhost::read_modules(view_, &modules, &error_)) << error_;
    auto root = std::find_if(modules.begin(), modules.end(),
                             [](const boardhost::Module& m) { return m.id == 4357; });
    ASSERT_NE(root, modules.end());
    EXPECT_EQ(root->name, "TessalCendra");
    EXPECT_EQ(root->depth, 0);
    std::vector<std::int32_t> below;
    for (auto m = root + 1; m != modules.end() && m->depth > root->depth; ++m)
        below.push_back(m->id);
    // 4612: the flight recorder, registered by the initialisation.
    EXPECT_EQ(below,
              (std::vector<std::int32_t>{4369, 4371, 4368, 4384, 4385, 4612, 4373, 4370, 4386}));
    EXPECT_EQ(word(kCfg + 1424), 0x434D4453u); // __cfg_kw_cmd_server_valid
}

TEST_F(UnitProgram, ExecutesCommandsRefusesMultiprocessorTriggersAndServesAfterTheEnd) {
    const std::uint32_t target = 0x03500000; // host memory the program leaves alone
    send(7, target, 0, 0x12345678, 0);       // write a word
    EXPECT_TRUE(wait_for([&] { return word(target) == 0x12345678; }));
    // Downsampling installs; operation 72 (and 73) are refused: s - 0x10000.
    std::uint32_t good = install(17, 4, 3);
    EXPECT_EQ(good & 0xFFFF, 3u);
    EXPECT_EQ(install(72, 4, 4), 4u - 0x10000u);
    EXPECT_EQ(install(73, 6, 5), 5u - 0x10000u);
    // The end: the exit handler flushes and keeps serving the command queue.
    view_.write32(sym("testprg_end_request"), 1);
    ASSERT_TRUE(wait_for([&] { return word(kCfg + 1420) == 1; })); // __cfg_data_cache_flushed
    EXPECT_EQ(word(sym("testprg_state")), 2u);
    send(7, target, 0, 0xCAFE, 0);
    EXPECT_TRUE(wait_for([&] { return word(target) == 0xCAFE; }));
    boardhost::MessageBuffer mb;
    ASSERT_TRUE(boardhost::read_messages(view_, &mb, &error_)) << error_;
    EXPECT_EQ(mb.messages.back().text, "Application terminated.");
}
#endif
