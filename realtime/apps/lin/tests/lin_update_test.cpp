// The LIN slave programmer on the simulated processor board with a LIN
// board: the flash programmer's flags and transfers, the flash against the
// images, and every failure ending in state 256 in bounded time.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "alvor_galdir_fwprg.h"
#include "fwhandshake.h"
#include "lin_fixture.h"

namespace {
using Transfers = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
// Messages give a slot as its number times 16, so slot 4 appears as 0x40 and slot 5 as 0x50 in the
// expected lines.
constexpr std::uint32_t kSlot = 4;

// Matches at position 0 only, since rfind with a start of 0 cannot look further right. The failure
// cases use it to prove that a message is absent.
bool starts_with_posted(const std::string& prefix) {
    for (const std::string& m : lintest::messages()) {
        if (m.rfind(prefix, 0) == 0)
            return true;
    }
    return false;
}

// Called before a LIN_REQUIRE that is about to fail: the macro returns at once and prints only its
// condition, so the messages have to go out first.
void print_messages() {
    for (const std::string& m : lintest::messages())
        std::fprintf(stderr, "  %s\n", m.c_str());
}
} // namespace

// The checks run in the child process, where a gtest assertion would not reach the parent's
// result. LIN_REQUIRE therefore returns 1 from the lambda, 0 means that every check held, and 100
// or more that no final state came in time.
TEST(LinUpdate, FirmwareAndBiosInVerifiedChunks) {
    lintest::Update u;
    u.system = lintest::one_board(kSlot);
    u.dest = lintest::window(kSlot);
    EXPECT_EQ(lintest::run_update(
                  u,
                  [](bsim::lin::LinProfile& p) {
                      bsim::lin::LinBoard& b = *p.board(0);
                      if (lintest::appl_state() != FW_STATE_DONE)
                          print_messages();
                      LIN_REQUIRE(lintest::appl_state() == FW_STATE_DONE);
                      // After 1, 3 and 4 the pair 6, 7 comes once for each of the five transfers
                      // checked next, the empty one included, and 8 closes the sequence. Another
                      // number of chunks would change this list too.
                      LIN_REQUIRE((b.flags() == std::vector<std::uint32_t>{1, 3, 4, 6, 7, 6, 7, 6,
                                                                           7, 6, 7, 6, 7, 8}));
                      // Counts are in words. The firmware's 25539 words go as 24576 + 963, and the
                      // second chunk carries the same base address as the first. The last BIOS
                      // word goes on its own, at 0xF07E0000 + 4 * 32767 = 0xF07FFFFC.
                      LIN_REQUIRE((b.transfers() == Transfers{{0xF0000000, 24576},
                                                              {0xF0000000, 963},
                                                              {0xF07E0000, 277},
                                                              {0xF07E0000, 0},
                                                              {0xF07FFFFC, 1}}));
                      std::vector<std::uint32_t> fw = lintest::image_words("firmware.bin");
                      std::vector<std::uint32_t> bios = lintest::image_words("bios.bin");
                      LIN_REQUIRE(fw.size() == 25539 && bios.size() == 32768);
                      for (std::uint32_t i = 0; i < fw.size(); ++i)
                          LIN_REQUIRE(b.flash_word(0xF0000000 + 4 * i) == fw[i]);
                      // The firmware fills words 0 to 25538, so word 25539 must still read as
                      // erased: the short second chunk may not write past its 963 words.
                      LIN_REQUIRE(b.flash_word(0xF0000000 + 4 * 25539) == 0xFFFFFFFF);
                      for (std::uint32_t i = 0; i < 277; ++i)
                          LIN_REQUIRE(b.flash_word(0xF07E0000 + 4 * i) == bios[i]);
                      // The image has 32768 words, but only the first 277 and the last are
                      // programmed; the gap between them has to stay erased.
                      LIN_REQUIRE(b.flash_word(0xF07E0000 + 4 * 277) == 0xFFFFFFFF);
                      LIN_REQUIRE(b.flash_word(0xF07FFFFC) == bios[32767]);
                      LIN_REQUIRE(PrgNumber == 4);
                      // The slave runs the flash programmer, booted from the dual-port memory.
                      LIN_REQUIRE((b.control() & 0x48) == 0x48);
                      const char* order[] = {
                          "0/0: --- ZuGaldir Slave PPC Flash Programmer ---",
                          "0/0: ZuGaldir Firmware update started at Kelb bus address 0x40.",
                          "0/0: Erase flash...",
                          "0/0: Update firmware...",
                          "0/0: ...done!",
                          "0/0: Firmware was programmed!",
                      };
                      std::vector<std::string> all = lintest::messages();
                      // The index stays on the line just matched and the next search starts there.
                      // Other messages may lie in between, but a line posted only before its
                      // predecessor is not found and fails the check.
                      std::size_t at = 0;
                      for (const char* m : order) {
                          while (at < all.size() && all[at] != m)
                              ++at;
                          LIN_REQUIRE(at < all.size());
                      }
                      return 0;
                  }),
              0);
}

// A BIOS counting a multiple of the chunk: the full chunks, a transfer of
// 0 words, then the last word.
TEST(LinUpdate, BiosOfAMultipleOfTheChunk) {
    lintest::Update u;
    u.system = lintest::one_board(kSlot);
    u.dest = lintest::window(kSlot);
    u.dest_preset = true; // no wait for the host
    std::vector<std::uint32_t> words = lintest::image_words("bios_multiple.bin");
    for (std::uint32_t w : words) {
        // The image is passed as bytes, most significant first: 0x11223344 becomes 11 22 33 44.
        for (int s = 24; s >= 0; s -= 8)
            u.bios.push_back(static_cast<unsigned char>(w >> s));
    }
    // 32768 words of 4 bytes. A missing file has to stop the test here, because an empty vector
    // would select the embedded BIOS instead.
    ASSERT_EQ(u.bios.size(), 131072u);
    EXPECT_EQ(lintest::run_update(
                  u,
                  [](bsim::lin::LinProfile& p) {
                      bsim::lin::LinBoard& b = *p.board(0);
                      LIN_REQUIRE(lintest::appl_state() == FW_STATE_DONE);
                      LIN_REQUIRE((b.transfers() == Transfers{{0xF0000000, 24576},
                                                              {0xF0000000, 963},
                                                              {0xF07E0000, 24576},
                                                              {0xF07E0000, 0},
                                                              {0xF07FFFFC, 1}}));
                      std::vector<std::uint32_t> bios = lintest::image_words("bios_multiple.bin");
                      LIN_REQUIRE(b.flash_word(0xF07E0000 + 4 * 24575) == bios[24575]);
                      // The single full chunk ends at word 24575, so the transfer of 0 words after
                      // it must leave this word erased.
                      LIN_REQUIRE(b.flash_word(0xF07E0000 + 4 * 24576) == 0xFFFFFFFF);
                      LIN_REQUIRE(b.flash_word(0xF07FFFFC) == bios[32767]);
                      return 0;
                  }),
              0);
}

// Every failure ends in state 256 (never 2) with its messages, in bounded
// board time, and the board keeps serving the host.
TEST(LinUpdate, FailuresEndInState256) {
    // One fault and how it must show. The lines are prefixes, so the values after a text such as
    // "Expected: 0x" are left open. Both time limits are inclusive.
    struct Case {
        const char* name;
        const char* fault; // --lin-fault text, or null
        std::uint32_t dest;
        std::vector<std::string> lines; // posted, in this order (prefixes)
        double min_s, max_s;            // board time of the end
        bool board_untouched;
    };
    const std::uint32_t w = lintest::window(kSlot);
    // A lower limit above 0 proves that a wait ran its full length: 30 s for the host's
    // destination, 20 s for the slave. The destination w + 4 lies in the window of slot 4 but is
    // not its start, and must be refused although the board is present.
    const std::vector<Case> cases = {
        {"no destination",
         nullptr,
         0,
         {"0/0: Update error: Writing of firmware failed. Missing destination address."},
         30.0,
         31.0,
         true},
        {"other board id",
         "other-board-id",
         w,
         {"5/100: Update error: Board not present at Kelb bus address 0x40!"},
         0,
         1,
         true},
        {"no board there",
         nullptr,
         lintest::window(5),
         {"5/100: Update error: Board not present at Kelb bus address 0x50!"},
         0,
         1,
         true},
        {"malformed destination",
         nullptr,
         w + 4,
         {"5/100: Update error: Board not present at Kelb bus address 0x40!"},
         0,
         1,
         true},
        {"loader verify",
         "stuck-bit:6010",
         w,
         {"0/0: Load_flash_programmer(): Verify of written data failed! ",
          "0/0: Address: 0x00000010, Expected: 0x"},
         0,
         2,
         false},
        {"firmware verify",
         "stuck-bit:10",
         w,
         {"0/0: Load_firmware(): Verify of written data failed! ",
          "0/0: Address: 0x00000010, Expected: 0x"},
         0,
         3,
         false},
        {"BIOS verify",
         "stuck-bit:10@bios",
         w,
         {"0/0: Load_bios(): Verify of written data failed! ",
          "0/0: Address: 0x00000010, Expected: 0x"},
         0,
         3,
         false},
        {"programmer not starting",
         "no-start",
         w,
         {"0/0: Time out, slave not responding!",
          "0/0: Please view log file for detailed information!", "0/0: Communication Flag : 0",
          "0/0:     Flash programmer doesn't start!", "0/0: Valid Data         :    0",
          "0/0:     No data!"},
         20.0,
         22.0,
         false},
        {"flag stuck",
         "flag-stuck:1",
         w,
         {"0/0: Time out, slave not responding!", "0/0: Communication Flag : 1",
          "0/0:     Flash programmer is started!"},
         20.0,
         22.0,
         false},
        {"erase error",
         "flag-error:FE@1",
         w,
         {"0/0: Update firmware...", "0/0: Time out, slave not responding!",
          "0/0: Communication Flag : fe", "0/0:     Error : During erase!",
          "0/0: Valid Data         :    1", "0/0:     Valid data!",
          "0/0: Transfer Data Size : 6000"},
         20.0,
         23.0,
         false},
        {"over-temperature", "over-temperature@2", w, {"0/0: Update firmware..."}, 0, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The lambda captures nothing and reaches the case through this static pointer. It must be
        // set before run_update, because the child sees the parent's memory as it was when the
        // child started.
        static const Case* current;
        current = &c;
        lintest::Update u;
        u.system = lintest::one_board(kSlot);
        // A null fault leaves the board healthy. The ASSERT keeps a misspelt fault text from
        // running as a case without a fault.
        if (c.fault != nullptr) {
            std::string error;
            ASSERT_TRUE(bsim::lin::parse_lin_fault(c.fault, &u.system.boards[0], &error)) << error;
        }
        u.dest = c.dest;
        EXPECT_EQ(lintest::run_update(
                      u,
                      [](bsim::lin::LinProfile& p) {
                          const Case& k = *current;
                          if (lintest::appl_state() != FW_STATE_FAILED)
                              print_messages();
                          LIN_REQUIRE(lintest::appl_state() == FW_STATE_FAILED);
                          double t = lintest::board_seconds();
                          if (t < k.min_s || t > k.max_s)
                              std::fprintf(stderr, "ended at %f s\n", t);
                          LIN_REQUIRE(t >= k.min_s && t <= k.max_s);
                          std::vector<std::string> all = lintest::messages();
                          std::size_t at = 0;
                          for (const std::string& line : k.lines) {
                              while (at < all.size() && all[at].rfind(line, 0) != 0)
                                  ++at;
                              if (at == all.size()) {
                                  std::fprintf(stderr, "missing \"%s\"\n", line.c_str());
                                  print_messages();
                              }
                              LIN_REQUIRE(at < all.size());
                          }
                          LIN_REQUIRE(!starts_with_posted("0/0: Firmware was programmed!"));
                          // Index 0 is the board in slot 4 even when the destination names slot 5.
                          // Its control register and dual-port word 0x7FF3 must still be 0, so a
                          // refused destination may not lead to writes there.
                          if (k.board_untouched)
                              LIN_REQUIRE(p.board(0)->control() == 0 &&
                                          p.board(0)->dpm(0x7FF3) == 0);
                          return 0;
                      }),
                  0);
    }
}
