/*
 * Exercises the command queue between host and board without hardware. The fixture creates a board
 * folder with a memory file and a map file, maps the memory into the test, and lets the link layer
 * find the same board through its normal calls. Tests then queue records, send them under the
 * board lock, and look at both the returned code and the raw memory. The host and the played board
 * share only this memory: the host moves the write index, the server the read index, and the
 * acknowledge word closes the exchange.
 */
#include "BoardDirectory.h"
#include "Zucoml32.h"
#include "commands/sarnic_print.h"
#include "link/board_link.h"
#include "link/cmd_server.h"
#include "win32/clock.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t base = 0x27F00000;
constexpr std::uint32_t cqp_word = 0x27FF0048;
constexpr std::uint32_t aqp_word = 0x27FF004C;
// Header of three words, length, read index and write index, followed by records of 24 bytes from
// offset 12 on.
constexpr std::uint32_t queue = 0x27F10000;
constexpr std::uint32_t ack_queue = 0x27F20000;

// The board side, played by the test: a command server over the mapped memory
// file, run whenever the host yields while it waits for an answer.
struct BoardServer {
    unsigned char* mem = nullptr;
    std::size_t size = 0;
    bool answering = true;
    std::vector<std::int32_t> seen; // Val of every non-NOP record taken
    std::int32_t answer_high = 0;   // upper half of acknowledge words

    // Board words are big-endian whatever the host's byte order. The address is not range-checked,
    // so it must lie within the mapped megabyte above base.
    std::uint32_t get(std::uint32_t addr) const {
        const unsigned char* p = mem + (addr - base);
        return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 |
               p[3];
    }
    void put(std::uint32_t addr, std::uint32_t v) {
        unsigned char* p = mem + (addr - base);
        p[0] = static_cast<unsigned char>(v >> 24);
        p[1] = static_cast<unsigned char>(v >> 16);
        p[2] = static_cast<unsigned char>(v >> 8);
        p[3] = static_cast<unsigned char>(v);
    }
    // Takes records until the read index meets the write index, wrapping at the ring length.
    // Command 0 is consumed without a trace, command 7 stores a word at the record's address, and
    // command 2 acknowledges.
    void serve() {
        if (!answering)
            return;
        std::uint32_t length = get(queue), read = get(queue + 4);
        while (read != get(queue + 8)) {
            std::uint32_t rec = queue + 12 + 24 * read;
            std::int32_t cmd = static_cast<std::int32_t>(get(rec));
            std::uint32_t adr = get(rec + 8);
            if (cmd != 0)
                seen.push_back(static_cast<std::int32_t>(get(rec + 20)));
            if (cmd == 2)
                put(ack_queue + 4 * adr, static_cast<std::uint32_t>(answer_high) << 16 | adr);
            if (cmd == 7)
                put(adr, get(rec + 16));
            read = (read + 1) % length;
            // The read index is published after the record's work is done, so the host never sees
            // a slot as free while it is still being read.
            put(queue + 4, read);
        }
    }
};

BoardServer* server = nullptr;
std::int64_t polls = 0;

// The host's clock: every zero-length sleep of the acknowledge wait is one
// poll, lets the board serve its queue and moves time on by 10 ms.
class PollClock : public korvant::Clock {
public:
    ULONGLONG NowMicroseconds() override { return now; }
    void SleepMilliseconds(DWORD) override {
        ++polls;
        now += 10000;
        // Without a running fixture there is no board, and a sleep only moves the time.
        if (server)
            server->serve();
    }
    ULONGLONG now = 0;
};

class CmdServer : public ::testing::Test {
protected:
    void SetUp() override {
        const char* lib = std::getenv("SARNIC_LIB_DIR");
        if (!lib)
            GTEST_SKIP() << "SARNIC_LIB_DIR not set; run through ctest";
        // mkdtemp writes the final name into this buffer, so it has to be an array and not a
        // pointer to the literal.
        char tmpl[] = "/tmp/cmdserver_test_XXXXXX";
        dir = ::mkdtemp(tmpl);
        ::setenv("KORVANT_BOARDS", dir.c_str(), 1);
        ::setenv("KORVANT_MODULE_PATH", lib, 1);
        korvant::boards::BoardDescription b;
        b.folder = dir + "/alvor1";
        b.name = "alvor1";
        b.type = 10;
        b.memory_base = base;
        std::string error;
        ASSERT_TRUE(korvant::boards::write_board(b, 0x100000, error)) << error;
        map_path = b.folder + "/demo.map";
        // The third symbol is what marks an application with a command server; a map with only the
        // two queue words is turned down, as the last test shows.
        std::ofstream(map_path)
            << "27ff0048 D __cfg_CQP\n27ff004c D __cfg_AQP\n20001000 T master_cmd_server_init\n";

        int fd = ::open((b.folder + "/memory").c_str(), O_RDWR);
        // The mapping is shared, so bytes written here reach the link layer through the same file,
        // and it stays valid after the descriptor is closed.
        board.mem = static_cast<unsigned char*>(
            ::mmap(nullptr, 0x100000, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
        ::close(fd);
        board.size = 0x100000;
        board.put(cqp_word, queue);
        board.put(aqp_word, ack_queue);
        board.put(queue, 64);
        server = &board;
        polls = 0;
        previous_clock = korvant::SetClock(&clock);

        sarnic_set_sinks([](const char*) {}, nullptr);
        ASSERT_EQ(link_load_library(), 1);
        ASSERT_EQ(link_register_host_app("Sarnic"), 0);
        ASSERT_EQ(link_find_board("alvor1", &index), 0);
        VAR_AddrTable* table = nullptr;
        ASSERT_EQ(VAR_init_addr_table(map_path.c_str(), &table), 0);
        ASSERT_EQ(link_find_cmd_server(table), 0);
        VAR_dispose_addr_table(table);
        host = link_get_host_app_index();
    }
    // Runs even when SetUp skipped or stopped early, hence the test of board.mem. The server
    // pointer is cleared first so that no later sleep touches the memory once it is unmapped.
    void TearDown() override {
        server = nullptr;
        korvant::SetClock(previous_clock);
        link_clear_cmd_server();
        link_unregister_host_app();
        link_free_library();
        sarnic_set_sinks(nullptr, nullptr);
        if (board.mem)
            ::munmap(board.mem, board.size);
        fs::remove_all(dir);
    }
    // Queues n records: n - 1 word writes tagged 0 to n - 2, then one closing record tagged 1000
    // that requests the acknowledge.
    void queue_tagged(int n) {
        for (int i = 0; i < n - 1; ++i)
            link_queue_command(7, static_cast<std::int32_t>(base + 0x100 + 4 * i), 0, i, i);
        link_queue_command(ZuCMD_ENDSEQ, host, 0, 0, 1000);
    }
    std::int32_t send() {
        // The odd start value makes it visible when link_send_commands left the result untouched.
        std::int32_t result = -99;
        EXPECT_EQ(link_lock_board(index), 0);
        std::int32_t code = link_send_commands(index, &result);
        link_unlock_board(index);
        last_result = result;
        return code;
    }

    std::string dir, map_path;
    BoardServer board;
    std::int32_t index = -1;
    std::int32_t host = 0;
    std::int32_t last_result = 0;
    PollClock clock;
    korvant::Clock* previous_clock = nullptr;
};

} // namespace

TEST_F(CmdServer, RecordsAreExecutedAndAcknowledged) {
    board.answer_high = 3;
    queue_tagged(4);
    EXPECT_EQ(send(), 0);
    EXPECT_EQ(last_result, 3);
    EXPECT_EQ(board.seen, (std::vector<std::int32_t>{0, 1, 2, 1000}));
    EXPECT_EQ(board.get(base + 0x104), 1u);
    // A leftover answer would be taken for the reply to the next list, so the host has to reset
    // the word after reading it.
    EXPECT_EQ(board.get(ack_queue + 4 * static_cast<std::uint32_t>(host)), 0u)
        << "the host clears its answer";
    EXPECT_EQ(link_queued_count(), 0u);
}

TEST_F(CmdServer, RecordsWrapAroundTheEndOfTheRing) {
    board.put(queue + 4, 10);
    board.put(queue + 8, 60);
    // A silent board leaves the records in the ring for inspection, at the price of a timeout.
    board.answering = false;
    queue_tagged(5);
    EXPECT_EQ(send(), CMDQ_TIMEOUT);
    // Five records from slot 60 fill 60 to 63 and then slot 0, so the write index ends at 65 % 64
    // = 1.
    EXPECT_EQ(board.get(queue + 8), 1u);
    for (std::uint32_t i = 0; i < 5; ++i) {
        std::uint32_t slot = (60 + i) % 64;
        EXPECT_EQ(board.get(queue + 12 + 24 * slot + 20), i < 4 ? i : 1000u) << "slot " << slot;
    }
}

TEST_F(CmdServer, LongListsGoInPiecesEachClosedByTheLastRecord) {
    // F = 59 - 50 - 1 = 8 free slots; the server takes the pending NOPs too.
    board.put(queue + 4, 59);
    board.put(queue + 8, 50);
    queue_tagged(20);
    EXPECT_EQ(send(), 0);
    // The first piece has 8 slots: seven writes and the closing record. Once it is acknowledged
    // the ring is empty, and the remaining twelve writes go out with a closing record of their
    // own.
    std::vector<std::int32_t> expected{0, 1, 2, 3, 4, 5, 6, 1000};
    for (int i = 7; i < 19; ++i)
        expected.push_back(i);
    expected.push_back(1000);
    EXPECT_EQ(board.seen, expected);
}

TEST_F(CmdServer, FullQueueIsReportedBeforeAnyWrite) {
    board.put(queue + 4, 3);
    // One free slot would hold just the closing record and no command, so nothing is written; the
    // queued list is dropped all the same.
    board.put(queue + 8, 1); // F = 1
    queue_tagged(2);
    EXPECT_EQ(send(), CMDQ_FULL);
    EXPECT_EQ(board.get(queue + 8), 1u);
    EXPECT_EQ(link_queued_count(), 0u);
}

TEST_F(CmdServer, OutOfRangeQueueHeaderWritesNothing) {
    struct Case {
        std::uint32_t length, read, write;
        std::int32_t code;
    };
    // Each case spoils one header word: length zero or above 64, or an index that is not below the
    // length. Accepting one would lead to writes outside the ring.
    const Case cases[] = {{0, 0, 0, CMDQ_MISSING},
                          {65, 0, 0, CMDQ_MISSING},
                          {64, 64, 0, CMDQ_MISSING},
                          {64, 0, 0x40000000, CMDQ_MISSING}};
    for (const auto& c : cases) {
        board.put(queue, c.length);
        board.put(queue + 4, c.read);
        board.put(queue + 8, c.write);
        queue_tagged(2);
        EXPECT_EQ(send(), c.code) << c.length << " " << c.read << " " << c.write;
        EXPECT_EQ(board.get(queue + 8), c.write);
        EXPECT_EQ(board.get(queue + 12 + 20), 0u);
    }
}

TEST_F(CmdServer, MissingQueueAndUnknownServer) {
    // The queue address is read from board memory at sending time, so a zero there means a known
    // server without a queue. Forgotten addresses give a different code.
    board.put(cqp_word, 0);
    queue_tagged(2);
    EXPECT_EQ(send(), CMDQ_MISSING);
    link_clear_cmd_server();
    queue_tagged(2);
    EXPECT_EQ(send(), CMDQ_NOT_FOUND);
    EXPECT_EQ(link_queued_count(), 0u);
}

TEST_F(CmdServer, SilentBoardTimesOutAfterTenSecondsAndMoreThan2500Polls) {
    board.answering = false;
    queue_tagged(2);
    EXPECT_EQ(send(), CMDQ_TIMEOUT);
    // Both limits must be passed. At 10 ms a poll the ten seconds are over after about 1000 polls,
    // so here the count decides, after 25.01 s of simulated time.
    EXPECT_EQ(polls, 2501);
    EXPECT_GT(clock.now / 1000000, 10u);
}

// SetUp has already found a server, so a failed search must also wipe the old addresses; otherwise
// commands would go to the queue of the earlier application.
TEST_F(CmdServer, MapWithoutServerForgetsTheAddresses) {
    std::string path = dir + "/plain.map";
    std::ofstream(path) << "27ff0048 D __cfg_CQP\n27ff004c D __cfg_AQP\n";
    VAR_AddrTable* table = nullptr;
    ASSERT_EQ(VAR_init_addr_table(path.c_str(), &table), 0);
    EXPECT_EQ(link_find_cmd_server(table), -1);
    VAR_dispose_addr_table(table);
    EXPECT_EQ(link_cmd_queue_word(), 0u);
    EXPECT_EQ(link_ack_queue_word(), 0u);
}
