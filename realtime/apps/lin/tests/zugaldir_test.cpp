// The LIN interface board library on the simulated LIN board: the
// initialisation's checks, messages and version-control entries, and the
// PLL parameters of the board's UART clock.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "alvor/zualvor_tmr.h"
#include "cpu.h"
#include "lin_fixture.h"
#include "runtime.h"
#include "zugaldir.h"
#include "zukelb.h"
#include "zuvcm.h"

namespace {
constexpr std::uint32_t kSlot = 4;
const std::uint32_t kAddress = lintest::window(kSlot);

// Shared by run_ending and the child it starts. The file name and the expected lines are set
// before the start and inherited; what the child finds must come back through the file, as its
// memory is its own.
std::string g_found_file;
std::vector<std::string> g_expected;
double g_started = 0;
// Runs in the child as the program exits, where the posted messages can be read. If the file
// cannot be opened nothing is reported, and the parent takes that as lines not found.
void check_at_exit() {
    std::FILE* f = std::fopen(g_found_file.c_str(), "w");
    if (f == nullptr)
        return;
    // Stays true when no lines are expected, so a passing initialisation writes 1 and its time,
    // for example "1 0.012000".
    bool all = true;
    for (const std::string& line : g_expected)
        all = all && lintest::posted(line);
    std::fprintf(f, "%d %f", all ? 1 : 0, lintest::board_seconds() - g_started);
    std::fclose(f);
}

struct Ending {
    int status = -1;
    bool found = false;
    double seconds = 0;
};

// Runs body, which should end the program; reports the exit status, whether
// every expected line was posted and how long the body ran (board seconds).
Ending run_ending(const std::function<void()>& body, bsim::lin::LinSystem system,
                  std::vector<std::string> expected) {
    g_found_file = "/tmp/zugaldir_test_" + std::to_string(::getpid());
    g_expected = std::move(expected);
    // A file left by an earlier case would be read as this one's result if the child ended without
    // reaching check_at_exit.
    std::remove(g_found_file.c_str());
    // The lambda captures nothing, so body is reached through a static pointer. It stays valid
    // because run_on_lin returns only once it has the status.
    static const std::function<void()>* b;
    b = &body;
    Ending e;
    e.status = lintest::run_on_lin(
        [](bsim::lin::LinProfile&) {
            // Registered before body runs, because body is expected not to return. The clock is
            // read after the library's start-up, so that this is not counted.
            brt::atexit(check_at_exit);
            g_started = lintest::board_seconds();
            (*b)();
            return 0;
        },
        std::move(system));
    std::ifstream in(g_found_file);
    int found = 0;
    in >> found >> e.seconds;
    e.found = found == 1;
    std::remove(g_found_file.c_str());
    return e;
}
} // namespace

TEST(Zugaldir, InitialisationChecksTheFirmware) {
    // A status of 1 means that zugaldir_init ended the program itself; 0 means that it returned
    // and the body's own exit was reached. The address in dest goes to zugaldir_init and need not
    // be the board's.
    struct Case {
        const char* name;
        std::uint16_t version;
        bool marker_kept;
        std::uint32_t dest;
        int status;
        std::vector<std::string> lines;
        double min_s, max_s;
    };
    // 0x0900 must pass and 0x0880 must not, so the version limit lies between them. The silent
    // slave must be given up after 1.0 to 1.1 s, while the other cases end within 0.1 s. The
    // register address is reported in full with message 201, not as a missing board.
    const Case cases[] = {
        {"1.2 passes", 0x0900, false, kAddress, 0, {}, 0, 0.1},
        {"1.2.x passes", 0x0909, false, kAddress, 0, {}, 0, 0.1},
        {"1.1 fails",
         0x0880,
         false,
         kAddress,
         1,
         {"5/103: zugaldir_init(0x40): Firmware rev. 1.2 or higher required.",
          "5/103: Refer to <KORVANT_ROOT>\\ZuGaldir\\Firmware\\ZuAlvor_ZuGaldir_FW1_2_x_Prg.txt."},
         0,
         0.1},
        {"silent slave",
         0x0901,
         true,
         kAddress,
         1,
         {"5/102: zugaldir_init(0x40): Board Timeout!"},
         1.0,
         1.1},
        {"no board",
         0x0901,
         false,
         lintest::window(6),
         1,
         {"5/100: zugaldir_init(0x60): Board not found!"},
         0,
         0.1},
        {"register address",
         0x0901,
         false,
         0x11000100,
         1,
         {"5/201: zugaldir_init(): invalid Kelb-bus base address 0x11000100!"},
         0,
         0.1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bsim::lin::LinSystem s = lintest::one_board(kSlot, false);
        s.boards[0].firmware_version = c.version;
        if (c.marker_kept)
            s.boards[0].fault = bsim::lin::LinFault::MarkerKept;
        const std::uint32_t dest = c.dest;
        Ending e = run_ending(
            [dest] {
                zugaldir_init(dest);
                brt::exit(0);
            },
            s, c.lines);
        EXPECT_EQ(e.status, c.status);
        // For the passing cases, which expect no lines, this still shows that the child got as far
        // as check_at_exit.
        EXPECT_TRUE(e.found);
        EXPECT_GE(e.seconds, c.min_s);
        EXPECT_LE(e.seconds, c.max_s);
    }
}

TEST(Zugaldir, InitialisationSetsUpTheBoardOnce) {
    bsim::lin::LinSystem s = lintest::one_board(kSlot, false);
    bsim::lin::LinBoardSettings other;
    other.slot = 6;
    s.boards.push_back(other);
    s.boards[0].burn_count = 17;
    EXPECT_EQ(lintest::run_on_lin(
                  [](bsim::lin::LinProfile& p) {
                      // Set before the call whose notice is checked next. The other bits are kept,
                      // as the same word also records the initialised slots, here bit 4.
                      kelb_peripheral_init |= KELB_NOTICES;
                      zugaldir_init(kAddress);
                      LIN_REQUIRE(lintest::posted("5/0: zugaldir_init(0x40): Board initialized!"));
                      LIN_REQUIRE(kelb_peripheral_init & (1u << kSlot));
                      LIN_REQUIRE(zugaldir_uart_quartz_frequency_get(kAddress) == 15000000);
                      // The slave runs its flash firmware; word 0 is cleared again.
                      bsim::lin::LinBoard& b = *p.board(0);
                      // The expected value is 0x38. Bit 0x08 is the one zugaldir_reset clears,
                      // 0x20 holds the transceiver on reset, and 0x40, which selects booting from
                      // the dual-port memory, must be off, as must the interrupt select in the low
                      // three bits.
                      LIN_REQUIRE((b.control() & 0x7F) == (0x08 | 0x10 | 0x20));
                      LIN_REQUIRE(b.dpm(0) == 0 && b.dpm(1) == 17);
                      // Version control: 12318 with the address, and this
                      // board's firmware block; the other board's stays.
                      vcm_module_descriptor_type* e = vcm_module_find(12318, nullptr);
                      LIN_REQUIRE(e != nullptr && e->vcm_xtra_info == kAddress);
                      LIN_REQUIRE(vcm_module_status_get(e) == 1);
                      LIN_REQUIRE(e->vcm_version.high() == 0x0101000F);
                      // With a null second argument the search finds the first entry of this
                      // number. Given this board's descriptor, it finds the board's own block
                      // 13060 and, for 16414, the next board.
                      vcm_module_descriptor_type* board = vcm_module_find(16414, nullptr);
                      LIN_REQUIRE(board != nullptr && board->vcm_xtra_info == kAddress);
                      auto* block = static_cast<bsim::be_u32*>(
                          vcm_memory_ptr_get(vcm_module_find(13060, board)));
                      // Word 0 is 1 after the initialisation and stays 0 for the board in slot 6,
                      // which is never initialised here. Word 2 is the burn count of 17 set above.
                      LIN_REQUIRE(block[0] == 1 && block[1] == kAddress && block[2] == 17);
                      LIN_REQUIRE(block[3] == 0x0102000Fu && block[4] == 0u);
                      vcm_module_descriptor_type* second = vcm_module_find(16414, board);
                      LIN_REQUIRE(second != nullptr && second->vcm_xtra_info == lintest::window(6));
                      auto* other_block = static_cast<bsim::be_u32*>(
                          vcm_memory_ptr_get(vcm_module_find(13060, second)));
                      LIN_REQUIRE(other_block[0] == 0 && other_block[2] == 0);
                      // A second call leaves the board alone.
                      zugaldir_dpmem_write(kAddress, 5, 0x1234);
                      // The first call left bit 0x08 set and the reset clears it. A repeated
                      // set-up would set it again, so finding it clear proves that the second call
                      // did nothing to the board.
                      zugaldir_reset(kAddress);
                      zugaldir_init(kAddress);
                      LIN_REQUIRE(b.dpm(5) == 0x1234 && (b.control() & 0x08) == 0);
                      return 0;
                  },
                  s),
              0);
}

TEST(Zugaldir, QuartzByPcbVersion) {
    struct Case {
        std::uint32_t pcb, sub, quartz;
    };
    // The pair 1:2 shows that the subversion counts, and 2:1 that subversion 1 alone does not
    // select the 14.31818 MHz quartz.
    const Case cases[] = {{1, 1, 14318180}, {1, 2, 15000000}, {2, 1, 15000000}, {3, 0, 15000000}};
    for (const Case& c : cases) {
        static const Case* current;
        current = &c;
        bsim::lin::LinSystem s = lintest::one_board(kSlot, false);
        s.boards[0].pcb_version = c.pcb;
        s.boards[0].sub_version = c.sub;
        EXPECT_EQ(lintest::run_on_lin(
                      [](bsim::lin::LinProfile&) {
                          LIN_REQUIRE(zugaldir_pcbversion_get(kAddress) == current->pcb);
                          LIN_REQUIRE(zugaldir_subversion_get(kAddress) == current->sub);
                          zugaldir_init(kAddress);
                          LIN_REQUIRE(zugaldir_uart_quartz_frequency_get(kAddress) ==
                                      current->quartz);
                          return 0;
                      },
                      s),
                  0)
            << c.pcb << ":" << c.sub;
    }
}

// There is no zugaldir_init here: the register functions have to work from the address alone.
TEST(Zugaldir, RegistersAndIndirectBusAccess) {
    EXPECT_EQ(lintest::run_on_lin(
                  [](bsim::lin::LinProfile& p) {
                      bsim::lin::LinBoard& b = *p.board(0);
                      LIN_REQUIRE(zugaldir_boardid_get(kAddress) == 0xED03);
                      zugaldir_kelbplusplus_disable(kAddress);
                      LIN_REQUIRE(b.id_word() & 1);
                      zugaldir_kelbplusplus_enable(kAddress);
                      LIN_REQUIRE((b.id_word() & 1) == 0);
                      // 13 is binary 1101 and leaves 101 in the select field. Its bit 0x08 must
                      // not reach the control register, where it is the bit zugaldir_reset clears;
                      // the exact comparisons below would show it.
                      zugaldir_intsel_set(kAddress, 13);
                      LIN_REQUIRE((b.control() & 7) == 5);
                      zugaldir_boot_from_dpmem(kAddress);
                      zugaldir_hold_transceiver_on_reset_enable(kAddress);
                      LIN_REQUIRE(b.control() == (5 | 0x40 | 0x20));
                      zugaldir_boot_from_flash(kAddress);
                      zugaldir_hold_transceiver_on_reset_disable(kAddress);
                      LIN_REQUIRE(b.control() == 5);
                      zugaldir_kelb_bus_write(kAddress, 0x12, 0xCAFE);
                      LIN_REQUIRE(zugaldir_kelb_bus_read(kAddress, 0x12) == 0xCAFE);
                      LIN_REQUIRE(zugaldir_kelb_bus_read(kAddress, 0x13) == 0);
                      zugaldir_mcom_write(kAddress, 0x100, 2, 77);
                      LIN_REQUIRE(b.dpm(0x102) == 77 &&
                                  zugaldir_mcom_read(kAddress, 0x100, 2) == 77);
                      zugaldir_dpmem_interrupt_trigger(kAddress, 9);
                      LIN_REQUIRE(b.dpm(0x7FFF) == 9);
                      return 0;
                  },
                  lintest::one_board(kSlot, false)),
              0);
}

TEST(Zugaldir, PllParameters) {
    struct Case {
        std::uint32_t pcb, sub;
        float desired;
        std::uint16_t result;
    };
    // 0.1 MHz fails as 1.8432 MHz does, with 8 * 0.1 = 0.8 MHz, and 500 MHz lies above the 130 MHz
    // limit checked below.
    const Case cases[] = {
        {2, 1, 7372800.0f, 0},
        {1, 1, 16000000.0f, 0},
        {2, 1, 60.0e6f, 0},
        // 1.8432 MHz: the VCO (8 x the clock) stays below 50 MHz.
        {2, 1, 1843200.0f, 1},
        {2, 1, 100000.0f, 1},
        {2, 1, 500.0e6f, 1},
        {2, 1, 0.0f, 1},
    };
    for (const Case& c : cases) {
        static const Case* current;
        current = &c;
        bsim::lin::LinSystem s = lintest::one_board(kSlot, false);
        s.boards[0].pcb_version = c.pcb;
        s.boards[0].sub_version = c.sub;
        EXPECT_EQ(lintest::run_on_lin(
                      [](bsim::lin::LinProfile&) {
                          const Case& k = *current;
                          zugaldir_init(kAddress);
                          float q =
                              static_cast<float>(zugaldir_uart_quartz_frequency_get(kAddress));
                          float achieved = -1;
                          // Both start values lie above 127, outside the valid range, so a
                          // parameter that was not written shows up.
                          std::uint8_t n = 0xAB, m = 0xCD;
                          std::uint16_t r =
                              zugaldir_pll_calc(kAddress, k.desired, &achieved, &n, &m);
                          LIN_REQUIRE(r == k.result);
                          // Returning here also keeps a desired clock of 0 away from the division
                          // in the last check.
                          if (r == 1) {
                              // Nothing found: the desired clock back, the divider 0xFF.
                              LIN_REQUIRE(achieved == k.desired && m == 0xFF && n == 0xAB);
                              return 0;
                          }
                          LIN_REQUIRE(n >= 3 && n <= 127 && m >= 3 && m <= 127);
                          LIN_REQUIRE(std::fabs(achieved - static_cast<float>(n) * q / m) < 1.0f);
                          LIN_REQUIRE(8.0f * n * q / m > 50.0e6f && achieved < 130.0e6f);
                          // The quartz divided by m must lie between 200 kHz and 5 MHz: at 15 MHz
                          // that allows m from 4 to 74, at 14.31818 MHz from 3 to 71. For 7372800
                          // Hz, n = 29 and m = 59 would do: 15000000 * 29 / 59 is about 7372881
                          // Hz, 81 Hz off.
                          LIN_REQUIRE(m * 200000.0f < q && m * 5000000.0f > q);
                          LIN_REQUIRE(std::fabs(achieved - k.desired) / k.desired < 0.01f);
                          return 0;
                      },
                      s),
                  0)
            << c.desired;
    }
}
