// The command library and the APL transfers against a Jorvan and a Kestrin
// board published as memory-only boards, served by the simulated peers
// whenever the host yields while it waits.
#include "BoardDirectory.h"
#include "Zucoml32.h"
#include "apl/apl_peer.h"
#include "commands/sarnic_print.h"
#include "link/board_link.h"
#include "multiprocessing/mp_apl.h"
#include "multiprocessing/mpcmd.h"
#include "variables/data_types.h"
#include "win32/clock.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Points at the peer owned by the running fixture so that PeerClock can serve it. TearDown sets it
// to null first, after which sleeps no longer touch the mapped boards.
apl_peer::AplPeer* peer = nullptr;
// When false, the boards stay silent while the clock still runs, which is how tests keep a queue
// full or reach a timeout. StartPeer sets it back to true.
bool serving = true;

// The boards make progress only inside SleepMilliseconds, on the thread of the test itself. A
// sleep counts as 10 ms whatever length was asked for, so a timeout of seconds passes without real
// waiting.
class PeerClock : public korvant::Clock {
public:
    ULONGLONG NowMicroseconds() override { return now; }
    void SleepMilliseconds(DWORD) override {
        ++polls;
        now += 10000;
        if (peer && serving)
            peer->Serve();
    }
    ULONGLONG now = 0;
    std::uint64_t polls = 0;
};

// MAP_SHARED lets the peer and the library see each other's writes through the board's file, and
// the mapping outlives the closed descriptor. A failed open also ends in null, since mmap refuses
// the descriptor -1.
unsigned char* map_file(const std::string& path, std::size_t size) {
    int fd = ::open(path.c_str(), O_RDWR);
    void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    return p == MAP_FAILED ? nullptr : static_cast<unsigned char*>(p);
}

// BoardState is an index of 4-byte words in the control file. The word is stored high byte first,
// so 0, 0, 0, 1 is the value 1.
void set_running(const std::string& folder) {
    // Opening for input and output keeps the existing contents; output alone would truncate the
    // file and lose the other control words.
    std::fstream f(folder + "/control", std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(4 * korvant::boards::BoardState);
    const char running[4] = {0, 0, 0, 1};
    f.write(running, 4);
}

// Gives each test its own directory with the ini file, maps, system file and two published boards.
// The library and the peer work on the same memory files: the library through its board link, the
// peer through jmem and kmem.
class AplSystem : public ::testing::Test {
protected:
    void SetUp() override {
        const char* lib = std::getenv("SARNIC_LIB_DIR");
        // The skip leaves SetUp only. TearDown still runs, which is why it checks previous_clock,
        // jmem and kmem before it restores the clock, frees the library and unmaps.
        if (!lib)
            GTEST_SKIP() << "SARNIC_LIB_DIR not set; run through ctest";
        char tmpl[] = "/tmp/sarnic_mpcmd_XXXXXX";
        dir = ::mkdtemp(tmpl);
        dir = fs::canonical(dir).string();
        ::setenv("KORVANT_BOARDS", (dir + "/boards").c_str(), 1);
        ::setenv("KORVANT_MODULE_PATH", lib, 1);
        ::setenv("JARNBOK", dir.c_str(), 1);
        mpcmd_forget_ini_path();
        std::ofstream(dir + "/korvant.ini") << "[jor1]\nType=ZuJorvan\nProcessorName=master\n\n"
                                               "[kes1]\nType=ZuKestrin\nProcessorName=slave\n";
        fs::create_directories(dir + "/app");
        // The three variables lie at byte offsets 0, 0x40 and 0x80, the offsets that the tests
        // pass to K().
        const std::uint32_t kvar = layout.kestrin_base + layout.kestrin_vars;
        std::ofstream(dir + "/app/jor.map") << apl_peer::jorvan_map(layout);
        std::ofstream(dir + "/app/kes.map")
            << apl_peer::kestrin_map(layout) << std::hex << kvar << " D kes_i32\n"
            << kvar + 0x40 << " D kes_f64\n"
            << kvar + 0x80 << " D kes_ptr\n";
        std::ofstream(dir + "/app/jor.obj") << "object";
        std::ofstream(dir + "/app/kes.axp") << "object";
        // The explicit lengths keep the embedded zero bytes, at which a plain literal would end:
        // "master" 6, zero 1, "app/jor" 7, zero 1 and "xx" 2 make 17. The order of the entries
        // makes master processor 0 and slave processor 1.
        std::string data = std::string("APL\x1E\x00", 5) + std::string("master\0app/jor\0xx", 17) +
                           std::string("slave\0app/kes\0xx", 16) + std::string("NET_CONN\0", 9);
        std::ofstream(dir + "/sys.apl", std::ios::binary) << data;

        korvant::boards::BoardDescription j;
        j.folder = dir + "/boards/jor1";
        j.name = "jor1";
        j.type = 2;
        j.memory_base = layout.jorvan_base;
        j.application = dir + "/app/jor.obj";
        korvant::boards::BoardDescription k;
        k.folder = dir + "/boards/kes1";
        k.name = "kes1";
        k.type = 3;
        k.memory_base = layout.kestrin_base;
        k.application = dir + "/app/kes.axp";
        std::string error;
        // Sizes are in bytes. Jorvan addresses count 32-bit words, hence the factor 4 here and in
        // the mapping; Kestrin addresses count bytes.
        ASSERT_TRUE(korvant::boards::write_board(j, layout.jorvan_words * 4, error)) << error;
        ASSERT_TRUE(korvant::boards::write_board(k, layout.kestrin_bytes, error)) << error;
        // The control files have to exist by now, because set_running opens them without creating
        // them.
        set_running(j.folder);
        set_running(k.folder);
        jmem = map_file(j.folder + "/memory", layout.jorvan_words * 4);
        kmem = map_file(k.folder + "/memory", layout.kestrin_bytes);
        ASSERT_TRUE(jmem && kmem);
        previous_clock = korvant::SetClock(&clock);
        // The lambda captures nothing, so it can reach printed only because that is a static
        // member.
        sarnic_set_sinks([](const char* text) { printed += text; }, nullptr);
        ASSERT_EQ(link_load_library(), 1);
        ASSERT_EQ(link_register_host_app("Sarnic"), 0);
        host = mpcmd_get_host_app_index();
        StartPeer(3);
    }
    // Restarts the simulated boards on cleared Jorvan memory, so no queue, slot or channel state
    // survives; Kestrin memory keeps its contents. With channel_words 0 transfers have to go
    // through the command library.
    void StartPeer(std::uint32_t channel_words) {
        std::memset(jmem, 0, layout.jorvan_words * 4);
        the_peer = std::make_unique<apl_peer::AplPeer>(jmem, kmem, layout, channel_words);
        the_peer->Initialise();
        peer = the_peer.get();
        serving = true;
    }
    // Systems are closed while the library is still loaded, and the memory is unmapped last. The
    // loop covers the whole range of handles, so a test need not close what it opened.
    void TearDown() override {
        peer = nullptr;
        for (std::int32_t h = 0; h < mpcmd_max_systems; ++h)
            mpcmd_close_system(h);
        if (previous_clock || jmem) {
            korvant::SetClock(previous_clock);
            link_unregister_host_app();
            link_free_library();
        }
        sarnic_set_sinks(nullptr, nullptr);
        printed.clear();
        if (jmem)
            ::munmap(jmem, layout.jorvan_words * 4);
        if (kmem)
            ::munmap(kmem, layout.kestrin_bytes);
        fs::remove_all(dir);
    }
    // Uses EXPECT because ASSERT cannot be used in a function that returns a value. After a failed
    // open the caller goes on with the handle -1 or whatever the library stored.
    std::int32_t Open() {
        std::int32_t h = -1;
        EXPECT_EQ(mpcmd_open_system((dir + "/sys.apl").c_str(), &h), 0) << mpcmd_get_error_file();
        return h;
    }
    std::int32_t JorvanBoard() {
        std::int32_t b = -1;
        EXPECT_EQ(link_find_board("jor1", &b), 0);
        return b;
    }
    // Takes a word offset: J(0x3000 + i) steps through adjacent 32-bit words.
    std::uint32_t J(std::uint32_t offset) const { return layout.jorvan_base + offset; }
    // Takes a byte offset from the start of the Kestrin variables, so adjacent 32-bit words are 4
    // apart.
    std::uint32_t K(std::uint32_t offset) const {
        return layout.kestrin_base + layout.kestrin_vars + offset;
    }
    // Stores the high word at the lower address. For 2.5, whose bits are 0x4004000000000000,
    // 0x40040000 goes to address and 0 to address + 4.
    void SetKestrinDouble(std::uint32_t address, double d) {
        std::uint64_t bits = 0;
        std::memcpy(&bits, &d, 8);
        peer->SetKestrinWord(address, static_cast<std::uint32_t>(bits >> 32));
        peer->SetKestrinWord(address + 4, static_cast<std::uint32_t>(bits));
    }

    static std::string printed;
    std::string dir;
    apl_peer::Layout layout;
    std::unique_ptr<apl_peer::AplPeer> the_peer;
    unsigned char* jmem = nullptr;
    unsigned char* kmem = nullptr;
    PeerClock clock;
    korvant::Clock* previous_clock = nullptr;
    // The number this application got on registering. The board's position words hold it as the
    // owner of a result slot, and ENDSEQ records carry it.
    std::int32_t host = 0;
};
std::string AplSystem::printed;

TEST_F(AplSystem, RolesAndServingMasters) {
    const std::int32_t h = Open();
    std::int32_t role = -1, master = -1;
    ASSERT_EQ(mpcmd_get_cmd_server_role(h, 0, &role), 0);
    EXPECT_EQ(role, 2);
    ASSERT_EQ(mpcmd_get_cmd_server_role(h, 1, &role), 0);
    EXPECT_EQ(role, 1);
    EXPECT_EQ(mpcmd_get_master_processor(h, 1, &master), 0);
    EXPECT_EQ(master, 0);
    EXPECT_EQ(mpcmd_get_master_processor(h, 0, &master), 0);
    EXPECT_EQ(master, 0);
    // The system has processors 0 and 1, so index 2 is the first one past the end; h + 1 below is
    // a handle that was not opened.
    EXPECT_EQ(mpcmd_get_cmd_server_role(h, 2, &role), MPCMD_BAD_INDEX);
    EXPECT_EQ(mpcmd_get_cmd_server_role(h + 1, 0, &role), MPCMD_BAD_HANDLE);
    std::int32_t running = 0, current = 0;
    EXPECT_EQ(mpcmd_check_system_running(h, &running, &current), 0);
    EXPECT_EQ(running, 1);
    // kes1 has the slave role only and cannot be selected as master. The next line shows that
    // board names match without regard to case.
    EXPECT_EQ(mpcmd_select_master(h, "kes1"), MPCMD_NO_MASTER_BOARD);
    EXPECT_EQ(mpcmd_select_master(h, "JOR1"), 0);
}

TEST_F(AplSystem, RolesFromTheSymbolsOfTheMap) {
    struct Case {
        const char* symbols;
        int role;
    };
    // The role is a sum: 1 for a slave server, 2 for a master server. The master part counts only
    // when all four _cfg_ symbols are present, so the third case, without _cfg_AQP, stays 1 and
    // the fourth becomes 1 + 2 = 3.
    const Case cases[] = {
        {"", 0},
        {"slave_cmd_server_init", 1},
        {"slave_cmd_server_init master_cmd_server_init _cfg_STP _cfg_STRP _cfg_CQP", 1},
        {"slave_cmd_server_init master_cmd_server_init _cfg_STP _cfg_STRP _cfg_CQP _cfg_AQP", 3},
        {"master_cmd_server_init _cfg_STP _cfg_STRP _cfg_CQP _cfg_AQP", 2},
        {"master_cmd_server_init _cfg_STP _cfg_STRP _cfg_CQP", 0},
    };
    for (const Case& c : cases) {
        std::ofstream map(dir + "/app/jor.map");
        std::uint32_t a = 0x1000;
        std::string s = c.symbols;
        // Splits at single blanks. When no blank is left, end is npos, substr takes the rest and
        // at becomes npos, which ends the loop; the empty first case writes no symbol.
        for (std::size_t at = 0; !s.empty() && at != std::string::npos;) {
            const std::size_t end = s.find(' ', at);
            map << std::hex << a++ << " D " << s.substr(at, end - at) << "\n";
            at = end == std::string::npos ? end : end + 1;
        }
        map << "2000 D padding\n";
        // Closing flushes the map to disk before Open, which would otherwise find an incomplete
        // file.
        map.close();
        const std::int32_t h = Open();
        std::int32_t role = -1;
        ASSERT_EQ(mpcmd_get_cmd_server_role(h, 0, &role), 0);
        EXPECT_EQ(role, c.role) << c.symbols;
        mpcmd_close_system(h);
    }
}

TEST_F(AplSystem, SeventeenthOpenFindsNoSlot) {
    std::vector<std::int32_t> handles;
    for (int i = 0; i < 16; ++i)
        handles.push_back(Open());
    EXPECT_EQ(handles.back(), 15);
    // Starts at 7 so that the -1 checked below must come from the failed open.
    std::int32_t h = 7;
    EXPECT_EQ(mpcmd_open_system((dir + "/sys.apl").c_str(), &h), MPCMD_NO_SLOT);
    EXPECT_EQ(h, -1);
    // Frees a slot in the middle: the next open takes handle 4 again, after which all 16 are in
    // use.
    mpcmd_close_system(4);
    EXPECT_EQ(Open(), 4);
    // The table is full again here, yet the answer is MPCMD_NO_PATH, so a null path is reported
    // ahead of the missing slot.
    EXPECT_EQ(mpcmd_open_system(nullptr, &h), MPCMD_NO_PATH);
}

// The library reserves a result slot on the Jorvan board, and the Kestrin value arrives there. The
// caller then reads it from result.address and gives the slot back; the board stays locked
// throughout.
TEST_F(AplSystem, ReadOfAKestrinWordGoesThroughAResultSlot) {
    const std::int32_t h = Open();
    ASSERT_EQ(mpcmd_select_master(h, "jor1"), 0);
    peer->SetKestrinWord(K(0), 0x12345678);
    const std::int32_t board = JorvanBoard();
    ASSERT_EQ(link_lock_board(board), 0);
    MpcmdRequest request;
    request.target = 1;
    request.address = static_cast<std::int32_t>(K(0));
    MpcmdRequest result;
    ASSERT_EQ(mpcmd_request_read(h, request, &result), 0);
    EXPECT_EQ(result.target, 0) << "the serving master";
    EXPECT_EQ(result.value, 0) << "the first free slot";
    EXPECT_EQ(peer->JorvanWord(J(layout.position)), static_cast<std::uint32_t>(host));
    std::uint32_t word = 0;
    ASSERT_EQ(link_read_word(board, static_cast<std::uint32_t>(result.address), &word), 0);
    EXPECT_EQ(word, 0x12345678u);
    // The request answered with the serving master as target, but the release wants the processor
    // that was read, so target goes back to 1.
    result.target = 1;
    EXPECT_EQ(mpcmd_release_read(h, result), 0);
    EXPECT_EQ(peer->JorvanWord(J(layout.position)), 0u);
    link_unlock_board(board);
}

TEST_F(AplSystem, ReleasingAnotherHostsSlotIsRefused) {
    const std::int32_t h = Open();
    ASSERT_EQ(mpcmd_select_master(h, "jor1"), 0);
    const std::int32_t board = JorvanBoard();
    ASSERT_EQ(link_lock_board(board), 0);
    MpcmdRequest request;
    request.target = 1;
    request.address = static_cast<std::int32_t>(K(0));
    MpcmdRequest result;
    ASSERT_EQ(mpcmd_request_read(h, request, &result), 0);
    // Another host application takes the slot over on the board.
    peer->SetJorvanWord(J(layout.position), static_cast<std::uint32_t>(host + 1));
    result.target = 1;
    MpcmdSystemRecord* s = mpcmd_system(h);
    // The library's own copy of the slot owners is changed along with the board word, so both name
    // the other host.
    s->processors[0]->slots[0] = static_cast<std::uint32_t>(host + 1);
    EXPECT_EQ(mpcmd_release_read(h, result), MPCMD_BAD_RESULT_SLOT);
    EXPECT_EQ(peer->JorvanWord(J(layout.position)), static_cast<std::uint32_t>(host + 1));
    // The value field carries the slot number; 99 is not the slot that was reserved.
    result.value = 99;
    EXPECT_EQ(mpcmd_release_read(h, result), MPCMD_BAD_RESULT_SLOT);
    link_unlock_board(board);
}

TEST_F(AplSystem, NoFreeResultSlot) {
    const std::int32_t h = Open();
    ASSERT_EQ(mpcmd_select_master(h, "jor1"), 0);
    // A position word of 0 means a free slot, so a nonzero owner in each of them leaves none to
    // reserve.
    for (std::uint32_t i = 0; i < layout.result_slots; ++i)
        peer->SetJorvanWord(J(layout.position + i), 0x20000 + 9);
    const std::int32_t board = JorvanBoard();
    ASSERT_EQ(link_lock_board(board), 0);
    MpcmdRequest request;
    request.target = 1;
    MpcmdRequest result;
    EXPECT_EQ(mpcmd_request_read(h, request, &result), MPCMD_NO_RESULT_SLOT);
    link_unlock_board(board);
}

// 100 records are queued but 101 are taken: the sender adds an acknowledge of its own to the first
// piece and waits for it before it sends the rest.
TEST_F(AplSystem, HundredRecordsGoInAcknowledgedPieces) {
    const std::int32_t board = JorvanBoard();
    for (int i = 0; i < 99; ++i)
        mpcmd_queue(ZuCmdRec{ZuCMD_WRITEADR, 0, static_cast<std::int32_t>(J(0x3000 + i)), 0, i, 0});
    // ENDSEQ with the host number asks the board to acknowledge to this host, which ends the wait
    // of mpcmd_send_queue.
    mpcmd_queue(ZuCmdRec{ZuCMD_ENDSEQ, 0, host, 0, 0, 0});
    ASSERT_EQ(link_lock_board(board), 0);
    EXPECT_EQ(mpcmd_send_queue(board, J(layout.cfg_cqp), J(layout.cfg_aqp), host), 0);
    link_unlock_board(board);
    EXPECT_EQ(mpcmd_pending_count(), 0u);
    // 63 free slots: 62 records and the acknowledge, then the other 37 and 1.
    EXPECT_EQ(peer->records_taken(), 63u + 38u);
    for (std::uint32_t i = 0; i < 99; ++i)
        ASSERT_EQ(peer->JorvanWord(J(0x3000 + i)), i);
}

TEST_F(AplSystem, QueueWithThreeFreeSlotsIsFull) {
    const std::int32_t board = JorvanBoard();
    peer->SetJorvanWord(J(layout.queue + 1), 10);
    // The header holds size, read index and write index. With read 10 and write 6 there are 10 - 6
    // - 1 = 3 free slots, as one stays empty to tell a full ring from an empty one.
    peer->SetJorvanWord(J(layout.queue + 2), 6);
    serving = false;
    mpcmd_queue(ZuCmdRec{ZuCMD_ENDSEQ, 0, host, 0, 0, 0});
    ASSERT_EQ(link_lock_board(board), 0);
    EXPECT_EQ(mpcmd_send_queue(board, J(layout.cfg_cqp), J(layout.cfg_aqp), host),
              MPCMD_QUEUE_FULL);
    link_unlock_board(board);
    EXPECT_EQ(peer->JorvanWord(J(layout.queue + 2)), 6u) << "nothing written";
    // The queued record is dropped even though sending failed, so it cannot slip into the next
    // sequence.
    EXPECT_EQ(mpcmd_pending_count(), 0u);
}

TEST_F(AplSystem, QueueHeaderOutsideItsRingIsRefused) {
    const std::int32_t board = JorvanBoard();
    serving = false;
    // A size of 0, a size of 65, then for a ring of 64 a read index of 64 and a write index of
    // 900, where 0 to 63 is allowed.
    const std::uint32_t headers[][3] = {{0, 0, 0}, {65, 0, 0}, {64, 64, 0}, {64, 0, 900}};
    for (const auto& hd : headers) {
        for (std::uint32_t i = 0; i < 3; ++i)
            peer->SetJorvanWord(J(layout.queue + i), hd[i]);
        mpcmd_queue(ZuCmdRec{ZuCMD_ENDSEQ, 0, host, 0, 0, 0});
        ASSERT_EQ(link_lock_board(board), 0);
        EXPECT_EQ(mpcmd_send_queue(board, J(layout.cfg_cqp), J(layout.cfg_aqp), host),
                  MPCMD_WORD_ZERO)
            << hd[0] << " " << hd[1] << " " << hd[2];
        link_unlock_board(board);
        // The write index is as it was, so no record was announced to the board.
        EXPECT_EQ(peer->JorvanWord(J(layout.queue + 2)), hd[2]);
    }
}

TEST_F(AplSystem, RouteEntriesBeyondAnyTableAreMissing) {
    const std::int32_t h = Open();
    ASSERT_EQ(mpcmd_select_master(h, "jor1"), 0);
    // Changed only after the system was opened and its master selected, and still in force, so the
    // route is read no earlier than the request.
    peer->SetJorvanWord(J(layout.route + 1), 0x7FFFFFFF);
    const std::int32_t board = JorvanBoard();
    ASSERT_EQ(link_lock_board(board), 0);
    MpcmdRequest request;
    request.target = 1;
    MpcmdRequest result;
    EXPECT_EQ(mpcmd_request_read(h, request, &result), MPCMD_NO_ENTRY);
    peer->SetJorvanWord(J(layout.route + 1), 0);
    peer->SetJorvanWord(J(layout.table + 6), 0xFFFFFFF0u); // position-management count
    // Makes the next request copy the tables from the board again; with the earlier copy it would
    // not see the changed count.
    mpcmd_system(h)->processors[0]->tables_copied = 0;
    EXPECT_EQ(mpcmd_request_read(h, request, &result), MPCMD_NO_ENTRY);
    link_unlock_board(board);
}

// ------------------------------------------------------------ APL transfers

class AplTransfer : public AplSystem {
protected:
    // A skip or failed assertion in the base SetUp returns only from that function, so a null jmem
    // is the sign to stop here too.
    void SetUp() override {
        AplSystem::SetUp();
        if (!jmem)
            return;
        handle = Open();
        system.Attach(handle);
    }
    CMpAplSystem system;
    std::int32_t handle = -1;
};

TEST_F(AplTransfer, ChannelOfThreeWordsMovesEightBytesAndThenTwo) {
    // Ten bytes of 16-bit values: steps of 8 bytes (3 words used as 2) and 2.
    const double values[5] = {1, -2, 300, -4000, 5};
    ASSERT_EQ(system.WriteVariable(Int16, values, 5, K(0x100), 0, "slave"), 0) << printed;
    EXPECT_EQ(peer->channel_steps(), 2u);
    // The first two values share a word, the first one in the high half: 1 is 0x0001 and -2 is
    // 0xFFFE.
    EXPECT_EQ(peer->KestrinWord(K(0x100)), 0x0001FFFEu);
    double back[5] = {};
    ASSERT_EQ(system.ReadVariable(Int16, back, 5, K(0x100), 0, "SLAVE"), 0);
    EXPECT_EQ(peer->channel_steps(), 4u);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(back[i], values[i]) << i;
    EXPECT_EQ(peer->JorvanWord(J(layout.channel + 2)), 0u) << "the channel is free again";
}

// The word at K(0x80) holds the address K(0x200). The offset counts elements, so offset 1 of an
// 8-byte type reads at K(0x208).
TEST_F(AplTransfer, ChannelReadsThroughAPointerWithItsOffset) {
    peer->SetKestrinWord(K(0x80), K(0x200));
    SetKestrinDouble(K(0x208), 2.5);
    double value = 0;
    ASSERT_EQ(system.ReadVariable(FloatIeee64Ptr, &value, 1, K(0x80), 1, "slave"), 0);
    EXPECT_EQ(value, 2.5);
}

TEST_F(AplTransfer, WithoutEventBufferTheCommandLibraryDeliversDoublesAsSingles) {
    StartPeer(0);
    // A new object, attached after the restart, carries over nothing learned from the peer that
    // had a channel.
    CMpAplSystem fresh;
    fresh.Attach(handle);
    SetKestrinDouble(K(0x40), 0.1);
    SetKestrinDouble(K(0x48), -7.0);
    double values[2] = {};
    ASSERT_EQ(fresh.ReadVariable(FloatIeee64, values, 2, K(0x40), 0, "slave"), 0) << printed;
    // 0.1 has no exact single, so the value read is the double of 0.1f; -7.0 is exact in both
    // widths and comes back unchanged.
    EXPECT_EQ(values[0], static_cast<double>(0.1f));
    EXPECT_EQ(values[1], -7.0);
    EXPECT_EQ(peer->JorvanWord(J(layout.position)), 0u) << "slots released";
    const double written[2] = {1.25, 3.0};
    ASSERT_EQ(fresh.WriteVariable(FloatIeee64, written, 2, K(0x40), 0, "slave"), 0);
    // Writing does store a double: 1.25 is 0x3FF4000000000000, of which this is the high word.
    EXPECT_EQ(peer->KestrinWord(K(0x40)), 0x3FF40000u);
    EXPECT_EQ(peer->KestrinWord(K(0x48)), 0x40080000u);
    const double ints[1] = {-3};
    ASSERT_EQ(fresh.WriteVariable(Int32, ints, 1, K(0), 0, "slave"), 0);
    EXPECT_EQ(peer->KestrinWord(K(0)), 0xFFFFFFFDu);
    double i16 = 0;
    // Int16 moves through the channel but has no path through the command library.
    EXPECT_EQ(fresh.ReadVariable(Int16, &i16, 1, K(0), 0, "slave"), APLX_TYPE);
}

TEST_F(AplTransfer, UselessChannelsAndMissingRoutes) {
    double v = 0;
    // The channel is used in pairs of words: 3 count as 2, and 1 counts as 0, which leaves nothing
    // to move data with.
    peer->SetJorvanWord(J(layout.channel + 1), 1); // one word, used as none
    EXPECT_EQ(system.ReadVariable(Int32, &v, 1, K(0), 0, "slave"), APLX_CHANNEL_USELESS);
    peer->SetJorvanWord(J(layout.channel + 1), 0x40000000); // far beyond the board
    EXPECT_EQ(system.ReadVariable(Int32, &v, 1, K(0), 0, "slave"), APLX_CHANNEL_USELESS);
    // Restores a usable size so that only the channel address on the next line is at fault.
    peer->SetJorvanWord(J(layout.channel + 1), 4);
    peer->SetJorvanWord(J(layout.channel), 0xFFFFF);
    EXPECT_EQ(system.ReadVariable(Int32, &v, 1, K(0), 0, "slave"), APLX_CHANNEL_USELESS);
    // The channel is still unusable here, so the unknown processor name is noticed before the
    // channel is looked at.
    EXPECT_EQ(system.ReadVariable(Int32, &v, 1, K(0), 0, "nobody"), 110);

    CMpAplSystem unrouted;
    unrouted.Attach(handle);
    // Marks the slave as having no route. The bad channel address is still set, so the route is
    // checked first.
    peer->SetJorvanWord(J(layout.route + 1), 0xFFFFFFFFu);
    EXPECT_EQ(unrouted.ReadVariable(Int32, &v, 1, K(0), 0, "slave"), APLX_NO_ROUTE);
}

TEST_F(AplTransfer, KestrinThatServesItselfIsNotReachable) {
    // Processor counts from 1, so 2 is the slave that mpcmd calls index 1. The serving field
    // counts the same way, and 2 makes the Kestrin its own server.
    CMpAplProcessor* kestrin = system.Processor(2);
    ASSERT_NE(kestrin, nullptr);
    kestrin->serving = 2;
    double v = 0;
    EXPECT_EQ(system.ReadVariable(Int32, &v, 1, K(0), 0, "slave"), APLX_NOT_REACHABLE);
}

TEST_F(AplTransfer, ChannelTimesOutWhenNobodyAnswers) {
    // The library's wait still moves the clock on by 10 ms a poll, so the timeout is reached
    // quickly.
    serving = false;
    double v = 0;
    EXPECT_EQ(system.ReadVariable(Int32, &v, 1, K(0), 0, "slave"), APLX_CHANNEL_TIMEOUT);
}

} // namespace
