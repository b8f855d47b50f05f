/*
 * Checks how a multiprocessor network is described, reduced and synchronised. A topology is an
 * array with one entry per processor, each listing for its links the processor and link at the
 * other end; the tests build it with none and then join. One group checks it for consistency,
 * another cuts out absent processors using a presence record placed in the configuration section
 * by write_record, and the last synchronises with partners over simulated cables. Failures are
 * recognised by the last error number and the message text.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "alvor/zualvor_cfg.h"
#include "alvor/zualvor_gl.h"
#include "alvor/zualvor_mp.h"
#include "mp_fixture.h"
#include "runtime.h"
#include "zumsg.h"
#include "zuvcm.h"

using mptest::Cable;
using mptest::run_with_cables;

namespace {

// Marks every link of n processors as unconnected. It has to run before join, which fills in just
// the two ends it is given.
void none(mp_topology_type* t, int n) {
    for (int i = 0; i < n; ++i)
        for (auto& x : t[i].target)
            x = {-1, -1};
}

// Enters the connection at both ends, since the topology check wants each end to name the other.
void join(mp_topology_type* t, int a, int la, int b, int lb) {
    t[a].target[la] = {b, lb};
    t[b].target[lb] = {a, la};
}

// Places a presence record in the simulated board's configuration section: one big-endian word per
// processor, nonzero for present, then the fields that describe and validate it. Passing another
// host_valid gives a record that must be rejected.
void write_record(std::uint32_t offs, std::uint32_t size, const std::uint32_t* words,
                  std::uint32_t host_valid = ZUALVOR_MP_OPT_HOST_VALID) {
    cfg_section_type* c = zualvor_cfg_section;
    // Words that would end past the section are not written, but the size field still counts them.
    // With offset 0xFFF8 and three words the last would end at 0x10004, so a test can announce an
    // oversized record without writing outside the section.
    for (std::uint32_t i = 0; i < size && offs + 4 * i + 4 <= ZUALVOR_CFG_SECTION_SIZE; ++i)
        *bsim::board_ptr<bsim::be_u32>(ZUALVOR_CFG_SECTION_ADDR + offs + 4 * i) = words[i];
    // An unusual version value, which can be recognised later in the module entry made from this
    // record.
    c->__cfg_mp_opt_version_high = 0x0102030F;
    c->__cfg_mp_opt_version_low = 0x00040005;
    c->__cfg_mp_opt_offs = offs;
    c->__cfg_mp_opt_size = size;
    c->__cfg_mp_opt_rtp_valid_word = ZUALVOR_MP_OPT_RTP_VALID;
    c->__cfg_mp_opt_host_valid_word = host_valid;
}

} // namespace

TEST(Multiprocessing, NamesOfProcessorsAndLinks) {
    // Besides plain numbers there are special values: -1 for none on either side, 0x7F00 and
    // 0x7F01 for external and optional external processors, 0x7E00 for any link and 127 for a link
    // that is not connected.
    struct {
        std::int32_t cpu, link;
        const char* name;
    } cases[] = {{2, -1, "CPU_2-GL_NONE"},
                 {-1, 3, "CPU_NONE-GL_3"},
                 {0x7F00, 0x7E00, "CPU_EXT-GL_ANY"},
                 {0x7F01, 127, "CPU_EXT_OPT-GL_NOT_CONNECTED"},
                 {31, 0, "CPU_31-GL_0"}};
    for (const auto& c : cases) {
        // The longest name here, CPU_EXT_OPT-GL_NOT_CONNECTED, takes 29 characters with its
        // terminator.
        char b[40];
        EXPECT_STREQ(zualvor_cpu_gl_str(b, c.cpu, c.link), c.name);
    }
}

TEST(Multiprocessing, TopologyCheckReportsTheFirstInconsistency) {
    EXPECT_EQ(0, coretest::run_on_board([] {
                  mptest::board_setup();
                  mp_topology_type t[4];
                  none(t, 4);
                  join(t, 0, 1, 1, 2);
                  BOARD_REQUIRE(mp_topology_check(4, t) == 1);
                  // Now CPU_1-GL_2 points to link 3 of CPU_0, while CPU_0-GL_1 still points to
                  // CPU_1-GL_2. The report names the CPU_0 end, where the mismatch is met first.
                  t[1].target[2] = {0, 3};
                  BOARD_REQUIRE(mp_topology_check(4, t) == 0);
                  BOARD_REQUIRE(msg_last_error_number() == 121);
                  BOARD_REQUIRE(mptest::has_message("inconsistency found at CPU_0-GL_1"));
                  none(t, 4);
                  // An external partner has no entry of its own in the array, so no matching
                  // return entry is demanded.
                  t[2].target[0] = {0x7F00, 0x7E00};
                  BOARD_REQUIRE(mp_topology_check(4, t) == 1);
                  // Processor 5 does not exist in a network of four, so this entry is
                  // inconsistent.
                  t[2].target[0] = {5, 0};
                  BOARD_REQUIRE(mp_topology_check(4, t) == 0);
                  return 0;
              }));
}

TEST(Multiprocessing, AnAbsentOptionalProcessorIsCutOut) {
    EXPECT_EQ(0, coretest::run_on_board([] {
                  mptest::board_setup();
                  // CPU_2 is recorded as absent, and its kind 1 below makes it optional, so it may
                  // be removed without an error.
                  const std::uint32_t present[3] = {1, 1, 0};
                  write_record(0x7F00, 3, present);
                  mp_topology_type t[3];
                  none(t, 3);
                  join(t, 0, 1, 1, 0);
                  join(t, 0, 3, 2, 1);
                  std::uint32_t kinds[3] = {0, 0, 1};
                  zualvor_mp_optional_cpu_reduce(3, t, kinds);
                  // The cut has to reach both ends: CPU_0's link 3 is cleared as well as all links
                  // of CPU_2, or CPU_0 would go on waiting for a partner that is not there.
                  BOARD_REQUIRE(t[0].target[3].cpu_no == -1 && t[0].target[3].gl_no == -1);
                  for (auto& x : t[2].target)
                      BOARD_REQUIRE(x.cpu_no == -1 && x.gl_no == -1);
                  BOARD_REQUIRE(t[0].target[1].cpu_no == 1);
                  // The kind of a removed processor drops to 0, so it no longer counts as
                  // optional.
                  BOARD_REQUIRE(kinds[2] == 0u);
                  vcm_module_descriptor_type* e = vcm_module_find(4615, nullptr);
                  BOARD_REQUIRE(e != nullptr && e->vcm_status == 1);
                  BOARD_REQUIRE(e->vcm_version.high() == 0x0102030Fu);
                  // The valid word is replaced by an answer, which tells the host side that the
                  // record was taken.
                  BOARD_REQUIRE(zualvor_cfg_section->__cfg_mp_opt_host_valid_word ==
                                ZUALVOR_MP_OPT_HOST_ANSWER);
                  return 0;
              }));
}

TEST(Multiprocessing, AnInvalidRecordReducesNothing) {
    struct {
        const char* name;
        // The first case fails on the valid word. The second has a correct one, but its three
        // words starting at 0xFFF8 do not fit into the section.
        std::uint32_t offs, host_valid;
    } cases[] = {{"host valid word", 0x7F00, 0x12345678},
                 {"presence words outside the section", 0xFFF8, ZUALVOR_MP_OPT_HOST_VALID}};
    for (const auto& c : cases) {
        std::uint32_t offs = c.offs, valid = c.host_valid;
        EXPECT_EQ(0, coretest::run_on_board([offs, valid] {
                      mptest::board_setup();
                      // If this record were accepted, CPU_1 would be cut out and the absent CPU_2,
                      // whose kind 2 means required, would end the program. An unchanged topology
                      // therefore shows that it was ignored.
                      const std::uint32_t present[3] = {1, 0, 0};
                      write_record(offs, 3, present, valid);
                      mp_topology_type t[3];
                      none(t, 3);
                      join(t, 0, 1, 1, 0);
                      std::uint32_t kinds[3] = {0, 1, 2};
                      zualvor_mp_optional_cpu_reduce(3, t, kinds);
                      BOARD_REQUIRE(t[0].target[1].cpu_no == 1);
                      BOARD_REQUIRE(kinds[1] == 1u);
                      BOARD_REQUIRE(vcm_module_find(4615, nullptr) == nullptr);
                      return 0;
                  }))
            << c.name;
    }
}

TEST(Multiprocessing, ProcessorsBeyondTheRecordCountAsPresentAndARequiredAbsentOneEnds) {
    EXPECT_EQ(0, coretest::run_on_board([] {
                  mptest::board_setup();
                  // The record covers CPU_0 alone. CPU_1 has no word in it and counts as present,
                  // so it keeps its link and its kind.
                  const std::uint32_t present[1] = {1};
                  write_record(0x7F00, 1, present);
                  mp_topology_type t[2];
                  none(t, 2);
                  join(t, 0, 0, 1, 0);
                  std::uint32_t kinds[2] = {0, 1};
                  zualvor_mp_optional_cpu_reduce(2, t, kinds);
                  BOARD_REQUIRE(t[0].target[0].cpu_no == 1 && kinds[1] == 1u);
                  return 0;
              }));
    EXPECT_EQ(1, coretest::run_on_board([] {
                  mptest::board_setup();
                  const std::uint32_t present[2] = {1, 0};
                  write_record(0x7F00, 2, present);
                  mp_topology_type t[2];
                  none(t, 2);
                  join(t, 0, 0, 1, 0);
                  // Kind 2 makes CPU_1 required. Its absence ends the program with result 1, so
                  // the return below is not reached and the message is checked during exit.
                  std::uint32_t kinds[2] = {0, 2};
                  brt::atexit([] {
                      mptest::expect_at_exit(msg_last_error_number() == 131, "error 131");
                      mptest::expect_at_exit(mptest::has_message("Required CPU_1 is not present"),
                                             "its text");
                  });
                  zualvor_mp_optional_cpu_reduce(2, t, kinds);
                  return 0;
              }));
}

TEST(Multiprocessing, WithoutTheModuleOnlyOptionalPartnersAreAccepted) {
    EXPECT_EQ(0, coretest::run_on_board([] {
                  mptest::board_setup();
                  mp_topology_type t[1];
                  none(t, 1);
                  // Without the link module no partner can be reached. An optional external one
                  // may be missing, so the result is still 1.
                  t[0].target[2] = {0x7F01, 0x7E00};
                  BOARD_REQUIRE(zualvor_mp_gl_synchronize(1, 0, t, 5, 0.1) == 1);
                  // A partner that is not optional turns the same call into error 122.
                  t[0].target[1] = {0x7F00, 0x7E00};
                  BOARD_REQUIRE(zualvor_mp_gl_synchronize(1, 0, t, 5, 0.1) == 0);
                  BOARD_REQUIRE(msg_last_error_number() == 122);
                  // The topology is unchanged; a negative number of attempts makes the missing
                  // partner acceptable.
                  BOARD_REQUIRE(zualvor_mp_gl_synchronize(1, 0, t, -1, 0.1) == 1);
                  return 0;
              }));
}

TEST(Multiprocessing, NoPartnerExpectedIsSynchronisedAtOnce) {
    EXPECT_EQ(0, run_with_cables(
                     [] {
                         mptest::board_setup();
                         // The link module and then its scanner are initialised before
                         // synchronising, as in the other tests that have a cable.
                         zualvor_gl_init();
                         zualvor_gl_scanner_init(4376);
                         mp_topology_type t[1];
                         none(t, 1);
                         // A cable is fitted, but the topology names no partner, so even zero
                         // attempts succeed.
                         BOARD_REQUIRE(zualvor_mp_gl_synchronize(1, 0, t, 0, 0.01) == 1);
                         // Synchronising also publishes the network size and the processor's own
                         // number.
                         BOARD_REQUIRE(tessal_num_cpus == 1u && tessal_cpu_id == 0);
                         BOARD_REQUIRE(zualvor_gl_svc_ptr->pre_bg_scan == 0);
                         return 0;
                     },
                     {Cable{0, {}}}));
}

TEST(Multiprocessing, AMissingPartnerTimesOutOrIsGivenUpQuietly) {
    struct {
        // The sign selects what happens when the attempts run out: 2 ends with result 0 and error
        // 123, while -2 waits just as long but then gives up with result 1 and no error.
        std::int32_t attempts;
        int result;
        int error;
        bool reported; // the missing partner named as timed out
    } cases[] = {{2, 0, 123, true}, {-2, 1, 0, false}};
    for (const auto& c : cases) {
        std::int32_t attempts = c.attempts;
        int result = c.result, error = c.error;
        bool reported = c.reported;
        EXPECT_EQ(
            0,
            run_with_cables(
                [=] {
                    mptest::board_setup();
                    zualvor_gl_init();
                    zualvor_gl_scanner_init(4376);
                    mp_topology_type t[2];
                    none(t, 2);
                    join(t, 0, 1, 1, 0);
                    BOARD_REQUIRE(zualvor_mp_gl_synchronize(2, 0, t, attempts, 0.01) == result);
                    // Error 0 in the quiet case shows that giving up leaves no error behind.
                    BOARD_REQUIRE(msg_last_error_number() == error);
                    // Three attempts ran: two reported as waiting.
                    BOARD_REQUIRE(mptest::has_message(
                        "CPU_0-GL_1 waiting for synchronization with CPU_1-GL_0"));
                    BOARD_REQUIRE(mptest::has_message("CPU_0-GL_1 synchronization with CPU_1-GL_0 "
                                                      "timed out") == reported);
                    return 0;
                },
                {Cable{1, {}}}))
            << attempts;
    }
}

TEST(Multiprocessing, APartnerOnTheWrongLinkIsError124) {
    mptest::Script partner = [](bsim::glink::CableEnd& far, const std::atomic<bool>& stop) {
        // The partner repeats its identity and answers the synchronisation request until it is
        // stopped, so it does not matter which side starts first.
        while (!stop) {
            mptest::identify(far, ZUALVOR_GL_SYNC_REQ_KEYWORD, 7001, 1, 3);
            if (far.read(8, GL_MB_KEYWORD) == ZUALVOR_GL_SYNC_REQ_KEYWORD)
                far.write(8, GL_MB_ACK, ZUALVOR_GL_SYNC_ACK_KEYWORD);
        }
    };
    EXPECT_EQ(0, run_with_cables(
                     [] {
                         mptest::board_setup();
                         zualvor_gl_init();
                         zualvor_gl_scanner_init(4376);
                         mp_topology_type t[2];
                         none(t, 2);
                         // The topology expects CPU_1-GL_2 at the far end, but the partner
                         // introduces itself as link 3 of CPU_1.
                         join(t, 0, 0, 1, 2);
                         BOARD_REQUIRE(zualvor_mp_gl_synchronize(2, 0, t, 100, 0.05) == 0);
                         // The partner does answer, so the failure has to be the wrong-link error
                         // 124 and not the timeout error 123.
                         BOARD_REQUIRE(msg_last_error_number() == 124);
                         BOARD_REQUIRE(mptest::has_message(
                             "CPU_0-GL_0 linked with CPU_1-GL_3 instead of CPU_1-GL_2"));
                         return 0;
                     },
                     {Cable{0, partner}}));
}
