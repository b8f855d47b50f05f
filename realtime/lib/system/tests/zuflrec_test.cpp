// The processor board's flight recorder over the simulated flash: its set-up
// checks and their texts, the configuration header and variable table in the
// HEAD block, the clock record first, the variable table's limit, the time
// tag, a starved service giving data-lost records, writes before the start,
// a full stop-mode area, and a power cut during a ring-mode recording (also
// one with the erases ahead starved by a fast producer).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include "alvor/zualvor_cfg.h"
#include "alvor/zualvor_int.h"
#include "cpu.h"
#include "flash_fixture.h"
#include "flashalvor.h"
#include "korvant_test_paths.h"
#include "runtime.h"
#include "structures_fixture.h"
#include "zuflash.h"
#include "zuflash_service.h"
#include "zuflrec.h"
#include "zuts.h"

using bsim::flash::FlashFault;

namespace {
// Board addresses and simulated device offsets differ by this base: the device's peek, poke and
// block calls take offsets, so addresses from the recorder have kBase subtracted first.
constexpr std::uint32_t kBase = FLASHALVOR_BASE;

// Common boot sequence for the runs on the simulated flash. It comes before anything that reads
// zualvor_flash_handle, such as head().
void start_up() {
    zuflash_handle_get(&zualvor_flash_handle);
    ts_init(0, 0.0);
    zuflrec_vcm_register();
}

std::uint32_t head() {
    return zualvor_flash_handle.flight_rec_start_block;
}

// The exit callback takes no arguments, so the expected message number and text reach it through
// these globals.
int g_number = 0;
const char* g_text = "";
// Turns "was the message posted" into an exit status: 42 for yes, 43 for no. _exit skips the stdio
// flush, so output is flushed by hand first.
void message_at_exit() {
    std::fflush(nullptr);
    _exit(flashtest::message_posted(g_number, g_text) ? 42 : 43);
}

// Runs a body that is expected to end the program with an error and gives back the run's exit
// status; callers compare it with 42. Passing settings with an image lets the body start from
// flash contents left by an earlier run.
int expect_error(int number, const char* text, const std::function<void()>& body,
                 const bsim::alvor::AlvorBootSettings& s = {}) {
    return flashtest::run_on_flash(
        [&] {
            g_number = number;
            g_text = text;
            start_up();
            // Registered before the body runs, because the body is not expected to return.
            brt::atexit(message_at_exit);
            body();
            return 0;
        },
        s);
}

// A stop-mode recorder of four blocks with "speed" (index 1) and "torque" (2).
void speed_and_torque() {
    start_up();
    zuflrec_initialize(0, 4);
    std::uint32_t index = 0;
    zuflrec_add_variable("speed", 1, &index);
    zuflrec_add_variable("torque", 2, &index);
}

// Steps the service until nothing is queued or running.
void drain() {
    // The bound keeps a service that never becomes idle from hanging the test; the loop then
    // simply ends. Idle is checked after the step, so at least one step is made.
    for (int i = 0; i < 1000000; ++i) {
        zuflash_background_service();
        bsim::poll();
        if (zuflash_service_idle())
            return;
    }
}
} // namespace

// Each case runs in its own boot, since a set-up error ends the program it occurs in.
TEST(Zuflrec, SetUpErrorsEndTheProgram) {
    struct Case {
        int number;
        const char* text;
        std::function<void()> body;
    } cases[] = {
        {501, "Flight recorder init: illegal mode specified", [] { zuflrec_initialize(2, 8); }},
        {506, "Flight recorder init: illegal number of blocks specified",
         [] { zuflrec_initialize(0, 3); }},
        {503, "Flight recorder add variable: variable already exists with different data type",
         [] {
             std::uint32_t index;
             zuflrec_initialize(0, 4);
             // The first call fixes the type of "speed" as 1; the same name with type 2 must then
             // end the program, whereas the same type would only return the existing index.
             zuflrec_add_variable("speed", 1, &index);
             zuflrec_add_variable("speed", 2, &index);
         }},
        {500, "Flight recorder init: error during flash access (error: 7)",
         [] {
             zuflash_handle_type* h = &zualvor_flash_handle;
             // The HEAD chain is allocated up front, so head() names a block whose flags can be
             // spoiled before the recorder first accesses it.
             zuflash_chain_malloc(h, 10, ZUFLASH_HEAD, 0, 0);
             // Flags are set per block of 0x40000 bytes, so the offset is divided by that size: an
             // offset of 0x80000 would be block 2.
             flashtest::device().set_block_flags((head() - kBase) / 0x40000, 0x11);
             zuflrec_initialize(0, 4);
         }},
        {167, "zuflash_chain_malloc: Flash memory allocation error.",
         [] { zuflrec_initialize(0, 64); }},
    };
    for (const Case& c : cases)
        EXPECT_EQ(expect_error(c.number, c.text, c.body), 42) << c.number;
}

// Three boots share one image: the first writes the header in mode 1, the second asks for mode 0,
// and the third finds a changed header word.
TEST(Zuflrec, StoredHeadersMustMatch) {
    flashtest::TempImage img("flrec");
    auto s = flashtest::with_image(img.path());
    ASSERT_EQ(flashtest::run_on_flash(
                  [] {
                      start_up();
                      zuflrec_initialize(1, 4);
                      zuflrec_initialize(0, 4); // only the first call counts
                      std::uint32_t w[10];
                      flashalvor_block_read32(head() + 0x28000, 10, w);
                      // The header sits 0x28000 into the HEAD block, and its second word points at
                      // the variable table 0x80 bytes behind it.
                      BOARD_REQUIRE(w[0] == 0x486C5263u && w[1] == head() + 0x28080);
                      BOARD_REQUIRE(w[2] == zualvor_flash_handle.flight_rec_start_data[4]);
                      BOARD_REQUIRE(w[5] == 0x00020001u && w[6] == 0 && w[7] == 1);
                      // Word 9 is the one the last boot below changes, at byte offset 9 * 4 = 36.
                      BOARD_REQUIRE(w[8] == 0 && w[9] == 0x00010000u);
                      return 0;
                  },
                  s),
              0);
    // The stored header still says mode 1 from the first boot, so mode 0 is refused although the
    // block count is the same.
    EXPECT_EQ(expect_error(
                  502, "Flight recorder init: it is illegal to mix modes. First clear flash",
                  [] { zuflrec_initialize(0, 4); }, s),
              42);
    EXPECT_EQ(expect_error(
                  505,
                  "Flight recorder init: unknown flight rec. data struct. found. First "
                  "clear flash",
                  [] {
                      // Changed before the set-up reads it: the word that was 0x00010000 becomes
                      // 0x00020000. The mode asked for next matches the stored one, so the mode
                      // check cannot be what fails.
                      flashtest::device().poke(head() - kBase + 0x28000 + 36, 0x00020000u);
                      zuflrec_initialize(1, 4);
                  },
                  s),
              42);
}

TEST(Zuflrec, VariableTableHoldsTwoHundredFiftyAndSurvivesAPowerCycle) {
    flashtest::TempImage img("flvars");
    auto s = flashtest::with_image(img.path());
    ASSERT_EQ(flashtest::run_on_flash(
                  [] {
                      start_up();
                      zuflrec_initialize(0, 4);
                      // Starts at a value the first call must not give, so an index left unwritten
                      // would be noticed.
                      std::uint32_t index = 99;
                      for (std::uint32_t k = 1; k <= 250; ++k) {
                          std::string name = "v" + std::to_string(k);
                          // A new name returns 0, and indices are handed out in order from 1.
                          BOARD_REQUIRE(zuflrec_add_variable(name.c_str(), 3, &index) == 0);
                          BOARD_REQUIRE(index == k);
                      }
                      // With 250 entries in use a new name returns 3 and sets the index to 0.
                      BOARD_REQUIRE(zuflrec_add_variable("v251", 3, &index) == 3 && index == 0);
                      // A known name is still found in a full table: it returns 4 with the index
                      // it already has.
                      BOARD_REQUIRE(zuflrec_add_variable("v7", 3, &index) == 4 && index == 7);
                      // The counter advances by two per variable and stands one pair ahead, so 250
                      // variables give 502.
                      BOARD_REQUIRE(zuflrec_area.NumOfVariables == 2 * 251);
                      // Entry 7: used, index and type, the name.
                      std::uint32_t w[3];
                      // Entries are 128 bytes and numbered from 1, so entry 7 starts 6 * 128 = 768
                      // bytes into the table.
                      flashalvor_block_read32(head() + 0x28080 + 6 * 128, 3, w);
                      // A first word of 0 marks the entry as used. The second holds the type 3,
                      // the index 7 and the first two characters, together 0x03077637.
                      BOARD_REQUIRE(w[0] == 0 && w[1] == (0x0307u << 16 | 'v' << 8 | '7'));
                      return 0;
                  },
                  s),
              0);
    // The second boot adds nothing itself, so both the index of "v42" and the full table must come
    // from the flash.
    EXPECT_EQ(flashtest::run_on_flash(
                  [] {
                      start_up();
                      zuflrec_initialize(0, 4);
                      std::uint32_t index = 0;
                      std::string cut(130, 'x');
                      BOARD_REQUIRE(zuflrec_add_variable("v42", 3, &index) == 4 && index == 42);
                      BOARD_REQUIRE(zuflrec_add_variable(cut.c_str(), 3, &index) == 3);
                      return 0;
                  },
                  s),
              0);
}

// The first six bytes of a 128-byte entry hold the used word, type and index, which leaves 122:
// room for 121 characters and one byte more. The lookup has to cut a name the same way, or a long
// name would be added anew each time.
TEST(Zuflrec, LongNamesAreCutTo121Characters) {
    EXPECT_EQ(flashtest::run_on_flash([] {
                  start_up();
                  zuflrec_initialize(0, 4);
                  std::uint32_t a = 0, b = 0;
                  std::string name(130, 'n');
                  BOARD_REQUIRE(zuflrec_add_variable(name.c_str(), 1, &a) == 0);
                  name[125] = 'z'; // beyond the cut: the same variable
                  BOARD_REQUIRE(zuflrec_add_variable(name.c_str(), 1, &b) == 4 && b == a);
                  return 0;
              }),
              0);
}

TEST(Zuflrec, ClockRecordComesFirstThenTaggedSamples) {
    EXPECT_EQ(flashtest::run_on_flash([] {
                  speed_and_torque();
                  // A refused write leaves no trace: the first sample in the buffer checked below
                  // is 42, not 5.
                  BOARD_REQUIRE(zuflrec_write_int32(1, 5) == 9); // not started: refused
                  zuflrec_start();
                  BOARD_REQUIRE(ZuFlRecInitDone == 1);
                  BOARD_REQUIRE(zuflrec_write_int32(1, 42) == 0);
                  BOARD_REQUIRE(zuflrec_write_float32(2, 1.5) == 0);
                  // Valid indices are 1 to 250. Both neighbours return 9 and store nothing, which
                  // the final word count confirms.
                  BOARD_REQUIRE(zuflrec_write_int32(0, 1) == 9);
                  BOARD_REQUIRE(zuflrec_write_int32(251, 1) == 9);
                  const std::uint32_t* b = zuflrec_area.TempBuffer;
                  // A record is two words: the value, then a tag with an 8-bit identifier on top
                  // and 24 bits of time below. The clock record uses identifier 0xFB.
                  BOARD_REQUIRE(b[0] == 0 && b[1] == 0xFB000000u);
                  BOARD_REQUIRE(b[2] == 42 && (b[3] >> 24) == 1);
                  // The value 1.5 is stored as the bits of a single-precision float, 0x3FC00000.
                  BOARD_REQUIRE(b[4] == 0x3FC00000u && (b[5] >> 24) == 2);
                  BOARD_REQUIRE((b[5] & 0xFFFFFFu) >= (b[3] & 0xFFFFFFu));
                  // The counter is in words: a clock record and two samples make 3 * 2 = 6.
                  BOARD_REQUIRE(zuflrec_area.TempBufferCounter == 6);
                  return 0;
              }),
              0);
}

// An interrupt that arrives while a sample is being written waits for the
// end of the step under way (here the time read and the clock record) and
// records its own sample between the writer's steps.
std::uint32_t g_words_seen = 0;
TEST(Zuflrec, AnInterruptRecordsBetweenTheStepsOfAWrite) {
    EXPECT_EQ(flashtest::run_on_flash([] {
                  speed_and_torque();
                  zuflrec_start();
                  structtest::install_line_handler(12, [] {
                      // Taken before the handler's own write, so it shows how far the interrupted
                      // write had come.
                      g_words_seen = zuflrec_area.TempBufferCounter;
                      zuflrec_write_int32(2, 99);
                  });
                  structtest::raise_line(12); // taken where the write first unmasks
                  BOARD_REQUIRE(zuflrec_write_int32(1, 42) == 0);
                  // The write's masking must not outlast the call.
                  BOARD_REQUIRE(zualvor_get_interrupt_status() != 0);
                  BOARD_REQUIRE(g_words_seen == 2); // after the clock record
                  const std::uint32_t* b = zuflrec_area.TempBuffer;
                  BOARD_REQUIRE(b[0] == 0 && b[1] == 0xFB000000u);
                  // The handler's 99 lies ahead of the 42 whose write began earlier, and both
                  // records are whole: neither write tore or replaced the other's two words.
                  BOARD_REQUIRE(b[2] == 99 && (b[3] >> 24) == 2);
                  BOARD_REQUIRE(b[4] == 42 && (b[5] >> 24) == 1);
                  BOARD_REQUIRE(zuflrec_area.TempBufferCounter == 6);
                  return 0;
              }),
              0);
}

TEST(Zuflrec, TimeTagIsTheMicroTimeShiftedBySeven) {
    ts_timestamp_type t{0, 0x00012345};
    // 0x00012345 shifted right by seven is 0x246; the variable's index 7 goes above it in the top
    // eight bits.
    EXPECT_EQ(7u << 24 | zuflrec_time_tag(t), 0x07000246u);
    t.mit = 0xFFFFFFFF;
    // All ones shifted by seven still leaves 25 bits, and the tag keeps 24. The top bit of the
    // micro time is therefore lost from the tag, which is why crossing a half range needs a record
    // of its own.
    EXPECT_EQ(zuflrec_time_tag(t), 0xFFFFFFu);
}

TEST(Zuflrec, StarvedServiceGivesNineAndADataLostRecord) {
    EXPECT_EQ(flashtest::run_on_flash([] {
                  start_up();
                  zuflrec_initialize(0, 4);
                  std::uint32_t index = 0;
                  zuflrec_add_variable("speed", 1, &index);
                  zuflrec_start();
                  int r = 0;
                  std::int32_t i = 0;
                  // Stops at the first refused sample; the limit of 1000 only guards against a
                  // recorder that never runs out of buffers.
                  for (; i < 1000 && r == 0; ++i)
                      r = zuflrec_write_int32(1, i); // the service never runs
                  BOARD_REQUIRE(r == 9);
                  const zuflash_state_handle& a = zuflrec_area;
                  // Each buffer is 16 words, or eight records, and the data-lost record takes the
                  // last one, at words 14 and 15 of the buffer being written.
                  const std::uint32_t* last = a.TempBuffer + 16 * a.TempBufferWritePtr + 14;
                  BOARD_REQUIRE((last[1] >> 24) == 0xFC);
                  // The record's value follows the loss counter: with DataLostCnt at 4 it must
                  // hold 3.
                  BOARD_REQUIRE(last[0] == a.DataLostCnt / 2 + 1);
                  BOARD_REQUIRE(zuflrec_write_int32(1, 1) == 9);
                  // A further refused write updates the same record in place, so the pointer taken
                  // above is still the right one.
                  BOARD_REQUIRE(last[0] == a.DataLostCnt / 2 + 1 && a.DataLostCnt >= 4);
                  // Once the service catches up, recording goes on.
                  drain();
                  BOARD_REQUIRE(zuflrec_write_int32(1, 7) == 0);
                  // The first accepted sample ends the loss and sets the counter back to zero.
                  BOARD_REQUIRE(a.DataLostCnt == 0);
                  return 0;
              }),
              0);
}

TEST(Zuflrec, FullStopModeAreaWarnsAndReturnsOne) {
    flashtest::TempImage img("flfull");
    auto s = flashtest::with_image(img.path());
    ASSERT_EQ(flashtest::run_on_flash(
                  [] {
                      start_up();
                      zuflrec_initialize(0, 4);
                      // Every block's first chunk holds data.
                      zuflash_state_handle& a = zuflrec_area;
                      // Clears the first word of each of the 4094 chunks in all four blocks.
                      // Chunks are 64 bytes and start 128 bytes into a block, so they end at 128 +
                      // 4094 * 64 = 0x40000, exactly the block's end.
                      for (std::uint32_t k = 0; k < 4; ++k)
                          for (std::uint32_t ch = 0; ch < 4094; ++ch)
                              flashtest::device().poke(
                                  zuflash_flight_rec_block(&a, k) - kBase + 128 + 64 * ch, 0);
                      return 0;
                  },
                  s),
              0);
    EXPECT_EQ(flashtest::run_on_flash(
                  [] {
                      start_up();
                      zuflrec_initialize(0, 4);
                      // Unlike the set-up errors, this message does not end the program, so it can
                      // be checked in the same run.
                      BOARD_REQUIRE(
                          flashtest::message_posted(500, "Flight recorder flash buffer is full"));
                      std::uint32_t index;
                      zuflrec_add_variable("speed", 1, &index);
                      zuflrec_start();
                      // A full area returns 1, which sets it apart from the 9 of a refused or lost
                      // sample.
                      BOARD_REQUIRE(zuflrec_write_int32(1, 3) == 1);
                      return 0;
                  },
                  s),
              0);
}

namespace {
// Records a counter until the ring has wrapped once (4 blocks of 4094
// chunks, 8 samples a chunk), at a rate the flash keeps up with.
void record_past_a_wrap(std::int32_t from) {
    // The product is 131008 samples, one whole ring; the 3000 more carry the recording about 375
    // chunks into its second round.
    for (std::int32_t i = 0; i < 4 * 4094 * 8 + 3000; ++i) {
        zuflrec_write_int32(1, from + i);
        // Three service steps per sample give 24 for each chunk of eight.
        for (int k = 0; k < 3; ++k) {
            zuflash_background_service();
            bsim::poll();
        }
    }
}

// Takes a board address and looks at the chunk's first record. Both words are needed: a sample of
// -1 has an erased-looking value, but its tag does not.
bool chunk_erased(std::uint32_t address) {
    return flashtest::device().peek(address - kBase) == 0xFFFFFFFFu &&
           flashtest::device().peek(address - kBase + 4) == 0xFFFFFFFFu;
}
} // namespace

// Each cut gets a fresh image and two boots: one that records until the power goes, and one that
// must find the right place to go on. The write positions 4095, 8200 and 16390 lie just above one,
// two and four blocks of 4094 chunks.
TEST(Zuflrec, PowerCutDuringARingRecordingResumesAtTheFirstErasedChunk) {
    struct Cut {
        FlashFault::Kind kind;
        std::uint32_t at;
    } cuts[] = {{FlashFault::CutErase, 1},    {FlashFault::CutErase, 2},
                {FlashFault::CutErase, 3},    {FlashFault::CutWrite, 3},
                {FlashFault::CutWrite, 700},  {FlashFault::CutWrite, 4095},
                {FlashFault::CutWrite, 8200}, {FlashFault::CutWrite, 16390}};
    for (const Cut& c : cuts) {
        flashtest::TempImage img("flcut");
        auto s = flashtest::with_image(img.path());
        s.flash_size = 0x00400000;
        // The fault goes into a copy of the settings, so the second boot uses the same image
        // without it.
        auto cut = s;
        cut.flash_fault = {c.kind, c.at};
        int r = flashtest::run_on_flash(
            [] {
                start_up();
                zuflrec_initialize(1, 4);
                std::uint32_t index;
                zuflrec_add_variable("counter", 1, &index);
                zuflrec_start();
                record_past_a_wrap(0);
                return 0;
            },
            cut);
        // A run that returned 0 would mean the cut never came, and the second boot would then
        // prove nothing.
        ASSERT_EQ(r, bsim::flash::kPowerCutExit)
            << bsim::flash::flash_fault_name(c.kind) << " " << c.at;
        EXPECT_EQ(flashtest::run_on_flash(
                      [] {
                          start_up();
                          zuflrec_initialize(1, 4);
                          const zuflash_state_handle& a = zuflrec_area;
                          BOARD_REQUIRE(a.FlashFullFlag == 0);
                          BOARD_REQUIRE(chunk_erased(a.WritePtrBase + a.WritePtrOffset));
                          // Offset 128 is a block's first chunk and has no chunk before it in that
                          // block. Anywhere else the chunk before must hold data, or the recorder
                          // would have left a gap.
                          if (a.WritePtrOffset > 128)
                              BOARD_REQUIRE(!chunk_erased(a.WritePtrBase + a.WritePtrOffset - 64));
                          std::uint32_t index;
                          zuflrec_add_variable("counter", 1, &index);
                          BOARD_REQUIRE(index == 1);
                          zuflrec_start();
                          for (std::int32_t i = 0; i < 100; ++i) {
                              // These values lie far above the first boot's, which stay below
                              // 134008, so old and new samples can be told apart.
                              zuflrec_write_int32(1, 1000000 + i);
                              zuflash_background_service();
                          }
                          // Lets the queued writes finish before the run ends and the image is
                          // decoded.
                          drain();
                          return 0;
                      },
                      s),
                  0)
            << bsim::flash::flash_fault_name(c.kind) << " " << c.at;
#ifdef FLASHDECODE
        // Built in only where the decoder's path is defined: it must also accept the image, read
        // from outside the recorder, with exit status 0.
        std::string cmd = std::string("/usr/bin/python3 ") + FLASHDECODE + " --check " +
                          img.path() + " > /dev/null";
        EXPECT_EQ(std::system(cmd.c_str()), 0)
            << bsim::flash::flash_fault_name(c.kind) << " " << c.at;
#endif
    }
}

namespace {
// A producer faster than the flash (a sample per service step, where a
// chunk of eight takes the flash many steps) keeps a write queued at every
// step, so the erases ahead, queued behind the writes, never start; the area
// runs on until it waits for them at a block's end.
void record_with_erases_starved() {
    const zuflash_state_handle& a = zuflrec_area;
    // TempBufferOverrun reaching 2 marks the wait for the erases; the sample limit only bounds the
    // loop.
    for (std::int32_t i = 0; i < 4000000 && a.TempBufferOverrun != 2; ++i) {
        zuflrec_write_int32(1, i);
        zuflash_background_service();
        bsim::poll();
    }
}

// The samples of variable 1 from the chunk at `from` on, through the ring's
// blocks, up to the first erased chunk.
std::vector<std::uint32_t> samples_from(std::uint32_t from) {
    const zuflash_state_handle& a = zuflrec_area;
    std::vector<std::uint32_t> out;
    std::uint32_t k = 0;
    // Finds the block containing the address. The subtraction is unsigned, so a block starting
    // above the address gives a huge difference and is passed over as well. If no earlier block
    // fits, the last one is taken.
    while (k + 1 < a.NumOfDataBlocks && from - zuflash_flight_rec_block(&a, k) >= a.BlockSize)
        ++k;
    std::uint32_t offset = from - zuflash_flight_rec_block(&a, k);
    // The limit stops the walk after about one round, for a ring without an erased chunk.
    for (std::uint32_t chunks = 0; chunks < a.NumOfDataBlocks * a.BlockSize / 64; ++chunks) {
        std::uint32_t at = zuflash_flight_rec_block(&a, k) + offset;
        if (chunk_erased(at))
            break;
        // Steps through a chunk's eight records and keeps those whose tag names variable 1; clock
        // and other special records are skipped.
        for (std::uint32_t w = 0; w < 16; w += 2)
            if ((flashtest::device().peek(at - kBase + 4 * w + 4) >> 24) == 1)
                out.push_back(flashtest::device().peek(at - kBase + 4 * w));
        offset += 64;
        // Past a block's last chunk the walk goes on at offset 128 of the next block, and from the
        // last block back to the first.
        if (offset == a.BlockSize) {
            offset = 128;
            k = (k + 1) % a.NumOfDataBlocks;
        }
    }
    return out;
}
} // namespace

// Every block of the ring holds data at its start when the power goes: the
// recording resumes behind its last chunk and never writes over the old data
// (new samples ANDed into old ones would read back changed).
TEST(Zuflrec, PowerCutWithTheErasesStarvedResumesWithoutWritingOverData) {
    flashtest::TempImage img("flstarved");
    auto s = flashtest::with_image(img.path());
    s.flash_size = 0x00400000;
    ASSERT_EQ(flashtest::run_on_flash(
                  [] {
                      start_up();
                      zuflrec_initialize(1, 4);
                      std::uint32_t index;
                      zuflrec_add_variable("counter", 1, &index);
                      zuflrec_start();
                      record_with_erases_starved();
                      const zuflash_state_handle& a = zuflrec_area;
                      // Confirms that the intended state was reached: the recorder is waiting and
                      // two erases are outstanding.
                      BOARD_REQUIRE(a.TempBufferOverrun == 2 && a.EraseBlockCounter == 2);
                      for (std::uint32_t k = 0; k < 4; ++k)
                          BOARD_REQUIRE(!chunk_erased(zuflash_flight_rec_block(&a, k) + 128));
                      return 0; // the power goes with the erases still queued
                  },
                  s),
              0);
    EXPECT_EQ(flashtest::run_on_flash(
                  [] {
                      start_up();
                      zuflrec_initialize(1, 4);
                      const zuflash_state_handle& a = zuflrec_area;
                      BOARD_REQUIRE(a.FlashFullFlag == 0);
                      // Kept before recording starts, since the write position moves on and the
                      // read-back must begin here.
                      const std::uint32_t from = a.WritePtrBase + a.WritePtrOffset;
                      BOARD_REQUIRE(chunk_erased(from));
                      BOARD_REQUIRE(!chunk_erased(from - 64)); // behind the last chunk
                      std::uint32_t index;
                      zuflrec_add_variable("counter", 1, &index);
                      zuflrec_start();
                      // Over the block border, not yet a ring ahead.
                      const std::int32_t count = 3000;
                      for (std::int32_t i = 0; i < count; ++i) {
                          // Each write must be accepted; a single lost sample would break the
                          // unbroken sequence compared below.
                          BOARD_REQUIRE(zuflrec_write_int32(1, 2000000 + i) == 0);
                          for (int k = 0; k < 3; ++k) {
                              zuflash_background_service();
                              bsim::poll();
                          }
                      }
                      drain();
                      std::vector<std::uint32_t> got = samples_from(from);
                      // All but the samples of the buffer still being filled.
                      BOARD_REQUIRE(got.size() + 8 > static_cast<std::size_t>(count));
                      // The exact sequence from the resume point shows that no sample was skipped,
                      // repeated or merged with old bits.
                      for (std::size_t i = 0; i < got.size(); ++i)
                          BOARD_REQUIRE(got[i] == 2000000u + i);
                      return 0;
                  },
                  s),
              0);
}

TEST(Zuflrec, TimeSegmentRecordWhenTheMicroTimeCrossesAHalfRange) {
    EXPECT_EQ(flashtest::run_on_flash([] {
                  start_up();
                  zuflrec_initialize(0, 4);
                  std::uint32_t index;
                  zuflrec_add_variable("speed", 1, &index);
                  zuflrec_start();
                  BOARD_REQUIRE(zuflrec_write_int32(1, 1) == 0); // clock, sample
                  // Half a micro range later, then a whole one (the macro time counts).
                  std::uint32_t mat = bsim::mftbu();
                  // Moves the lower time word by half its range. This flips the top bit, which the
                  // 24-bit tag cannot show.
                  bsim::mttbl(bsim::mftbl() + 0x80000000u);
                  BOARD_REQUIRE(zuflrec_write_int32(1, 2) == 0);
                  bsim::mttbu(bsim::mftbu() + 1);
                  // Takes the lower word back to its first half. With the upper word raised by one
                  // just before, time still moves forward.
                  bsim::mttbl(bsim::mftbl() - 0x80000000u);
                  BOARD_REQUIRE(zuflrec_write_int32(1, 3) == 0);
                  const std::uint32_t* b = zuflrec_area.TempBuffer;
                  // The clock record and first sample fill words 0 to 3, so the segment record
                  // starts at word 4. It holds the macro time, identifier 0xFE, and bit 23 set for
                  // the second half of the micro range.
                  BOARD_REQUIRE(b[4] == mat && b[5] == 0xFE800000u);
                  BOARD_REQUIRE(b[6] == 2 && (b[7] >> 24) == 1);
                  // The next segment has the macro time one higher and bit 23 clear, for the first
                  // half. Each segment record stands before the sample that needs it.
                  BOARD_REQUIRE(b[8] == mat + 1 && b[9] == 0xFE000000u);
                  BOARD_REQUIRE(b[10] == 3);
                  return 0;
              }),
              0);
}
