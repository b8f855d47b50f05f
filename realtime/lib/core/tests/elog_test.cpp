/*
 * Tests the event log from both of its sides. Most tests run a body on a simulated board in a
 * child process and report through the exit status, where 0 means that each requirement held. The
 * allocation tests instead expect the program to end itself with status 1 after posting a given
 * message. The last test keeps a board running in a forked process and works on it from outside,
 * finding the info record through the version table and then reading and writing its words by byte
 * offset.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "alvor/alvor_boot.h"
#include "board.h"
#include "boardmem.h"
#include "core_fixture.h"
#include "cpu.h"
#include "elog.h"
#include "hostview.h"
#include "runtime.h"
#include "structures_fixture.h"
#include "symbols.h"
#include "zumem.h"
#include "zuvcm.h"

using coretest::run_on_board;

namespace {

// The two counts differ on purpose: a complete entry has count1 equal to count2, so an entry
// nobody has written cannot pass for one.
bool fresh(const elog_event_type& e) {
    return e.count1 == 0u && e.count2 == 0xFFFFFFFFu && e.ts.mat == 0xFFFFFFFFu &&
           e.ts.mit == 0xFFFFFFFFu && e.spec == 0u && e.data.high == 0u && e.data.low == 0u;
}

// The application's side: one complete entry, count1 first and count2 last.
void write_event(std::uint32_t spec, std::uint32_t high, std::uint32_t low) {
    elog_event_type& e = elog_buffer_ptr->event[elog_buffer_index];
    // Counting up before use gives the first entry the number 1, so a written count1 differs from
    // the 0 of a fresh entry until the counter wraps.
    std::uint32_t count = ++elog_event_count;
    e.count1 = count;
    e.ts.mat = 0;
    e.ts.mit = count * 100;
    e.spec = spec;
    e.data.high = high;
    e.data.low = low;
    // Goes last, because a reader takes equal counts as proof that the fields between them are
    // filled in. Written earlier, it would vouch for a half-written entry.
    e.count2 = count;
    // Wraps to entry 0 after the last one, so a full buffer overwrites its oldest entries.
    elog_buffer_index = (elog_buffer_index + 1) % elog_buffer_size;
}

TEST(Elog, InitPublishesTheInfoRecordAndTwoFreshBuffers) {
    EXPECT_EQ(0, run_on_board([] {
                  structtest::library_with_root();
                  BOARD_REQUIRE(elog_init() == 0);
                  auto* e = vcm_module_find(ELOG_VCM_ID, nullptr);
                  BOARD_REQUIRE(e != nullptr && vcm_module_status_get(e) == 1);
                  BOARD_REQUIRE(std::strcmp(e->vcm_module_name, "Event Logging Module") == 0);
                  BOARD_REQUIRE(e->vcm_version.high() == 0x0200000Fu);
                  auto* info = static_cast<elog_info_struct_type*>(vcm_memory_ptr_get(e));
                  // The 56 bytes are 14 words, the last at offset 52, which the host test below
                  // reads.
                  BOARD_REQUIRE(info == elog_info_struct_ptr && e->vcm_cfg_mem_size == 56u);
                  BOARD_REQUIRE(info->buffer_ptr == bsim::board_addr(elog_buffers_ptr[0]));
                  BOARD_REQUIRE(info->buffers_ptr[0] == bsim::board_addr(elog_buffers_ptr[0]));
                  BOARD_REQUIRE(info->buffers_ptr[1] == bsim::board_addr(elog_buffers_ptr[1]));
                  BOARD_REQUIRE(info->buffer_size == 128u && info->display_label_length == 32u &&
                                info->symbol_length == 4u);
                  BOARD_REQUIRE(info->display_table_ptr == 0u && info->descriptor_table_ptr == 0u);
                  BOARD_REQUIRE(info->current_buffer == 0u && info->category_set == 0u);
                  BOARD_REQUIRE(elog_buffer_ptr == elog_buffers_ptr[0] && elog_buffer_index == 0);
                  for (int b = 0; b < 2; ++b)
                      for (const elog_event_type& ev : elog_buffers_ptr[b]->event)
                          BOARD_REQUIRE(fresh(ev));
                  std::uint32_t start = bsim::board_addr(elog_buffers_ptr[0]);
                  // A buffer takes 128 entries of 28 bytes, 3584 in all, and the store covers each
                  // 32-byte block it touches. A start of 0x1000 gives 3584. A start of 0x1010 ends
                  // at 0x1E0F, so blocks 0x1000 to 0x1E00 count and the size is 3616.
                  BOARD_REQUIRE(elog_store_num == ((start + 3583) & ~31u) - (start & ~31u) + 32);
                  // A second call reports 1 and must leave the running log as it is.
                  BOARD_REQUIRE(elog_init() == 1);
                  BOARD_REQUIRE(info->current_buffer == 0u);
                  return 0;
              }));
}

TEST(Elog, DisplayAndDescriptorTablesGrowEntryByEntry) {
    EXPECT_EQ(0, run_on_board([] {
                  structtest::library_with_root();
                  elog_init();
                  elog_info_struct_type* info = elog_info_struct_ptr;
                  // A descriptor names its label by index, so index 0 is refused with 2 while the
                  // label table is empty.
                  BOARD_REQUIRE(elog_describe_event(1, 0, 0, 0, 0, "A") == 2); // no label yet
                  BOARD_REQUIRE(elog_define_display("CAN receive") == 0);
                  // Forty characters do not fit a 32-byte label: 31 are kept and the last byte
                  // stays the terminator.
                  const char* forty = "0123456789012345678901234567890123456789";
                  BOARD_REQUIRE(elog_define_display(forty) == 1);
                  BOARD_REQUIRE(info->display_table_size == 2u);
                  auto* labels = bsim::board_ptr<elog_display_entry_type>(info->display_table_ptr);
                  BOARD_REQUIRE(std::strcmp(labels[0].label, "CAN receive") == 0);
                  BOARD_REQUIRE(std::strncmp(labels[1].label, forty, 31) == 0 &&
                                labels[1].label[31] == '\0');
                  // Two values are cut to size here: the id keeps its low eight bits, 0x1FF to
                  // 0xFF, and the four-byte symbol keeps three letters and a terminator, SYMBOL to
                  // SYM.
                  BOARD_REQUIRE(elog_describe_event(0x1FF, 1, 3, 0xAA, 0xBB, "SYMBOL") == 0);
                  // With labels 0 and 1 defined, index 2 is the first one out of range. The
                  // refused call must not add a descriptor.
                  BOARD_REQUIRE(elog_describe_event(2, 2, 0, 0, 0, "B") == 2);
                  BOARD_REQUIRE(info->descriptor_table_size == 1u);
                  auto* d = bsim::board_ptr<elog_descriptor_type>(info->descriptor_table_ptr);
                  BOARD_REQUIRE(d->id == 0xFFu && d->display_id == 1u && d->control == 3u);
                  BOARD_REQUIRE(d->key_high == 0xAAu && d->key_low == 0xBBu);
                  BOARD_REQUIRE(std::strcmp(d->symbol, "SYM") == 0);
                  // The result 2 is the index that follows the two labels above.
                  BOARD_REQUIRE(elog_define_display(nullptr) == 2);
                  return 0;
              }));
}

TEST(Elog, ServiceSwapsOnceForEveryPendingRequest) {
    EXPECT_EQ(0, run_on_board([] {
                  structtest::library_with_root();
                  elog_init();
                  elog_info_struct_type* info = elog_info_struct_ptr;
                  info->buffer_switch = 1;
                  // The request is a word and not a count, so two requests before one service call
                  // are one swap. Were both honoured, the log would be back on buffer 0.
                  info->buffer_switch = 1; // asked twice before the service runs
                  elog_service();
                  BOARD_REQUIRE(elog_buffer_ptr == elog_buffers_ptr[1]);
                  BOARD_REQUIRE(info->current_buffer == 1u && info->buffer_switch == 0u);
                  // The request word is now clear, so this call must keep the buffer.
                  elog_service();
                  BOARD_REQUIRE(elog_buffer_ptr == elog_buffers_ptr[1]);
                  // There are only two buffers, so 7 taken as an index would reach past the
                  // pointer table. The service is expected to come back to buffer 0.
                  info->current_buffer = 7; // a host's stray word is no index
                  info->buffer_switch = 1;
                  elog_service();
                  BOARD_REQUIRE(elog_buffer_ptr == elog_buffers_ptr[0]);
                  BOARD_REQUIRE(info->current_buffer == 0u);
                  return 0;
              }));
}

TEST(Elog, CategoriesFlowBothWays) {
    EXPECT_EQ(0, run_on_board([] {
                  structtest::library_with_root();
                  elog_init();
                  elog_info_struct_type* info = elog_info_struct_ptr;
                  // Each step starts from the mask the step before left: 0x0F00, then 0x0F00 |
                  // 0x00F1 = 0x0FF1, then 0x0FF1 & ~0x0301 = 0x0CF0. The order of the rows
                  // therefore matters.
                  struct {
                      void (*op)(std::uint32_t);
                      std::uint32_t arg, mask;
                  } steps[] = {{elog_category_write, 0x0F00, 0x0F00},
                               {elog_category_set, 0x00F1, 0x0FF1},
                               {elog_category_reset, 0x0301, 0x0CF0}};
                  for (const auto& s : steps) {
                      // Cleared first, so that the 1 checked below must come from this call and
                      // not from the previous one.
                      info->category_set = 0;
                      s.op(s.arg);
                      BOARD_REQUIRE(elog_current_category == s.mask);
                      BOARD_REQUIRE(info->category == s.mask && info->category_set == 1u);
                  }
                  // The host's word and the board's mask now differ, which shows whether the
                  // service takes the word over. Without the request bit it must keep 0x0CF0.
                  info->category = 0x000000FF;
                  info->category_set = 1; // the board's own mark: not a request
                  elog_service();
                  BOARD_REQUIRE(elog_current_category == 0x0CF0u);
                  // With the request bit added the service adopts the word and clears the whole
                  // flag, the board's mark included.
                  info->category_set = 1 | ELOG_HOST_CATEGORY_REQUEST;
                  elog_service();
                  BOARD_REQUIRE(elog_current_category == 0xFFu && info->category_set == 0u);
                  // The setter returns the mode it replaces: 0 at first, then the 2 just set.
                  BOARD_REQUIRE(elog_buffer_mode_set(2) == 0 && elog_buffer_mode_set(1) == 2);
                  return 0;
              }));
}

TEST(Elog, ServiceWritesBackOnlyWhileSomeCategoryRecords) {
    EXPECT_EQ(0, run_on_board([] {
                  structtest::library_with_root();
                  elog_init();
                  elog_category_write(0x000000FF);
                  // Zeroed so that any other value afterwards shows that the service started a
                  // store.
                  elog_byte_count = 0;
                  elog_service();
                  BOARD_REQUIRE(elog_byte_count == 0);
                  // Bits in the low eight, as in the 0xFF above, do not start a write-back, while
                  // the single bit 0x100 does.
                  elog_category_write(0x00000100);
                  elog_service();
                  BOARD_REQUIRE(elog_byte_count == elog_store_num);
                  // The address is rounded down to a 32-byte boundary, the same start from which
                  // elog_store_num is reckoned.
                  BOARD_REQUIRE(elog_store_addr == (bsim::board_addr(elog_buffer_ptr) & ~31u));
                  return 0;
              }));
}

// Takes blocks of 1 MiB until none is left, then halves the size down to 8 bytes, so that the
// small remainders go as well. Nothing is freed: the memory belongs to a board that ends with its
// child process.
void use_up_global_memory() {
    for (std::uint32_t size = 0x100000; size >= 8; size /= 2)
        while (malloc_global(size) != nullptr) {
        }
}

// The expected message is kept in globals because an exit handler takes no arguments. They are set
// inside the child, so the cases do not affect each other.
std::int32_t g_expected_number = 0;
const char* g_expected_text = nullptr;
void check_fatal_message() {
    // Leaving with _exit replaces the status the program was ending with, so a wrong message shows
    // as 99 and not as the expected 1.
    if (!structtest::message_posted(g_expected_number, g_expected_text))
        ::_exit(99);
}

TEST(Elog, AllocationFailuresEndTheProgramWithTheirMessage) {
    struct Case {
        const char* text;
        void (*steps)();
    } cases[] = {
        {"elog_init(): Memory allocation error.",
         [] {
             // The three cases use up the memory at different points, so that the calls before it
             // succeed and only the allocation under test can fail.
             use_up_global_memory();
             elog_init();
         }},
        {"elog_define_display(): Memory allocation error.",
         [] {
             elog_init();
             use_up_global_memory();
             elog_define_display("Receive");
         }},
        {"elog_describe_event(): Memory allocation error.",
         [] {
             elog_init();
             elog_define_display("Receive");
             use_up_global_memory();
             elog_describe_event(1, 0, 0, 0, 0, "R");
         }},
    };
    for (const Case& c : cases) {
        // Status 1 is the program ending itself, 3 means that the steps returned without a
        // failure, and 99 that the message was missing.
        EXPECT_EQ(1, run_on_board([&] {
                      structtest::library_with_root();
                      g_expected_number = 15;
                      g_expected_text = c.text;
                      // Has to be registered before the steps run, since they are expected not to
                      // return.
                      brt::atexit(check_fatal_message);
                      c.steps();
                      return 3;
                  }))
            << c.text;
    }
}

// The library has been started here but elog_init has not run, so each call has to cope without an
// info record.
TEST(Elog, CallsBeforeInitChangeNothing) {
    EXPECT_EQ(0, run_on_board([] {
                  elog_service();
                  elog_category_set(4);
                  BOARD_REQUIRE(elog_define_display("x") == 0xFFFFFFFFu);
                  BOARD_REQUIRE(elog_describe_event(1, 0, 0, 0, 0, "x") == 2);
                  return 0;
              }));
}

// --- the host's view, from a second process -------------------------------

bsim::BoardVariable<bsim::be_u32> elog_test_ready("elog_test_ready");

// Runs directly as the board's main, without the trampoline of run_on_board, so it has to call
// library_startup itself.
int logging_board() {
    coretest::library_startup();
    structtest::library_with_root();
    elog_init();
    elog_define_display("Receive");
    elog_define_display("Transmit");
    elog_describe_event(17, 1, 5, 0x100, 0x200, "TX");
    write_event(0x11, 0xCAFE, 0xBEEF);
    write_event(0x12, 1, 2);
    elog_category_write(0x00010000);
    // Raised only after the tables, entries and categories are in place. The host waits for it and
    // may then read all of them without further waiting.
    elog_test_ready = 1u;
    // The loop has no end of its own: the host's stop request or the time limit ends the run.
    for (;;) {
        elog_service();
        bsim::poll();
    }
}

class TempDir {
public:
    TempDir() {
        // mkdtemp replaces the X characters in place, so the name must be a writable array and not
        // a literal.
        char t[] = "/tmp/korvant-elog-XXXXXX";
        char* p = ::mkdtemp(t);
        path_ = p ? p : "";
    }
    // The path is empty when no directory could be made, and then there is nothing to remove.
    ~TempDir() {
        if (!path_.empty())
            std::filesystem::remove_all(path_);
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

struct HostRead {
    const bsim::HostBoardView& view;
    std::uint32_t operator()(std::uint32_t addr) const {
        // Stays in place when the read stores nothing, so a failed read shows up as an odd value
        // and not as a plausible 0.
        std::uint32_t v = 0xDEADDEAD;
        view.read32(addr, &v);
        return v;
    }
};

// The info record's address as a host finds it: the version table's chain
// up to entry 4377, then its memory block.
std::uint32_t find_info(const bsim::HostBoardView& view) {
    HostRead rd{view};
    // The table's links are offsets from this base and not addresses. In an entry the id is at 0,
    // the next link at 32 and the memory block's offset at 40.
    const std::uint32_t cfg = 0x27FF0000u;
    std::uint32_t off = rd(*view.symbol("__cfg_vcm_first_entry"));
    // An offset of 0 ends the chain, and the limit of 100 entries ends the walk if the links
    // should form a loop.
    for (int n = 0; off != 0 && n < 100; ++n) {
        std::uint32_t e = cfg + off;
        if (rd(e) == static_cast<std::uint32_t>(ELOG_VCM_ID))
            return cfg + rd(e + 40);
        off = rd(e + 32);
    }
    return 0;
}

// Tries the condition about every 2 ms for up to 20 seconds. The steady clock keeps the limit
// right when the system time is changed.
template <typename Pred> bool wait_for(Pred pred) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        if (pred())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

TEST(Elog, HostReadsTheLogAndSteersItFromAnotherProcess) {
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        bsim::alvor::AlvorProfile profile;
        bsim::BoardConfig config;
        config.identity = {"elog0", 10, 77};
        config.program_name = "elog_test_program";
        config.directory = dir.path();
        config.clocks.paced = true;
        config.clocks.time_limit_s = 60;
        // Any ending but a requested stop gives 10 plus the reason. The child leaves through
        // _exit, so its copy of dir does not delete the directory the parent still uses.
        bsim::RunResult r = bsim::run_board(config, profile, logging_board);
        ::_exit(r.reason == bsim::BoardStop::Stopped ? 0 : 10 + r.reason);
    }

    std::string folder = dir.path() + "/elog0";
    bsim::HostBoardView view;
    std::string error;
    // Each try repeats all steps, since the files, the symbol and the ready word appear one after
    // another while the board starts.
    bool opened = wait_for([&] {
        if (!std::filesystem::exists(folder + "/description") || !view.open(folder, &error))
            return false;
        auto ready = view.symbol("elog_test_ready");
        std::uint32_t v = 0;
        return ready && view.read32(*ready, &v) && v == 1;
    });
    if (!opened) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        FAIL() << "board did not come up: " << error;
    }
    HostRead rd{view};
    std::uint32_t info = find_info(view);
    ASSERT_NE(info, 0u);
    EXPECT_EQ(rd(info + 4), 128u);
    EXPECT_EQ(rd(info + 12), 2u); // display labels
    EXPECT_EQ(rd(info + 20), 1u); // descriptors
    EXPECT_EQ(rd(info + 24), 32u);
    EXPECT_EQ(rd(info + 28), 4u);
    EXPECT_EQ(rd(info + 40), 0u);
    EXPECT_EQ(rd(info + 48), 0x00010000u);
    // This is the board's own mark, left by elog_category_write. The service loop does not clear
    // it, as it is no host request.
    EXPECT_EQ(rd(info + 52), 1u);

    std::uint32_t labels = rd(info + 8);
    EXPECT_EQ(view.read_string(labels, 32), "Receive");
    // Labels lie 32 bytes apart, without regard to the length of their text.
    EXPECT_EQ(view.read_string(labels + 32, 32), "Transmit");
    std::uint32_t d = rd(info + 16);
    EXPECT_EQ(rd(d), 17u);
    EXPECT_EQ(rd(d + 4), 1u);
    EXPECT_EQ(rd(d + 8), 5u);
    EXPECT_EQ(rd(d + 12), 0x100u);
    EXPECT_EQ(rd(d + 16), 0x200u);
    EXPECT_EQ(view.read_string(d + 20, 4), "TX");

    // the entries: two complete ones, then fresh ones that never look complete
    std::uint32_t buffer0 = rd(info + 32);
    EXPECT_EQ(rd(info), buffer0);
    // An entry is seven words: count1 at 0, the time stamp at 4 and 8, spec at 12, the data at 16
    // and 20, and count2 at 24. Entry 2 thus starts 56 bytes into the buffer.
    auto entry = [&](std::uint32_t buffer, std::uint32_t i) { return buffer + 28 * i; };
    EXPECT_EQ(rd(entry(buffer0, 0)), 1u);
    EXPECT_EQ(rd(entry(buffer0, 0) + 24), 1u);
    EXPECT_EQ(rd(entry(buffer0, 0) + 12), 0x11u);
    EXPECT_EQ(rd(entry(buffer0, 0) + 16), 0xCAFEu);
    EXPECT_EQ(rd(entry(buffer0, 0) + 20), 0xBEEFu);
    EXPECT_EQ(rd(entry(buffer0, 1)), rd(entry(buffer0, 1) + 24));
    EXPECT_EQ(rd(entry(buffer0, 2)), 0u);
    EXPECT_EQ(rd(entry(buffer0, 2) + 24), 0xFFFFFFFFu);
    EXPECT_EQ(rd(entry(buffer0, 2) + 4), 0xFFFFFFFFu);

    // the host swaps the buffers and asks for its own categories
    ASSERT_TRUE(view.write32(info + 44, 1));
    // The check after this one needs the new index to be stored by the time the request word reads
    // 0.
    EXPECT_TRUE(wait_for([&] { return rd(info + 44) == 0; }));
    EXPECT_EQ(rd(info + 40), 1u);
    // The mask goes in before the request bit. In the other order the running service could take
    // over the old mask and clear the request.
    ASSERT_TRUE(view.write32(info + 48, 0x00000F00));
    ASSERT_TRUE(view.write32(info + 52, rd(info + 52) | 0x2));
    EXPECT_TRUE(wait_for([&] { return rd(info + 52) == 0; }));
    EXPECT_EQ(rd(info + 48), 0x00000F00u);

    view.set_control_word(bsim::control::STOP_REQUEST, 1);
    int status = 0;
    // Waits without blocking, so a board that ignores the stop request is killed below and does
    // not hang the test.
    bool ended = wait_for([&] { return ::waitpid(pid, &status, WNOHANG) == pid; });
    if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        FAIL() << "board process did not stop";
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
