/*
 * Tests how the host adds a host-service program to the board's service table and removes it,
 * including boards that refuse, answer late or stay silent. A small command server works on the
 * same memory file that the link library opens. No second thread is involved: whenever the host
 * sleeps while waiting, the replaced clock advances its time and lets the server take one poll.
 * This makes timeouts quick and repeatable.
 */
#include "BoardDirectory.h"
#include "Zucoml32.h"
#include "capture/capture_gen.h"
#include "capture/capture_install.h"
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

// Address of the memory file's first byte; every address used here is turned into a file offset by
// subtracting it.
constexpr std::uint32_t base = 0x27F00000;
constexpr std::uint32_t queue = 0x27F10000;
constexpr std::uint32_t ack_queue = 0x27F20000;

// The board's command server as far as service tables go, played over the
// memory file: it answers commands 17 and 18 in the slot the record names,
// from a given poll on (a board that is late), or never.
struct TableServer {
    unsigned char* mem = nullptr;
    // Compared with the running poll count, which is not reset between host calls.
    long answer_from_poll = 0; // -1: never
    long polls = 0;
    std::int32_t install_answer = 3; // index of the new entry, or a refusal
    std::vector<std::int32_t> commands;

    // Board memory is big-endian, so the bytes are assembled explicitly, whatever the host's
    // order.
    std::uint32_t get(std::uint32_t addr) const {
        const unsigned char* p = mem + (addr - base);
        return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 |
               p[3];
    }
    void put(std::uint32_t addr, std::uint32_t v) {
        unsigned char* p = mem + (addr - base);
        for (int k = 0; k < 4; ++k)
            p[k] = static_cast<unsigned char>(v >> (24 - 8 * k));
    }
    // The queue is a ring: length, read index and write index, then records of 24 bytes. Record 2
    // thus lies at queue + 12 + 48. Records are consumed until the read index meets the write
    // index.
    void serve() {
        ++polls;
        if (answer_from_poll < 0 || polls < answer_from_poll)
            return;
        std::uint32_t length = get(queue), read = get(queue + 4);
        while (read != get(queue + 8)) {
            const std::uint32_t rec = queue + 12 + 24 * read;
            const auto cmd = static_cast<std::int32_t>(get(rec));
            const std::uint32_t slot = get(rec + 16);
            commands.push_back(cmd);
            // The upper half carries the result and the lower half the slot: index 3 in slot 5
            // gives 0x00030005, refusal -4 gives 0xFFFC0005. The host must therefore read the
            // upper half as signed.
            if (cmd == 17)
                put(ack_queue + 4 * slot, static_cast<std::uint32_t>(install_answer) << 16 | slot);
            if (cmd == 18)
                put(ack_queue + 4 * slot, slot);
            read = (read + 1) % length;
            put(queue + 4, read);
        }
    }
};

TableServer* server = nullptr;

class PollClock : public korvant::Clock {
public:
    ULONGLONG NowMicroseconds() override { return now; }
    void SleepMilliseconds(DWORD) override {
        // Each sleep counts as 10 ms, whatever was asked for, so 3000 polls amount to 30 simulated
        // seconds.
        now += 10000;
        if (server)
            server->serve();
    }
    ULONGLONG now = 0;
};

class HostServiceInstall : public ::testing::Test {
protected:
    void SetUp() override {
        const char* lib = std::getenv("SARNIC_LIB_DIR");
        if (!lib)
            GTEST_SKIP() << "SARNIC_LIB_DIR not set; run through ctest";
        char tmpl[] = "/tmp/capture_install_test_XXXXXX";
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
        const std::string map = b.folder + "/demo.map";
        std::ofstream(map)
            << "27ff0048 D __cfg_CQP\n27ff004c D __cfg_AQP\n20001000 T master_cmd_server_init\n";
        int fd = ::open((b.folder + "/memory").c_str(), O_RDWR);
        // A shared mapping, so that the server and the link library see each other's writes. It
        // outlives the descriptor closed next.
        board.mem = static_cast<unsigned char*>(
            ::mmap(nullptr, 0x100000, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
        ::close(fd);
        // The map file gives the addresses of two pointer words; these lines store the queue
        // addresses in them, which must happen before the link looks for the command server.
        board.put(0x27FF0048, queue);
        board.put(0x27FF004C, ack_queue);
        board.put(queue, 64);
        server = &board;
        previous_clock = korvant::SetClock(&clock);
        sarnic_set_sinks([](const char*) {}, nullptr);
        ASSERT_EQ(link_load_library(), 1);
        ASSERT_EQ(link_register_host_app("Sarnic"), 0);
        ASSERT_EQ(link_find_board("alvor1", &index), 0);
        VAR_AddrTable* table = nullptr;
        ASSERT_EQ(VAR_init_addr_table(map.c_str(), &table), 0);
        ASSERT_EQ(link_find_cmd_server(table), 0);
        VAR_dispose_addr_table(table);
        // The handle -1 means that no table entry is installed yet.
        hsvc_download[2] = HsvcDownload{base + 0x1040, 40, -1};
        // The lock is held for the whole test and released in TearDown.
        ASSERT_EQ(link_lock_board(index), 0);
    }
    void TearDown() override {
        // The index is still -1 when SetUp skipped or failed before finding the board, and then
        // there is no lock to release.
        if (index >= 0)
            link_unlock_board(index);
        hsvc_download[2] = HsvcDownload{};
        server = nullptr;
        // The clock is a member of the fixture, so leaving it installed would keep a pointer to a
        // destroyed object.
        korvant::SetClock(previous_clock);
        link_clear_cmd_server();
        link_unregister_host_app();
        link_free_library();
        sarnic_set_sinks(nullptr, nullptr);
        if (board.mem)
            ::munmap(board.mem, 0x100000);
        fs::remove_all(dir);
    }

    std::string dir;
    TableServer board;
    std::int32_t index = -1;
    PollClock clock;
    korvant::Clock* previous_clock = nullptr;
};

TEST_F(HostServiceInstall, AnsweredInstallKeepsTheBoardsIndex) {
    EXPECT_EQ(hostsvc_install(index, 2), 0);
    EXPECT_EQ(hsvc_download[2].handle, 3);
    EXPECT_EQ(hostsvc_remove(index, 2), 1);
    EXPECT_EQ(hsvc_download[2].handle, -1);
    EXPECT_EQ(board.commands, (std::vector<std::int32_t>{17, 18}));
}

TEST_F(HostServiceInstall, RefusalsMapToTheirResults) {
    // Each refusal has its own result; 2 is absent because it reports a board that did not answer
    // in time.
    const struct { std::int32_t answer, result; } cases[] = {{-4, 3}, {-3, 5}, {-2, 1}, {-1, 4}};
    for (const auto& c : cases) {
        board.install_answer = c.answer;
        EXPECT_EQ(hostsvc_install(index, 2), c.result) << c.answer;
        EXPECT_EQ(hsvc_download[2].handle, -1);
    }
}

TEST_F(HostServiceInstall, LateInstallIsRemovedBeforeTheBufferGoes) {
    // The board wakes up only after the host's first wait has given up.
    board.answer_from_poll = 3000;
    EXPECT_EQ(hostsvc_install(index, 2), 2);
    // Shows that the first wait ended before poll 3000. The install command still sits in the
    // queue, and the board will carry it out once it wakes.
    EXPECT_TRUE(board.commands.empty());
    // Waits on for the late answer and then sends the removal, so the table no longer refers to
    // the program when its buffer is released.
    EXPECT_TRUE(hostsvc_settle_late_install(index, 2));
    EXPECT_EQ(board.commands, (std::vector<std::int32_t>{17, 18}));
    EXPECT_EQ(hsvc_download[2].handle, -1);
}

TEST_F(HostServiceInstall, BoardThatNeverAnswersKeepsItsBuffer) {
    board.answer_from_poll = -1;
    EXPECT_EQ(hostsvc_install(index, 2), 2);
    // False means that the install may still happen, so the caller must not give the buffer away.
    EXPECT_FALSE(hostsvc_settle_late_install(index, 2));
}

} // namespace
