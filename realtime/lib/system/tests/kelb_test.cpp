// Peripheral-bus base table, board lookup and interrupt lines.
#include <gtest/gtest.h>

#include "alvor/zualvor_int.h"
#include "devices/kelbbus.h"
#include "hwaccess.h"
#include "kelbint.h"
#include "system_fixture.h"
#include "zukelb.h"
#include "zuvcm.h"

namespace {

// A board that answers with a fixed identifier word, which is all the lookup by id needs to find
// it.
class FixedIdBoard final : public bsim::kelb::BusBoard {
public:
    explicit FixedIdBoard(std::uint32_t id) : id_(id) {}
    std::uint32_t id_word() override { return id_; }

private:
    std::uint32_t id_;
};

// Fills only the list of scanned I/O boards from pairs of slot and type. No board models are
// added, so the base table can be tested for types that have none.
bsim::hil::HilSystem scanned(std::initializer_list<std::pair<std::uint32_t, std::int32_t>> slots) {
    bsim::hil::HilSystem s;
    for (auto [slot, type] : slots) {
        bsim::alvor::IoBoardSpec spec;
        spec.slot = slot;
        spec.board_type = type;
        s.alvor.io_boards.push_back(spec);
    }
    return s;
}

// Bodies run in a child process, so calls counted in one test do not show up in another.
int handled = 0;
void handler_a() {
    ++handled;
}
// Does nothing; it serves as a second handler whose address differs from that of handler_a.
void handler_b() {}
} // namespace

// A slot has two addresses: 0x11000000 + slot * 0x40 for register boards and 0x08000000 + slot *
// 0x00800000 for memory boards. The type decides which one the table holds.
TEST(KelbBaseTable, RowsPerTypeInSlotOrder) {
    EXPECT_EQ(systest::run_on_hil(
                  [](bsim::hil::HilProfile&) {
                      kelb_build_basetbl();
                      BOARD_REQUIRE(kelb_basetbl[5][0] == 0x11000000);
                      BOARD_REQUIRE(kelb_basetbl[5][1] == 0x11000000 + 2 * 0x40);
                      // After the last board of a type the row holds 0, which marks its end.
                      BOARD_REQUIRE(kelb_basetbl[5][2] == 0);
                      BOARD_REQUIRE(kelb_basetbl[14][0] == 0x11000000 + 3 * 0x40);
                      BOARD_REQUIRE(kelb_basetbl[14][1] == 0x11000000 + 7 * 0x40);
                      // Types 14 and 15 share their boards: both rows list slot 3 (type 14) and
                      // slot 7 (type 15) in slot order.
                      BOARD_REQUIRE(kelb_basetbl[15][0] == kelb_basetbl[14][0]);
                      BOARD_REQUIRE(kelb_basetbl[15][1] == kelb_basetbl[14][1]);
                      BOARD_REQUIRE(kelb_basetbl[29][0] == 0x08000000 + 9 * 0x00800000);
                      // Two different failures: 0x08800000 is the memory address of slot 1, which
                      // is empty and gives -1, while 0x10000000 gives -2.
                      BOARD_REQUIRE(kelb_board_type_get(0x10000000) == -2);
                      BOARD_REQUIRE(kelb_board_type_get(0x08800000) == -1);
                      BOARD_REQUIRE(kelb_board_type_get(0x11000000 + 2 * 0x40) == 5);
                      BOARD_REQUIRE(kelb_board_type_get(0x0C800000) == 29);
                      // The lookup by slot returns the board's own type, 15, although its address
                      // also stands in the row of type 14.
                      BOARD_REQUIRE(kelb_board_type_from_slot_get(7) == 15);
                      return 0;
                  },
                  scanned({{0, 5}, {2, 5}, {3, 14}, {7, 15}, {9, 29}})),
              0);
}

TEST(KelbBaseTable, MissingScannerEndsTheProgram) {
    bsim::hil::HilSystem s;
    EXPECT_EQ(systest::run_on_hil(
                  [](bsim::hil::HilProfile&) {
                      // With its id changed, the scanner's entry is no longer found under 4097, as
                      // if the scanner had never registered.
                      vcm_module_find(4097, nullptr)->vcm_mod_id = 4999; // scanner gone
                      // The expected ending has to be set first, because the build does not
                      // return. If it did, the body would give 0 instead of the 1 expected below.
                      boardcheck::expect_ending(
                          0, "kelb_build_basetbl(): Kelb-bus scanner not initialized.");
                      kelb_build_basetbl();
                      return 0;
                  },
                  s),
              1);
}

TEST(KelbLookup, NthBoardById) {
    EXPECT_EQ(systest::run_on_hil(
                  [](bsim::hil::HilProfile&) {
                      // Static, because the bus is given pointers to the boards and they must
                      // outlive the plug() calls.
                      static FixedIdBoard one(0x21000000), four(0x2F000000), serial(0xF1000000);
                      bsim::kelb::peripheral_bus().plug(1, &one);
                      bsim::kelb::peripheral_bus().plug(4, &four);
                      bsim::kelb::peripheral_bus().plug(6, &serial);
                      // Ids 0x21000000 and 0x2F000000 both match 0x20000000, so the lower digits
                      // do not count. The second match in slot order is slot 4, giving 0x11000100.
                      BOARD_REQUIRE(get_peripheral_addr(0x20000000, 2) == 0x11000000 + 4 * 0x40);
                      // Only two boards match, so asking for the third gives all ones and no
                      // address.
                      BOARD_REQUIRE(get_peripheral_addr(0x20000000, 3) == 0xFFFFFFFFu);
                      BOARD_REQUIRE(get_peripheral_addr(0xF0000000, 1) == 0x11000000 + 6 * 0x40);
                      // This is the HIL board of the system itself. It is found by the same
                      // search, but its memory address 0x09800000 is returned.
                      BOARD_REQUIRE(get_peripheral_addr(0xED000000, 1) ==
                                    0x08000000 + 3 * 0x800000);
                      return 0;
                  },
                  systest::one_board(3)),
              0);
}

TEST(KelbInt, LinesFromOneUpAndTheControllerProgrammed) {
    bsim::hil::HilSystem s = systest::one_board(3);
    // The second board is a copy of the first, moved to slot 5. p.board() counts in this order, so
    // board(0) is in slot 3 and board(1) in slot 5.
    s.boards.push_back(s.boards[0]);
    s.boards[1].slot = 5;
    EXPECT_EQ(systest::run_on_hil(
                  [](bsim::hil::HilProfile& p) {
                      // One board is named by its memory address and the other by its register
                      // address; the install accepts both forms.
                      std::uint32_t b3 = 0x08000000 + 3 * 0x800000, b5 = 0x11000000 + 5 * 0x40;
                      BOARD_REQUIRE(install_kelb_int_vector(b3, 6, handler_a) == 0);
                      // Installing the same handler on the same vector again is allowed and
                      // changes nothing.
                      BOARD_REQUIRE(install_kelb_int_vector(b3, 6, handler_a) == 0);
                      BOARD_REQUIRE(install_kelb_int_vector(b3, 2, handler_a) == 0);
                      BOARD_REQUIRE(install_kelb_int_vector(b5, 0, handler_b) == 0);
                      bsim::kelb::Icu& icu3 = p.board(0)->icu();
                      BOARD_REQUIRE(icu3.vector_base() == 3 * 8 && icu3.cascade() == 1);
                      // A set bit masks an input. Inputs 6 and 2 are open (0x40 + 0x04 = 0x44),
                      // which leaves 0xBB. The cast cuts the widened complement back to 8 bits.
                      BOARD_REQUIRE(icu3.mask() == static_cast<std::uint8_t>(~0x44u));
                      BOARD_REQUIRE((p.board(0)->word(3) & 7) == 1); // line-select field
                      BOARD_REQUIRE(p.board(1)->icu().cascade() == 2);
                      BOARD_REQUIRE(kelbint_vector_get(3 * 8 + 6) == handler_a);
                      BOARD_REQUIRE(deinstall_kelb_int_vector(b3, 6) == 0);
                      // Input 2 is still in use, so the board must keep its line.
                      BOARD_REQUIRE(icu3.cascade() == 1);
                      BOARD_REQUIRE(deinstall_kelb_int_vector(b3, 2) == 0);
                      // With the last handler gone, all eight inputs are masked.
                      BOARD_REQUIRE(icu3.mask() == 0xFF && icu3.level_triggered());
                      // Removing a handler from a vector that has none returns -705 and does not
                      // end the program.
                      BOARD_REQUIRE(deinstall_kelb_int_vector(b3, 2) == -705);
                      return 0;
                  },
                  s),
              0);
}

// Unlike a repeated install of the same handler, a different one on an occupied vector is fatal,
// since the first would silently lose its interrupts.
TEST(KelbInt, AnotherHandlerOnAUsedVectorEndsTheProgram) {
    EXPECT_EQ(systest::run_on_hil(
                  [](bsim::hil::HilProfile&) {
                      std::uint32_t b3 = 0x08000000 + 3 * 0x800000;
                      install_kelb_int_vector(b3, 6, handler_a);
                      boardcheck::expect_ending(
                          -707,
                          "install_kelb_int_vector(): slave interrupt vector already in use!");
                      install_kelb_int_vector(b3, 6, handler_b);
                      return 0;
                  },
                  systest::one_board(3)),
              1);
}

TEST(KelbInt, BadAddressesAndEmptySlotsEndTheProgram) {
    struct Case {
        std::uint32_t board;
        std::int32_t number;
        const char* text;
    };
    // 0x11000010 is no multiple of 0x40 above the base, so it belongs to no slot. 0x11000100 is
    // the address of slot 4, which is valid but empty; the message gives the offset as slot *
    // 0x10, hence 0x40.
    static const Case cases[] = {
        {0x11000010, -703,
         "install_kelb_int_vector(): invalid board base address 0x11000010 specified!"},
        {0x11000000 + 4 * 0x40, -700,
         "install_kelb_int_vector(): no board detected at offset 0x40!"},
    };
    for (const Case& c : cases) {
        // Being static, it can be used in the body without a capture. It must be set before each
        // run.
        static const Case* current;
        current = &c;
        EXPECT_EQ(systest::run_on_hil(
                      [](bsim::hil::HilProfile&) {
                          boardcheck::expect_ending(current->number, current->text);
                          install_kelb_int_vector(current->board, 1, handler_a);
                          return 0;
                      },
                      systest::one_board(3)),
                  1)
            << c.text;
    }
}

TEST(KelbInt, CommonHandlerEndsTheInterruptAndCallsTheHandler) {
    // Reading the processor board's acknowledge register runs the bus's
    // acknowledge cycle: vector 0 here, slot 0, input 0.
    EXPECT_EQ(systest::run_on_hil(
                  [](bsim::hil::HilProfile& p) {
                      // Slot 0 gives vector 0 for input 0, the vector that the acknowledge cycle
                      // delivers here.
                      install_kelb_int_vector(0x08000000, 0, handler_a);
                      p.board(0)->icu().request(0);
                      // Called directly in place of the processor's interrupt. The request has to
                      // be pending by then, or there would be no vector to fetch.
                      c_int04();
                      BOARD_REQUIRE(handled == 1);
                      // An input left in service would block further interrupts from the
                      // controller, so the common handler has to end it.
                      BOARD_REQUIRE(p.board(0)->icu().in_service() == 0);
                      return 0;
                  },
                  systest::one_board(0)),
              0);
}

TEST(KelbInt, EnableAndDisableLeaveTheBusLinesMasked) {
    EXPECT_EQ(systest::run_on_hil(
                  [](bsim::hil::HilProfile& p) {
                      std::uint32_t b3 = 0x08000000 + 3 * 0x800000;
                      // True only if all bus lines are masked; a set bit in this register masks
                      // its line.
                      auto lines_masked = [] {
                          return (bsim::hw_read32(0x10000008) & KELBINT_LINE_MASK) ==
                                 KELBINT_LINE_MASK;
                      };
                      // Opens the lines first, so that finding them masked afterwards is the work
                      // of init_kelb_int(). The same is done again before deinit_kelb_int().
                      zualvor_enable_hardware_int_bm(KELBINT_LINE_MASK);
                      BOARD_REQUIRE(init_kelb_int(b3, 4) == 0);
                      BOARD_REQUIRE(lines_masked());
                      // Input 4 is open on the board itself (~0x10 = 0xEF), although the lines on
                      // the processor board are masked.
                      BOARD_REQUIRE(p.board(0)->icu().mask() == static_cast<std::uint8_t>(~0x10u));
                      zualvor_enable_hardware_int_bm(KELBINT_LINE_MASK);
                      BOARD_REQUIRE(deinit_kelb_int(b3, 4) == 0);
                      BOARD_REQUIRE(lines_masked());
                      BOARD_REQUIRE(deinit_kelb_int(b3, 4) == -705);
                      // Vector 3 * 8 + 4 = 28 goes back to the default handler, not to a null
                      // pointer.
                      BOARD_REQUIRE(kelbint_vector_get(3 * 8 + 4) == dummy_isr);
                      return 0;
                  },
                  systest::one_board(3)),
              0);
}

TEST(KelbBusInfo, PrintsEverySlotWithItsBoard) {
    EXPECT_EQ(systest::run_on_hil(
                  [](bsim::hil::HilProfile&) {
                      // The table must be built first, as the listing takes its boards from it.
                      kelb_build_basetbl();
                      kelb_bus_info();
                      BOARD_REQUIRE(systest::message_posted(0, "Kelb bus Scanner: 1.0"));
                      // For slot 3 the line shows the offset 3 * 0x10, then the register address
                      // 0x110000C0 and the memory address 0x09800000.
                      BOARD_REQUIRE(
                          systest::message_posted(0, "Slot#  3, 0x30 (0x110000C0/ 0x09800000)"));
                      BOARD_REQUIRE(systest::message_posted(
                          0, "    ZuDorv, type 29, addr: 0x09800000, id: 0xED000806"));
                      // An empty slot is listed too, with type -1, address 0 and an id of all
                      // ones.
                      BOARD_REQUIRE(systest::message_posted(
                          0, "    none, type -1, addr: 0x00000000, id: 0xFFFFFFFF"));
                      return 0;
                  },
                  systest::one_board(3)),
              0);
}

TEST(KelbBusInfo, NamesTheLibrarysBoardsByTheirTypes) {
    bsim::hil::HilSystem system = systest::one_board(3);
    system.serial_boards.push_back({}); // type 14, slot 5
    system.ecu_boards.push_back({});    // type 30, slot 7
    bsim::alvor::IoBoardSpec lin;       // type 27, scanned only
    lin.slot = 9;
    lin.board_type = 27;
    lin.board_entry_id = 16399;
    lin.board_entry_name = "ZuGaldir";
    // The entry name has eight letters, but the listing is expected to show "ZuGald", the name
    // that belongs to type 27.
    system.alvor.io_boards.push_back(lin);
    EXPECT_EQ(systest::run_on_hil(
                  [](bsim::hil::HilProfile&) {
                      kelb_peripheral_init |= 0x80000000u; // the build's notices too
                      kelb_build_basetbl();
                      kelb_bus_info();
                      struct {
                          const char* name;
                          int type;
                          std::uint32_t addr;
                      } cases[] = {
                          {"ZuDorv", 29, 0x09800000}, // slot 3
                          {"ZuFenw", 14, 0x11000140}, // slot 5
                          {"ZuEsqu", 30, 0x0B800000}, // slot 7
                          {"ZuGald", 27, 0x0C800000}, // slot 9
                      };
                      for (const auto& c : cases) {
                          char line[80];
                          // The text stops after "id:", so the match does not depend on the
                          // boards' identifier words. The comma behind the name rules out a longer
                          // name.
                          std::snprintf(line, sizeof line,
                                        "    %s, type %2d, addr: 0x%08X, id:", c.name, c.type,
                                        static_cast<unsigned>(c.addr));
                          BOARD_REQUIRE(systest::message_posted(0, line));
                      }
                      // The build's notice (register boards only) names it alike.
                      BOARD_REQUIRE(systest::message_posted(
                          0, "    Kelb-bus board ZuFenw at offset 0x50 (0x11000140)"));
                      return 0;
                  },
                  system),
              0);
}
