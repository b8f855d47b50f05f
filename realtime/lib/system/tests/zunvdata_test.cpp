// Non-volatile data sets over the simulated flash: the stored layout, a
// fresh flash's plan, every error and warning with its text, the section read
// back after a power cycle, the transfer waiting for the flash service, and a
// power cut at each erase and buffered write of a transfer.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include <unistd.h>

#include "alvor/zualvor_cfg.h"
#include "cpu.h"
#include "flash_fixture.h"
#include "flashalvor.h"
#include "runtime.h"
#include "zucrc.h"
#include "zuflash.h"
#include "zuflash_service.h"
#include "zunvdata.h"

using bsim::flash::FlashFault;

namespace {
// The device's peek and poke take offsets from the flash base while the handle and the CRC routine
// work with addresses, so accesses below subtract kBase from section().
constexpr std::uint32_t kBase = FLASHALVOR_BASE;

const unsigned char kGainDefault[6] = {1, 2, 3, 4, 5, 6};
// Each byte here differs from the default at the same place, and the offset pair likewise, so one
// comparison tells old content from new.
const unsigned char kGainNew[6] = {0x60, 0x50, 0x40, 0x30, 0x20, 0x10};
const unsigned char kOffsetDefault[4] = {9, 9, 9, 9};
const unsigned char kOffsetNew[4] = {0xA1, 0xA2, 0xA3, 0xA4};

void start_up() {
    zuflash_handle_get(&zualvor_flash_handle);
    zunvdata_vcm_register();
}

// The address is taken from the flash handle, so start_up() has to run first in the same run. The
// section's first word, its CRC, lies 96 bytes into the block.
std::uint32_t section() {
    return zualvor_flash_handle.nvdata_start_block + 96;
}

std::uint8_t flash_byte(std::uint32_t address) {
    // Flash is peeked by whole words, with the lowest address in the top byte. An address with
    // remainder 2 gives a shift of 24 - 16 = 8, which selects bits 15 to 8.
    std::uint32_t w = flashtest::device().peek((address - kBase) & ~3u);
    return static_cast<std::uint8_t>(w >> (24 - 8 * (address % 4)));
}

// One save cycle: reads both data sets, writes the given values, transfers.
int save(const unsigned char* gain, const unsigned char* offset) {
    unsigned char g[6], o[4];
    // The order is fixed: on a fresh flash the reads plan the data sets and their sizes, the
    // writes fill that plan, and a read after the first write ends the program with error 561.
    zunvdata_init();
    zunvdata_read("gain", g, 6, kGainDefault);
    zunvdata_read("offset", o, 4, kOffsetDefault);
    zunvdata_write("gain", gain, 6);
    zunvdata_write("offset", offset, 4);
    zunvdata_flashtransfer();
    // A failing call ends the program with an error instead of returning, so getting here is the
    // success and 0 can serve as the run's result.
    return 0;
}

// Reads both data sets after a start-up: 0 when both are the stored values
// given, 1 when both are the defaults, 2 for anything else (a mix).
int what_is_stored(const unsigned char* gain, const unsigned char* offset) {
    unsigned char g[6], o[4];
    zunvdata_init();
    int rg = zunvdata_read("gain", g, 6, kGainDefault);
    int ro = zunvdata_read("offset", o, 4, kOffsetDefault);
    // Return code and bytes must both match. A stored set that happens to hold the default bytes
    // reads with code 0, a missing one with code 1, so the bytes alone could not tell them apart.
    if (rg == 0 && ro == 0 && std::memcmp(g, gain, 6) == 0 && std::memcmp(o, offset, 4) == 0)
        return 0;
    if (rg == 1 && ro == 1 && std::memcmp(g, kGainDefault, 6) == 0 &&
        std::memcmp(o, kOffsetDefault, 4) == 0)
        return 1;
    return 2;
}

// The exit of a failing call: 42 when the message was posted.
int g_number = 0;
const char* g_text = "";
void message_at_exit() {
    // _exit() skips the stdio flush, so pending output is written out first.
    std::fflush(nullptr);
    // Leaving from inside the exit handler replaces the program's own exit status: 42 says the
    // expected message was found, 43 that the program ended for another reason.
    _exit(flashtest::message_posted(g_number, g_text) ? 42 : 43);
}

int expect_error(int number, const char* text, const std::function<void()>& body,
                 const bsim::alvor::AlvorBootSettings& s = {}) {
    return flashtest::run_on_flash(
        [&] {
            g_number = number;
            g_text = text;
            start_up();
            // The handler must be in place before body() runs, because the call under test is
            // expected not to come back.
            brt::atexit(message_at_exit);
            body();
            return 0; // the call under test returned
        },
        s);
}

// Rewrites the stored section's CRC after a test changed its bytes.
void fix_crc() {
    // The size is taken from the section itself and the CRC leaves out its own word: the saved
    // section of 60 bytes is summed over 56 bytes from offset 4. A changed field then has to be
    // caught by its own check instead of by a CRC mismatch.
    std::uint32_t size = flashtest::device().peek(section() - kBase + 8);
    std::uint32_t crc = zuflash_crc_generation(section() + 4, size - 4);
    flashtest::device().poke(section() - kBase, crc);
}
} // namespace

TEST(Zunvdata, FreshFlashStoresGainWithItsPaddingAndReadsItBackAfterAPowerCycle) {
    flashtest::TempImage img("nv");
    auto s = flashtest::with_image(img.path());
    // The first run starts on an empty image and leaves the section in it; the second run below
    // opens the same image, which stands for the power cycle.
    EXPECT_EQ(flashtest::run_on_flash(
                  [] {
                      start_up();
                      // The results of zunvdata_init() seen in these tests are 0 for a fresh
                      // section, 1 for a usable stored one and 2 for one that is present but
                      // unusable.
                      BOARD_REQUIRE(zunvdata_init() == 0);
                      unsigned char g[6] = {}, o[4] = {};
                      BOARD_REQUIRE(zunvdata_read("gain", g, 6, kGainDefault) == 1);
                      BOARD_REQUIRE(std::memcmp(g, kGainDefault, 6) == 0);
                      BOARD_REQUIRE(zunvdata_read("offset", o, 4, kOffsetDefault) == 1);
                      // The header takes 24 bytes. Each set has a 10-byte name, a 2-byte size and
                      // its data, rounded up to whole words: gain needs 10 + 2 + 6 = 18 and takes
                      // 20, offset needs 10 + 2 + 4 = 16 and takes 16.
                      BOARD_REQUIRE(zunvdata_handle.new_dataset_size == 24 + 20 + 16);
                      BOARD_REQUIRE(zunvdata_handle.new_index_table_size == 2);
                      zunvdata_write("gain", kGainNew, 6);
                      zunvdata_write("offset", kOffsetNew, 4);
                      zunvdata_flashtransfer();
                      std::uint32_t at = section();
                      auto& d = flashtest::device();
                      BOARD_REQUIRE(d.peek(at - kBase + 4) == at + 24); // datasection_ptr
                      BOARD_REQUIRE(d.peek(at - kBase + 8) == 60);      // dataset_size
                      // The upper half word holds 2, the number of data sets planned above.
                      BOARD_REQUIRE(d.peek(at - kBase + 12) == 0x00020000u);
                      BOARD_REQUIRE(d.peek(at - kBase + 16) == 0x0100000Fu);
                      // The CRC covers everything behind its own word, padding included: 60 - 4 =
                      // 56 bytes.
                      BOARD_REQUIRE(d.peek(at - kBase) == zuflash_crc_generation(at + 4, 56));
                      // Names are stored with blanks up to 10 characters and without a terminating
                      // zero, so the loop stops before the literal's own zero.
                      const char name[] = "gain      ";
                      for (int i = 0; i < 10; ++i)
                          BOARD_REQUIRE(flash_byte(at + 24 + i) == name[i]);
                      // The data size is a big-endian half word right behind the name, at 24 + 10
                      // = 34.
                      BOARD_REQUIRE(flash_byte(at + 34) == 0 && flash_byte(at + 35) == 6);
                      for (int i = 0; i < 6; ++i)
                          BOARD_REQUIRE(flash_byte(at + 36 + i) == kGainNew[i]);
                      // The data ends at 36 + 6 = 42, and two zero bytes fill up the word so that
                      // the next set starts aligned at 44.
                      BOARD_REQUIRE(flash_byte(at + 42) == 0 && flash_byte(at + 43) == 0);
                      BOARD_REQUIRE(flash_byte(at + 44) == 'o'); // the next set, 20 bytes on
                      // Read again in the same run after a re-initialisation.
                      BOARD_REQUIRE(zunvdata_reinit() == 1);
                      BOARD_REQUIRE(zunvdata_read("gain", g, 6, kGainDefault) == 0);
                      BOARD_REQUIRE(std::memcmp(g, kGainNew, 6) == 0);
                      return 0;
                  },
                  s),
              0);
    EXPECT_EQ(flashtest::run_on_flash(
                  [] {
                      start_up();
                      BOARD_REQUIRE(zunvdata_init() == 1);
                      // This initialises a second time before reading, and its result 0 for "both
                      // new values stored" becomes the result of the run.
                      return what_is_stored(kGainNew, kOffsetNew);
                  },
                  s),
              0);
}

TEST(Zunvdata, ErrorsEndTheProgramWithTheirTexts) {
    flashtest::TempImage img("nverr");
    auto s = flashtest::with_image(img.path());
    // This saved image holds gain with 6 bytes and offset with 4; the length and sequence cases
    // below depend on those sizes.
    ASSERT_EQ(flashtest::run_on_flash(
                  [] {
                      start_up();
                      return save(kGainNew, kOffsetNew);
                  },
                  s),
              0);
    unsigned char buf[8];
    unsigned char big[65000] = {};
    struct Case {
        int number;
        const char* text;
        std::function<void()> body;
        bool fresh = false; // on an erased flash instead of the saved image
    } cases[] = {
        {560, "ZuNVData: The module wasn't initialized.",
         [&] { zunvdata_read("gain", buf, 6, kGainDefault); }},
        {559, "ZuNVData: Only 10 characters for dataname length allowed.",
         [&] {
             zunvdata_init();
             // The name has 11 characters, one more than the limit.
             zunvdata_read("gain_factor", buf, 6, kGainDefault);
         }},
        {553, "ZuNVData: Data which should be read and stored data differ in length.",
         [&] {
             zunvdata_init();
             // Eight bytes are asked for while the image holds six.
             zunvdata_read("gain", buf, 8, kGainDefault);
         }},
        {561, "ZuNVData: Invalid sequence of accesses to NVData section.",
         [&] {
             zunvdata_init();
             zunvdata_read("gain", buf, 6, kGainDefault);
             zunvdata_write("gain", kGainNew, 6);
             zunvdata_read("offset", buf, 4, kOffsetDefault);
         }},
        {554, "ZuNVData: Data which should be written and stored data differ in length.",
         [&] {
             zunvdata_init();
             // No read comes first, so the length is compared with the stored set: 8 against 6.
             zunvdata_write("gain", big, 8);
         }},
        {555, "ZuNVData: Data to safe and data which has been read differ in length.",
         [&] {
             zunvdata_init();
             // This name is not in the saved image and is never written afterwards, so the sets
             // read and the sets to save do not match.
             zunvdata_read("extra", buf, 4, kOffsetDefault);
             zunvdata_write("gain", kGainNew, 6);
             zunvdata_flashtransfer();
         }},
        {555, "ZuNVData: Data to safe and data which has been read differ in length.",
         [&] {
             zunvdata_init();
             // This set is neither stored nor read beforehand, so there is no room planned for it.
             zunvdata_write("unplanned", kGainNew, 6);
         }},
        {556, "ZuNVData: Function zunvdata_write() must be called at least one time.",
         [&] {
             zunvdata_init();
             zunvdata_flashtransfer();
         }},
        {557, "ZuNVData: Function zunvdata_flashtransfer() called more than one time.",
         [&] {
             zunvdata_init();
             zunvdata_write("gain", kGainNew, 6);
             zunvdata_flashtransfer();
             zunvdata_flashtransfer();
         }},
        {561, "ZuNVData: Invalid sequence of accesses to NVData section.",
         [&] {
             zunvdata_init();
             // Once the transfer has run, a further write is out of sequence, even for a set that
             // was accepted before.
             zunvdata_write("gain", kGainNew, 6);
             zunvdata_flashtransfer();
             zunvdata_write("gain", kGainNew, 6);
         }},
        {558, "ZuNVData: Required size of non-volatile data exceeds size of NVData section.",
         [&] {
             zunvdata_init();
             // The size field has 16 bits, so one set cannot be large enough and several are
             // needed. Each takes 65000 + 12 = 65012 bytes: four make 260048, still below a block
             // of 0x40000 (262144), and the fifth brings the sum to 325060.
             const char* names[] = {"a", "b", "c", "d", "e"};
             for (const char* n : names)
                 zunvdata_read(n, big, sizeof big, big);
         }},
        {551, "ZuNVData: Flash write access failed (error: 7)",
         [&] {
             zunvdata_init();
             zunvdata_read("gain", buf, 6, kGainDefault);
             zunvdata_write("gain", kGainNew, 6);
             // The section starts 96 bytes into its block, so taking 96 off and dividing by the
             // block size gives the block's number. The flags are set after the write and just
             // before the transfer, so that the transfer is the call that meets the failing flash.
             flashtest::device().set_block_flags((section() - 96 - kBase) / 0x40000, 0x11);
             zunvdata_flashtransfer();
         },
         true},
    };
    for (const Case& c : cases) {
        // Each case starts from the saved image.
        flashtest::TempImage copy("nvcase");
        std::string cmd = "cp " + img.path() + " " + copy.path();
        if (!c.fresh) {
            ASSERT_EQ(std::system(cmd.c_str()), 0);
        }
        EXPECT_EQ(expect_error(c.number, c.text, c.body, flashtest::with_image(copy.path())), 42)
            << c.number << " " << c.text;
    }
}

TEST(Zunvdata, UnusableSectionsGiveWarningsAndDefaults) {
    struct Case {
        int number;
        const char* text;
        std::function<void()> damage; // runs after a save
    } cases[] = {
        {553, "ZuNVData: NVData section has been reserved but no data is stored in flash.",
         [] { zuflash_nvdata_clear(&zualvor_flash_handle); }},
        {550, "ZuNVData: Corrupt NVData section found. Default values are used.",
         [] { flashtest::device().poke(section() - kBase + 40, 0); }},
        {552, "ZuNVData: Unknown NVData section format found. Default values are used.",
         [] {
             // The saved word is 0x0100000F; this case changes its top byte and the next one the
             // byte below. The CRC is made valid again, so the format check is what has to reject
             // the section.
             flashtest::device().poke(section() - kBase + 16, 0x0200000Fu);
             fix_crc();
         }},
        {552, "ZuNVData: Unknown NVData section format found. Default values are used.",
         [] {
             flashtest::device().poke(section() - kBase + 16, 0x0101000Fu);
             fix_crc();
         }},
        // A data set whose size crosses the section's end.
        {550, "ZuNVData: Corrupt NVData section found. Default values are used.",
         [] {
             // Offset 32 holds the last two blanks of the name "gain" and its size. The name stays
             // intact while the size goes from 6 to 0x0F00 = 3840, far beyond the 60 bytes of the
             // section.
             flashtest::device().poke(section() - kBase + 32, 0x20200F00u);
             fix_crc();
         }},
        {550, "ZuNVData: Corrupt NVData section found. Default values are used.",
         [] { flashtest::device().poke(section() - kBase + 8, 0x00100000u); }},
        {550, "ZuNVData: Corrupt NVData section found. Default values are used.",
         [] {
             // The count of data sets becomes 9 while the section holds two, and with a valid CRC
             // only a check of the count against the content can notice it.
             flashtest::device().poke(section() - kBase + 12, 0x00090000u);
             fix_crc();
         }},
    };
    for (const Case& c : cases) {
        flashtest::TempImage img("nvwarn");
        auto s = flashtest::with_image(img.path());
        ASSERT_EQ(flashtest::run_on_flash(
                      [&] {
                          start_up();
                          if (c.number == 553) {
                              zunvdata_init(); // reserved, never transferred
                              return 0;
                          }
                          save(kGainNew, kOffsetNew);
                          c.damage();
                          return 0;
                      },
                      s),
                  0);
        // The damage is judged in a new run, so nothing that the saving run kept in memory can
        // hide it.
        EXPECT_EQ(flashtest::run_on_flash(
                      [&] {
                          start_up();
                          BOARD_REQUIRE(zunvdata_init() == 2);
                          BOARD_REQUIRE(flashtest::message_posted(c.number, c.text));
                          BOARD_REQUIRE(flashtest::message_posted(
                              551, "ZuNVData: To save new NVData values, please clear NVData "
                                   "section first."));
                          // Both sets must fall back together: a set whose own bytes are still
                          // intact may not be taken from a rejected section.
                          BOARD_REQUIRE(what_is_stored(kGainNew, kOffsetNew) == 1);
                          // Nothing of it is overwritten.
                          std::uint32_t before = flashtest::device().peek(section() - kBase + 8);
                          // With an unusable section the write and the transfer return without an
                          // error, and the stored size word shows that the flash stayed as it was.
                          zunvdata_write("gain", kGainNew, 6);
                          zunvdata_flashtransfer();
                          BOARD_REQUIRE(flashtest::device().peek(section() - kBase + 8) == before);
                          return 0;
                      },
                      s),
                  0)
            << c.number << " " << c.text;
    }
}

TEST(Zunvdata, SecondWriteOfANewDataSetReplacesTheFirst) {
    flashtest::TempImage img("nvtwice");
    auto s = flashtest::with_image(img.path());
    EXPECT_EQ(flashtest::run_on_flash(
                  [] {
                      start_up();
                      unsigned char g[6];
                      zunvdata_init();
                      zunvdata_read("gain", g, 6, kGainDefault);
                      // If this first value survived, the later read would still return 0, so the
                      // second run compares the bytes as well.
                      zunvdata_write("gain", kGainDefault, 6);
                      zunvdata_write("gain", kGainNew, 6);
                      zunvdata_flashtransfer();
                      return 0;
                  },
                  s),
              0);
    EXPECT_EQ(flashtest::run_on_flash(
                  [] {
                      start_up();
                      unsigned char g[6];
                      zunvdata_init();
                      BOARD_REQUIRE(zunvdata_read("gain", g, 6, kGainDefault) == 0);
                      BOARD_REQUIRE(std::memcmp(g, kGainNew, 6) == 0);
                      return 0;
                  },
                  s),
              0);
}

TEST(Zunvdata, TransferWaitsUntilTheServiceHasNoEraseRunning) {
    EXPECT_EQ(flashtest::run_on_flash([] {
                  start_up();
                  zuflash_command_init();
                  unsigned char g[6];
                  zunvdata_init();
                  zunvdata_read("gain", g, 6, kGainDefault);
                  zunvdata_write("gain", kGainNew, 6);
                  // A word in the block to be erased is cleared beforehand, so that finding
                  // 0xFFFFFFFF there later proves the erase ran to its end.
                  flashtest::device().poke(40 * 0x40000 + 256, 0);
                  std::int32_t e;
                  zuflash_command_request(3, 3, kBase + 40 * 0x40000, 0, &e);
                  zuflash_background_service(); // the erase runs
                  BOARD_REQUIRE(zuflash_service_flash_busy());
                  // The erase is still running here, so the transfer has to see it through before
                  // it touches the flash itself. Afterwards the service is idle, the command
                  // counts as executed and the new section reads back.
                  zunvdata_flashtransfer();
                  BOARD_REQUIRE(!zuflash_service_flash_busy());
                  BOARD_REQUIRE(zuflash_command_executed(3, e) == 1);
                  BOARD_REQUIRE(flashtest::device().peek(40 * 0x40000 + 256) == 0xFFFFFFFFu);
                  BOARD_REQUIRE(zunvdata_reinit() == 1);
                  BOARD_REQUIRE(zunvdata_read("gain", g, 6, kGainDefault) == 0);
                  BOARD_REQUIRE(std::memcmp(g, kGainNew, 6) == 0);
                  return 0;
              }),
              0);
}

namespace {
void cut_transfer(FlashFault::Kind kind) {
    // Each round starts from a complete old section on a new image and cuts the power one event
    // later than the round before. The number of events is not known beforehand: the loop ends
    // with the first run that finishes because it has fewer than n of them.
    for (std::uint32_t n = 1;; ++n) {
        flashtest::TempImage img("nvcut");
        auto s = flashtest::with_image(img.path());
        // The size is set before the settings are copied, so the saving, the cut and the checking
        // run all see the same flash.
        s.flash_size = 0x00400000;
        ASSERT_EQ(flashtest::run_on_flash(
                      [] {
                          start_up();
                          return save(kGainDefault, kOffsetDefault);
                      },
                      s),
                  0);
        // The fault goes into a copy, because the run that checks the result must start without
        // one.
        auto cut = s;
        cut.flash_fault.kind = kind;
        cut.flash_fault.at = n;
        int r = flashtest::run_on_flash(
            [] {
                start_up();
                return save(kGainNew, kOffsetNew);
            },
            cut);
        if (r == 0)
            return; // every erase or write of the transfer was cut once
        // A result that is neither 0 nor the power cut means the save failed in some other way,
        // and this ends the loop.
        ASSERT_EQ(r, bsim::flash::kPowerCutExit) << n;
        EXPECT_EQ(flashtest::run_on_flash(
                      [] {
                          start_up();
                          // The old values, the new ones, or the defaults, never a mix.
                          int stored_new = what_is_stored(kGainNew, kOffsetNew);
                          if (stored_new != 2)
                              return 0;
                          // The handle is cleared so that the second look initialises as after a
                          // start-up. It returns 0 only if both old values are really stored; a
                          // mix ends as 3.
                          zunvdata_handle = zunvdata_handle_type{};
                          return what_is_stored(kGainDefault, kOffsetDefault) == 0 ? 0 : 3;
                      },
                      s),
                  0)
            << bsim::flash::flash_fault_name(kind) << " at " << n;
    }
}
} // namespace

TEST(Zunvdata, PowerCutAtEachEraseOfATransferLeavesOldNewOrDefaults) {
    cut_transfer(FlashFault::CutErase);
}

TEST(Zunvdata, PowerCutAtEachBufferedWriteOfATransferLeavesOldNewOrDefaults) {
    cut_transfer(FlashFault::CutWrite);
}
