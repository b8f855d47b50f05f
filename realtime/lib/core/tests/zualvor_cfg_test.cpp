/*
 * Checks the configuration section from two sides: the offsets in its symbol table, and the
 * contents a booted board finds there. The first test needs no board and compares names with fixed
 * offsets. The second boots one with a single I/O board and walks the version-control entries from
 * parent to child, as a program on the board would.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <map>
#include <string>

#include "alvor/zualvor_cfg.h"
#include "boardmem.h"
#include "core_fixture.h"
#include "symbols.h"
#include "zuvcm.h"

namespace {

// Several names may share an offset, because start and erase marks label the same place as the
// field that follows them: __cfg_erase and __cfg_except_flag are both 580.
TEST(ZualvorCfg, FieldsSitAtTheirWireOffsets) {
    std::size_t n = 0;
    const zualvor_cfg_symbol* s = zualvor_cfg_symbols(&n);
    std::map<std::string, std::uint32_t> by_name;
    for (std::size_t i = 0; i < n; ++i)
        by_name[s[i].name] = s[i].offset;
    struct {
        const char* name;
        std::uint32_t offset;
    } cases[] = {
        {"__cfg_start", 0},
        {"__cfg_bs_boot_state", 0},
        {"__cfg_memptr_program_end", 112},
        {"__cfg_bus_clock", 156},
        {"__cfg_appl_name", 224},
        {"__cfg_erase", 580},
        {"__cfg_except_flag", 580},
        {"__cfg_cpu_temp", 608},
        {"__cfg_CQP", 620},
        {"__cfg_memptr_malloc_ptr", 640},
        {"__cfg_register_dump", 656},
        {"__cfg_msg_offs", 1108},
        {"__cfg_vcm_valid_word", 1128},
        {"__cfg_vcm_first_entry", 1132},
        {"__cfg_hostmem_temp_size", 1184},
        {"__cfg_future_use_erase", 1188},
        {"__cfg_stop_erase", 28672},
        {"__cfg_wd_reset_counter", 28672},
        {"__cfg_memptr_flash_burn_end", 28748},
        {"__cfg_future_use_not_erase", 28752},
        {"__cfg_erase_again", 32768},
    };
    for (const auto& c : cases) {
        // Presence is asserted first because operator[] would add a missing name with offset 0,
        // which would pass for a field that belongs at 0.
        ASSERT_TRUE(by_name.count(c.name)) << c.name;
        EXPECT_EQ(by_name[c.name], c.offset) << c.name;
    }
    // only the LIN-board programmer's build carries the loader version word
    EXPECT_EQ(by_name.count("__cfg_loader_version"), 0u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(zualvor_cfg_section), 0x27FF0000u);
}

TEST(ZualvorCfg, BootFirmwareLeavesTheHostWordsAndTheIoBoardEntries) {
    bsim::alvor::AlvorBootSettings settings;
    bsim::alvor::IoBoardSpec hil;
    // Slot and type come back below: the slot in the board's address and in the scanner's table
    // index, the type as the table's value.
    hil.slot = 2;
    hil.board_type = 5;
    settings.io_boards.push_back(hil);
    EXPECT_EQ(0, coretest::run_on_board(
                     [] {
                         cfg_section_type* c = zualvor_cfg_section;
                         BOARD_REQUIRE(c->__cfg_bus_clock == 66000000u);
                         BOARD_REQUIRE(c->__cfg_cpu_clock == 396000000u);
                         BOARD_REQUIRE(c->__cfg_mem_size == 0x08000000u);
                         BOARD_REQUIRE(c->__cfg_config_version > 0xFFFFu);
                         BOARD_REQUIRE(c->__cfg_memptr_malloc_end == 0x27F00000u);
                         // the search the CAN updater makes: 4096, then 4097, then the board, then
                         // its firmware
                         auto* bfw = vcm_module_find(4096, nullptr);
                         auto* scanner = vcm_module_find(4097, bfw);
                         // Each find takes the entry found before it as parent, so the order of
                         // the searches matters. For slot 2 the extra word is 0x11000000 + 2 *
                         // 0x40 = 0x11000080.
                         auto* board = vcm_module_find(16392, scanner);
                         BOARD_REQUIRE(board != nullptr &&
                                       board->vcm_xtra_info == 0x11000000u + 2 * 0x40);
                         auto* fw = vcm_module_find(13057, board);
                         BOARD_REQUIRE(fw != nullptr && vcm_memory_ptr_get(fw) != nullptr);
                         BOARD_REQUIRE(vcm_version_compare(vcm_module_find(1024, nullptr), 7, 1, 3,
                                                           0, 15, 0, 0) == 2);
                         // The scanner's table has two words per slot, the first being the board
                         // type: word 4 holds 5 for slot 2, and word 6 holds -1 for the empty slot
                         // 3.
                         auto* scan = static_cast<bsim::be_i32*>(vcm_memory_ptr_get(scanner));
                         BOARD_REQUIRE(scan[2 * 2] == 5 && scan[2 * 3] == -1);
                         // boot entries lie where the library's heaps never reach
                         BOARD_REQUIRE(bsim::board_addr(bfw) >= c->__cfg_memptr_malloc_end);
                         return 0;
                     },
                     settings));
}

} // namespace
