/*
 * Tests the optical link library from address arithmetic up to supervised synchronisation. Apart
 * from the arithmetic, the tests run a body on a board in a child process and, where a partner is
 * needed, a script at the far end of the cable; the child's return code brings the verdict back. A
 * body calls board_setup first, then zualvor_gl_init, then zualvor_gl_scanner_init before it
 * scans. The synchronisation tests then set scan type and target in the shared service block and
 * call the background scan in a loop, which carries the handshake forward and later watches the
 * partner.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "alvor/zualvor_cfg.h"
#include "alvor/zualvor_gl.h"
#include "alvor/zualvor_int.h"
#include "alvor/zualvor_ipi.h"
#include "alvor/zualvor_mp.h"
#include "cpu.h"
#include "mp_fixture.h"
#include "zumsg.h"
#include "zuts.h"

using mptest::Cable;
using mptest::run_with_cables;
using mptest::Script;

namespace {

// Sleeps in real time and is meant for the partner threads; board code waits with wait_board,
// which keeps the poll point running.
void pause_ms(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Board time passes: the poll point until t seconds went by.
void wait_board(double seconds) {
    double t0 = ts_time_read();
    while (ts_time_read() - t0 < seconds)
        bsim::poll();
}

// A partner that answers the synchronisation handshake as a board does.
void sync_partner(bsim::glink::CableEnd& far, const std::atomic<bool>& stop, bool alive) {
    bool acked = false;
    std::uint32_t counter = 0;
    while (!stop) {
        if (!acked) {
            mptest::identify(far, ZUALVOR_GL_SYNC_REQ_KEYWORD, 7000, 1, 0);
            if (far.read(8, GL_MB_KEYWORD) == ZUALVOR_GL_SYNC_REQ_KEYWORD) {
                far.write(8, GL_MB_ACK, ZUALVOR_GL_SYNC_ACK_KEYWORD);
                acked = true;
            }
        } else if (far.read(8, GL_MB_KEYWORD) == 0 && far.read(8, GL_MB_ACK) == 0) {
            mptest::identify(far, 0, 0, 0, 0);
            far.write(8, GL_MB_ACK, 0);
        }
        // With alive false this word is never written, so to the board the partner looks
        // synchronised but silent.
        if (alive)
            far.write(8, GL_MB_ALIVE, ++counter);
        pause_ms(1);
    }
}

} // namespace

// The expected values fit 0x14000000 + link * 0x800000 + page * 0x4000. Link 2, page 3 gives
// 0x15000000 + 0xC000 = 0x1500C000; link 0, page 8 starts at 0x14020000, and word 2047 lies 0x1FFC
// above that. Link 7 does not exist and yields the no-link value. The check word makes the
// four-word sum come to all ones.
TEST(OptirellLinks, AddressesOfPagesAndWords) {
    EXPECT_EQ(zualvor_gl_ptr_get(2, 3), 0x1500C000u);
    EXPECT_EQ(zualvor_gl_ptr_get(0, 8) + 4 * 2047, 0x14021FFCu);
    EXPECT_EQ(zualvor_gl_ptr_get(7, 0), ZUALVOR_GL_NO_LINK);
    EXPECT_EQ(zualvor_gl_check_word(5000, 1, 2) + 5000u + 1u + 2u, 0xFFFFFFFFu);
}

TEST(OptirellLinks, PlainPagesReachThePartnerAndSwitchedPagesOnlyAfterTheSwitch) {
    // Set in the partner's thread and read after run_with_cables has joined it, so the script may
    // hold it by reference.
    std::atomic<int> seen{0};
    Script script = [&](bsim::glink::CableEnd& far, const std::atomic<bool>& stop) {
        // Page 8 needs no switch, so this word reaches the board by itself and serves as the sign
        // that the partner is there.
        far.write(8, 2047, 0x12345678);
        while (!stop) {
            // Page 1 changes hands only when the board switches it. The update is taken first and
            // the words are read afterwards.
            if (far.updated(1)) {
                far.take(1);
                // The block arrives whole: both words are there with the switch.
                if (far.read(1, 0) == 11 && far.read(1, 1) == 22)
                    seen = 1;
            }
            pause_ms(1);
        }
    };
    EXPECT_EQ(0, run_with_cables(
                     [] {
                         mptest::board_setup();
                         BOARD_REQUIRE(zualvor_gl_module_present() == 1);
                         while (zualvor_gl_read32(0, 8, 2047) != 0x12345678)
                             bsim::poll();
                         // Only link 0 is cabled, so link 0 sees light and link 1 does not.
                         BOARD_REQUIRE(zualvor_gl_opto_signal_detect(0) == 1);
                         BOARD_REQUIRE(zualvor_gl_opto_signal_detect(1) == 0);
                         // For the plain page 8 the answer is 1 although nobody switched it.
                         BOARD_REQUIRE(zualvor_gl_read_buffer_is_updated(0, 8) == 1);
                         std::uint32_t block[2] = {11, 22};
                         zualvor_gl_block_write(0, 1, 0, 2, block, 1);
                         // The partner looks about once a millisecond; this pause lets it take the
                         // switched page before the board ends.
                         wait_board(0.05);
                         zualvor_gl_write64(0, 9, 4, 2.5);
                         BOARD_REQUIRE(zualvor_gl_read64(0, 9, 4) == 0.0); // own writes go out
                         return 0;
                     },
                     {Cable{0, script}}));
    EXPECT_EQ(seen.load(), 1);
}

// With no cable there is no link module. The scans are called all the same, to show that they
// return without the service set up, and the scanner hands back a null entry.
TEST(OptirellLinks, WithoutCablesThereIsNoModuleAndNothingHappens) {
    EXPECT_EQ(0, coretest::run_on_board([] {
                  mptest::board_setup();
                  BOARD_REQUIRE(zualvor_gl_module_present() == 0);
                  BOARD_REQUIRE(zualvor_gl_init() == 0);
                  BOARD_REQUIRE(zualvor_gl_scanner_init(4376) == nullptr);
                  zualvor_gl_background_scan();
                  zualvor_exit_loop_scan();
                  BOARD_REQUIRE(zualvor_gl_initialized(0) == 0);
                  return 0;
              }));
}

namespace {
// Does nothing, because the test looks only at what installing a handler does to the mask.
void no_ipi() {}
} // namespace

// A set mask bit means the line is closed. Initialising the links must leave the mask as it was,
// and each first handler must open the line of its own link and no other link's line. One idle
// cable is enough for the module to be present, and handlers can then be installed on all four
// links.
TEST(OptirellLinks, LinkInterruptLinesStayMaskedUntilTheirFirstHandler) {
    EXPECT_EQ(0, run_with_cables(
                     [] {
                         mptest::board_setup();
                         std::uint32_t before = zualvor_interrupt_mask;
                         BOARD_REQUIRE(zualvor_gl_init() == 1);
                         BOARD_REQUIRE(zualvor_interrupt_mask == before);
                         BOARD_REQUIRE((zualvor_interrupt_mask & 0x780000u) == 0x780000u);
                         BOARD_REQUIRE((zualvor_interrupt_mask & ZUALVOR_GL_INT_LINES) ==
                                       ZUALVOR_GL_INT_LINES);
                         std::uint32_t open = 0;
                         for (std::uint32_t link = 0; link < 4; ++link) {
                             zualvor_ipi_install_handler(link, 3, no_ipi);
                             open |= 1u << (13 + link - 1);
                             BOARD_REQUIRE((zualvor_interrupt_mask & ZUALVOR_GL_INT_LINES) ==
                                           (ZUALVOR_GL_INT_LINES & ~open));
                         }
                         BOARD_REQUIRE(open == ZUALVOR_GL_INT_LINES);
                         return 0;
                     },
                     {Cable{2, {}}}));
}

// One identification as the partner shows it, with the result zualvor_gl_scan must return for it.
struct ScanCase {
    const char* name;
    std::uint32_t keyword;
    bool valid;
    int expected;
};

// Two things are needed for a hit: a known keyword and a matching check word. The last two rows
// each spoil one of them and keep the other correct.
TEST(OptirellLinks, ScanAcceptsAValidIdentificationOnly) {
    const ScanCase cases[] = {
        {"scan keyword", ZUALVOR_GL_SCAN_KEYWORD, true, 1},
        {"request keyword", ZUALVOR_GL_SYNC_REQ_KEYWORD, true, 1},
        {"keyword 0", 0, true, 0},
        {"bad check word", ZUALVOR_GL_SCAN_KEYWORD, false, 0},
    };
    for (const ScanCase& c : cases) {
        // The script returns after a single round of writes; the words stay in the cable, where
        // the board finds them later.
        Script script = [&](bsim::glink::CableEnd& far, const std::atomic<bool>&) {
            mptest::identify(far, c.keyword, 5000, 1, 2, c.valid);
        };
        int expected = c.expected;
        EXPECT_EQ(0, run_with_cables(
                         [expected] {
                             mptest::board_setup();
                             BOARD_REQUIRE(zualvor_gl_init() == 1);
                             BOARD_REQUIRE(zualvor_gl_scanner_init(4376) != nullptr);
                             wait_board(0.02);
                             // 127 and -1 are the values an entry holds when no partner is found,
                             // so a hit has to overwrite them.
                             gl_scantbl_entry_t e{0, 127, -1, 0};
                             int r = zualvor_gl_scan(3, &e);
                             BOARD_REQUIRE(r == expected);
                             if (r == 1)
                                 BOARD_REQUIRE(e.target_board_snr == 5000 && e.target_cpu_id == 1 &&
                                               e.target_gl_no == 2);
                             // The board's own identification went out with its check word.
                             BOARD_REQUIRE(static_cast<std::uint32_t>(
                                               zualvor_gl_read32(0, 8, GL_MB_KEYWORD)) == 0u);
                             // Link 0 has no cable. The entry starts with other values so that the
                             // reset to 127 and -1 shows, while the 9 in reserved must survive.
                             gl_scantbl_entry_t none{1, 2, 3, 9};
                             BOARD_REQUIRE(zualvor_gl_scan(0, &none) == 0);
                             BOARD_REQUIRE(none.target_gl_no == 127 && none.target_cpu_id == -1 &&
                                           none.reserved == 9);
                             return 0;
                         },
                         {Cable{3, script}}))
            << c.name;
    }
}

// One call of the exit-loop scan must fill the table entry of the cabled link 1 and leave the
// uncabled link 0 at 127.
TEST(OptirellLinks, ExitLoopScanShowsThePartnerInTheScanTable) {
    Script script = [](bsim::glink::CableEnd& far, const std::atomic<bool>&) {
        mptest::identify(far, ZUALVOR_GL_SCAN_KEYWORD, 5000, 1, 2);
    };
    EXPECT_EQ(0,
              run_with_cables(
                  [] {
                      mptest::board_setup();
                      zualvor_gl_init();
                      vcm_module_descriptor_type* e = zualvor_gl_scanner_init(4376);
                      wait_board(0.02);
                      // Read just before the scan, because the check is that a single call moves
                      // the counter by exactly one.
                      std::uint32_t before = zualvor_cfg_section->__cfg_bs_hw_check_counter;
                      zualvor_exit_loop_scan();
                      gl_scantbl_entry_t* t = zualvor_gl_svc_ptr->gl_scantbl_ptr;
                      BOARD_REQUIRE(t[1].target_board_snr == 5000 && t[1].target_cpu_id == 1);
                      BOARD_REQUIRE(t[0].target_gl_no == 127);
                      // A scan identifies the partner but does not synchronise with it: the state
                      // is -1 here, while a synchronised link shows 1.
                      BOARD_REQUIRE(zualvor_gl_svc_ptr->gl_connected[1] == -1);
                      BOARD_REQUIRE(e->vcm_xtra_info == 1u);
                      BOARD_REQUIRE(zualvor_cfg_section->__cfg_bs_hw_check_counter == before + 1);
                      return 0;
                  },
                  {Cable{1, script}}));
}

// The handshake succeeds, but the alive word never moves. The link must stay connected at first
// and then be given up, and both events must leave a message.
TEST(OptirellLinks, SupervisionLosesASilentPartnerAfterTheUnsyncTime) {
    Script script = [](bsim::glink::CableEnd& far, const std::atomic<bool>& stop) {
        sync_partner(far, stop, false);
    };
    EXPECT_EQ(0, run_with_cables(
                     [] {
                         mptest::board_setup();
                         // Switched on in the two tests that look for link messages in the buffer.
                         zualvor_debug = 1;
                         zualvor_gl_init();
                         zualvor_gl_scanner_init(4376);
                         gl_svc_type* s = zualvor_gl_svc_ptr;
                         // Scan type and target are set after the initialisation and before the
                         // first background scan, which acts on them.
                         s->gl_scan_type[2] = GL_SCAN_SYNC;
                         s->gl_bg_sync_target_gl[2] = 0x7E00;
                         double t0 = ts_time_read();
                         // The five-second limit turns a handshake that never completes into a
                         // failed requirement instead of an endless loop.
                         while (s->gl_connected[2] != 1 && ts_time_read() - t0 < 5.0) {
                             zualvor_gl_background_scan();
                             bsim::poll();
                         }
                         BOARD_REQUIRE(s->gl_connected[2] == 1);
                         BOARD_REQUIRE(mptest::has_message("synced with CPU_1-GL_0"));
                         // The partner's alive counter never moves.
                         t0 = ts_time_read();
                         while (s->gl_connected[2] == 1 && ts_time_read() - t0 < 0.09) {
                             zualvor_gl_background_scan();
                             bsim::poll();
                         }
                         BOARD_REQUIRE(s->gl_connected[2] == 1);
                         while (s->gl_connected[2] == 1 && ts_time_read() - t0 < 1.0) {
                             zualvor_gl_background_scan();
                             bsim::poll();
                         }
                         // Any state other than 1 counts as lost; the message below confirms the
                         // reason.
                         BOARD_REQUIRE(s->gl_connected[2] != 1);
                         BOARD_REQUIRE(ts_time_read() - t0 > 0.1);
                         BOARD_REQUIRE(mptest::has_message("CPU_0-GL_2 lost synchronization"));
                         return 0;
                     },
                     {Cable{2, script}}));
}

TEST(OptirellLinks, APartnerShowingLobkIsNeverLostByTheAliveCheck) {
    Script script = [](bsim::glink::CableEnd& far, const std::atomic<bool>& stop) {
        // The marker is written before the handshake begins, so it already stands when the board
        // starts to supervise the link.
        far.write(8, GL_MB_MARKER, ZUALVOR_GL_MARKER_LOBK);
        sync_partner(far, stop, false);
    };
    EXPECT_EQ(0, run_with_cables(
                     [] {
                         mptest::board_setup();
                         zualvor_gl_init();
                         zualvor_gl_scanner_init(4376);
                         gl_svc_type* s = zualvor_gl_svc_ptr;
                         s->gl_scan_type[0] = GL_SCAN_SYNC;
                         s->gl_bg_sync_target_gl[0] = 0x7E00;
                         // A short limit of 0.05 s keeps the test quick: the 0.3 s wait below is
                         // six times as long, so without the marker the silent partner would be
                         // lost well within it.
                         zualvor_gl_bg_unsync_time_set(0.05f);
                         double t0 = ts_time_read();
                         while (s->gl_connected[0] != 1 && ts_time_read() - t0 < 5.0) {
                             zualvor_gl_background_scan();
                             bsim::poll();
                         }
                         BOARD_REQUIRE(s->gl_connected[0] == 1);
                         t0 = ts_time_read();
                         while (ts_time_read() - t0 < 0.3) {
                             zualvor_gl_background_scan();
                             bsim::poll();
                         }
                         BOARD_REQUIRE(s->gl_connected[0] == 1);
                         // The check time still being 0 shows that the connection did not merely
                         // outlast a running timeout.
                         BOARD_REQUIRE(s->bg_opt_chk_time[0] == 0u);
                         return 0;
                     },
                     {Cable{0, script}}));
}

// The partner keeps its alive word moving, so a stalled counter cannot be the cause of the
// refusal; only the link number is wrong.
TEST(OptirellLinks, ASyncTargetRefusesAPartnerOnAnotherLink) {
    Script script = [](bsim::glink::CableEnd& far, const std::atomic<bool>& stop) {
        sync_partner(far, stop, true);
    };
    EXPECT_EQ(
        0,
        run_with_cables(
            [] {
                mptest::board_setup();
                zualvor_debug = 1;
                zualvor_gl_init();
                zualvor_gl_scanner_init(4376);
                gl_svc_type* s = zualvor_gl_svc_ptr;
                s->gl_scan_type[1] = GL_SCAN_SYNC;
                s->gl_bg_sync_target_gl[1] = 3; // the partner uses its link 0
                double t0 = ts_time_read();
                // A refusal shows as the scan type falling back from synchronising to plain
                // scanning, so the loop waits for that change and not for a connection.
                while (s->gl_scan_type[1] != GL_SCAN_SCAN && ts_time_read() - t0 < 5.0) {
                    zualvor_gl_background_scan();
                    bsim::poll();
                }
                BOARD_REQUIRE(s->gl_scan_type[1] == GL_SCAN_SCAN);
                BOARD_REQUIRE(s->gl_connected[1] != 1);
                // The message names the end that was found, CPU 1 link 0, and then the end the
                // target asked for, so it checks how the target value 3 is read as well.
                BOARD_REQUIRE(mptest::has_message(
                    "ignored(bg): CPU_0-GL_1 linked with CPU_1-GL_0 instead of CPU_EXT_OPT-GL_3"));
                return 0;
            },
            {Cable{1, script}}));
}
