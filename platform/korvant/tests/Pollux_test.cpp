/*
 * Runs the Pollux board calls against boards that are ordinary files in a temporary directory, and
 * checks the results both through the calls and in the raw files. The fixture writes two boards,
 * names their directory in KORVANT_BOARDS and registers one host application; the tests built on
 * it start from that handle and those two indices. Lock and allocation tests fork children that
 * register for themselves, meet the parent in the shared board files, and report through pipes or
 * exit codes. The BoardDirectory tests need no fixture and hand bad description files straight to
 * read_board.
 */
#include "BoardDirectory.h"
#include "Pollux.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using korvant::boards::BoardDescription;

namespace {

// Gives each test a fresh board directory, a registered handle and the indices of two boards:
// alvor, addressed in bytes from 0x27F00000, and lomeda, addressed in words from 0. A failed
// ASSERT in SetUp keeps the test body from running, so bodies may rely on all three.
class PolluxTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so the template has to be a writable array.
        char tmpl[] = "/tmp/pollux_test_XXXXXX";
        dir = ::mkdtemp(tmpl);
        ::setenv("KORVANT_BOARDS", dir.c_str(), 1);
        // 0x100000 bytes from 0x27F00000 make 0x27FFFFFC the last word, and host memory begins
        // halfway, at 0x27F80000.
        add_board("alvor1", 10, 0x27F00000, 0x100000);
        // Type 4 counts addresses in words: 0x10000 bytes are the word addresses 0 to 0x3FFF.
        add_board("lomeda1", 4, 0, 0x10000);
        ASSERT_EQ(Pollux_RegisterHostApp(&handle, "Tester", nullptr), 0);
        ASSERT_EQ(Pollux_FindBoard(handle, "alvor1", &alvor), 0);
        // The upper-case spelling is deliberate: lookup has to find the folder lomeda1 whatever
        // the case.
        ASSERT_EQ(Pollux_FindBoard(handle, "LOMEDA1", &lomeda), 0);
    }
    void TearDown() override {
        // Unregistering comes first, while the directory that holds the registration files still
        // exists.
        Pollux_UnregisterHostApp(&handle);
        fs::remove_all(dir);
    }
    void add_board(const std::string& name, unsigned type, std::uint32_t base,
                   std::uint32_t bytes) {
        BoardDescription b;
        b.folder = dir + "/" + name;
        b.name = name;
        b.type = type;
        b.memory_base = base;
        // Only 64 bytes are given to host memory, so the allocation tests can reach the end of the
        // region with a few small blocks.
        b.hostmem_base = base + bytes / 2;
        b.hostmem_size = 64;
        std::string error;
        ASSERT_TRUE(korvant::boards::write_board(b, bytes, error)) << error;
    }
    // Reads the board's memory file without the library, so byte order is seen as stored. The
    // offset counts bytes from the start of the file, not board addresses: 0x27F00010 on alvor1 is
    // offset 0x10. Bytes past the end of the file come back as zero.
    std::vector<unsigned char> raw(const std::string& board, std::size_t offset, std::size_t n) {
        std::ifstream in(dir + "/" + board + "/memory", std::ios::binary);
        in.seekg(static_cast<std::streamoff>(offset));
        std::vector<unsigned char> bytes(n);
        in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(n));
        return bytes;
    }

    std::string dir;
    std::int32_t handle = 0;
    std::int32_t alvor = -1;
    std::int32_t lomeda = -1;
};

} // namespace

// The fixture already holds handle 1, so 48 more registrations use up 2 to 49 and the next one has
// to be refused.
TEST_F(PolluxTest, HandsOutHandlesOneToFortyNineNeverZero) {
    EXPECT_EQ(handle, 1);
    std::vector<std::int32_t> more;
    for (int i = 0; i < 48; ++i) {
        std::int32_t h = 0;
        ASSERT_EQ(Pollux_RegisterHostApp(&h, "More", nullptr), 0);
        EXPECT_GE(h, 2);
        EXPECT_LE(h, 49);
        more.push_back(h);
    }
    std::int32_t h = 0;
    EXPECT_EQ(Pollux_RegisterHostApp(&h, "Full", nullptr), POLLUX_ERR_FULL);
    for (auto& m : more)
        EXPECT_EQ(Pollux_UnregisterHostApp(&m), 0);
    // The refused registration must not have left a usable handle in h.
    EXPECT_EQ(Pollux_UnregisterHostApp(&h), POLLUX_ERR_HANDLE);
}

TEST_F(PolluxTest, BlocksAreBigEndianOnTheBoardAndHostOrderInTheBuffer) {
    const std::uint32_t words[] = {0x11223344u, 0xA0B0C0D0u};
    ASSERT_EQ(Pollux_WriteBlock(handle, alvor, 0x27F00010, 2, words), 0);
    // The most significant byte comes first in the file whatever the host's own order is:
    // 0x11223344 is stored as 11 22 33 44.
    EXPECT_EQ(raw("alvor1", 0x10, 8),
              (std::vector<unsigned char>{0x11, 0x22, 0x33, 0x44, 0xA0, 0xB0, 0xC0, 0xD0}));
    const std::uint16_t halves[] = {0x1234, 0xABCD};
    ASSERT_EQ(Pollux_WriteBlock16(handle, alvor, 0x27F00020, 2, halves), 0);
    EXPECT_EQ(raw("alvor1", 0x20, 4), (std::vector<unsigned char>{0x12, 0x34, 0xAB, 0xCD}));
    const std::uint64_t wide = 0x0102030405060708ull;
    ASSERT_EQ(Pollux_WriteBlock64(handle, alvor, 0x27F00030, 1, &wide), 0);
    EXPECT_EQ(raw("alvor1", 0x30, 8), (std::vector<unsigned char>{1, 2, 3, 4, 5, 6, 7, 8}));

    std::uint32_t word = 0;
    // 0x27F00014 is the second word of the block written at 0x27F00010, so single-word and block
    // access must agree on layout.
    ASSERT_EQ(Pollux_ReadWord(handle, alvor, 0x27F00014, &word), 0);
    EXPECT_EQ(word, 0xA0B0C0D0u);
    std::uint16_t half[2] = {};
    // Reads the first 32-bit word again as two halves. With big-endian storage the upper half,
    // 0x1122, lies at the lower address.
    ASSERT_EQ(Pollux_ReadBlock16(handle, alvor, 0x27F00010, 2, half), 0);
    EXPECT_EQ(half[0], 0x1122);
    EXPECT_EQ(half[1], 0x3344);
    std::uint64_t back = 0;
    ASSERT_EQ(Pollux_ReadBlock64(handle, alvor, 0x27F00030, 1, &back), 0);
    EXPECT_EQ(back, wide);
}

TEST_F(PolluxTest, WordAddressedBoardsCountAddressesInWords) {
    // Word address 3 is byte 3 * 4 = 12 of the memory file.
    ASSERT_EQ(Pollux_WriteWord(handle, lomeda, 3, 0xCAFEF00Du), 0);
    EXPECT_EQ(raw("lomeda1", 12, 4), (std::vector<unsigned char>{0xCA, 0xFE, 0xF0, 0x0D}));
    std::uint32_t type = 0;
    ASSERT_EQ(Pollux_GetBoardType(handle, lomeda, &type), 0);
    // Only the low 16 bits are compared with the type from the description; the test leaves the
    // upper bits open.
    EXPECT_EQ(type & 0xFFFF, 4u);
}

TEST_F(PolluxTest, AccessOutsideTheBoardMemoryFails) {
    std::uint32_t word = 0;
    std::uint32_t block[4] = {};
    struct Case {
        std::int32_t board;
        std::uint32_t addr;
        std::uint32_t count;
    };
    // In order: the word just below the base; a block that starts on the last word and runs one
    // past it; an address so high that adding the length would wrap in 32 bits; the first word
    // address past lomeda's 0x4000 words; and a two-word block starting on its last word.
    const Case cases[] = {{alvor, 0x27EFFFFC, 1},
                          {alvor, 0x27FFFFFC, 2},
                          {alvor, 0xFFFFFFFF, 1},
                          {lomeda, 0x4000, 1},
                          {lomeda, 0x3FFF, 2}};
    for (const auto& c : cases)
        EXPECT_EQ(Pollux_ReadBlock(handle, c.board, c.addr, c.count, block), POLLUX_ERR_ADDRESS)
            << c.addr;
    // Only indices 0 and 1 are in use here, and handle + 20 was never registered; each mistake has
    // its own error code.
    EXPECT_EQ(Pollux_ReadWord(handle, 7, 0, &word), POLLUX_ERR_BOARD);
    EXPECT_EQ(Pollux_ReadWord(handle + 20, alvor, 0x27F00000, &word), POLLUX_ERR_HANDLE);
}

TEST_F(PolluxTest, BoardLockExcludesAnotherProcessUntilItLetsGo) {
    // One pipe for each direction fixes the order: the parent tries the lock only after the child
    // reports, and the child lets go only after the parent has tried.
    int to_parent[2], to_child[2];
    ASSERT_EQ(::pipe(to_parent), 0);
    ASSERT_EQ(::pipe(to_child), 0);
    pid_t pid = ::fork();
    // The child registers for itself, so it is a host application of its own rather than a copy of
    // the parent's. It leaves through _exit, or it would go on into TearDown and the remaining
    // tests.
    if (pid == 0) {
        std::int32_t h = 0, index = -1;
        char ok = (Pollux_RegisterHostApp(&h, "Child", nullptr) == 0 &&
                   Pollux_FindBoard(h, "alvor1", &index) == 0 && Pollux_LockBoard(h, index) == 0)
                      ? 'y'
                      : 'n';
        (void)!::write(to_parent[1], &ok, 1);
        char go;
        (void)!::read(to_child[0], &go, 1);
        Pollux_UnlockBoard(h, index);
        ::_exit(0);
    }
    char ok = 0;
    ASSERT_EQ(::read(to_parent[0], &ok, 1), 1);
    ASSERT_EQ(ok, 'y');
    // A held lock is reported at once with a code; the call does not wait, or this line would
    // hang, since the child is itself waiting for the parent's byte.
    EXPECT_EQ(Pollux_LockBoard(handle, alvor), POLLUX_ERR_LOCKED);
    (void)!::write(to_child[1], "g", 1);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // waitpid has returned, so the child's unlock is certainly done.
    EXPECT_EQ(Pollux_LockBoard(handle, alvor), 0);
    // Taking the lock again while holding it is no conflict.
    EXPECT_EQ(Pollux_LockBoard(handle, alvor), 0);
    EXPECT_EQ(Pollux_UnlockBoard(handle, alvor), 0);
}

namespace {

// A child process that registers, takes the board lock of alvor1 and reports
// 'y' (or 'n') on `report`; then it waits for a byte on `go` and ends as
// `how` says: 'u' unlocks and exits, 'x' exits holding the lock, 'k' waits to
// be killed. 'c' contends: it reports the lock's result code instead.
pid_t lock_child(int report, int go, char how) {
    pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    std::int32_t h = 0, index = -1;
    // -1000 stands for a failed registration or lookup, so that a broken setup is reported as 'n'
    // and not taken for a held lock.
    const int code = Pollux_RegisterHostApp(&h, "Child", nullptr) == 0 &&
                             Pollux_FindBoard(h, "alvor1", &index) == 0
                         ? Pollux_LockBoard(h, index)
                         : -1000;
    char ok = how == 'c' ? static_cast<char>(code == POLLUX_ERR_LOCKED ? 'L'
                                             : code == 0               ? 'y'
                                                                       : 'n')
                         : (code == 0 ? 'y' : 'n');
    (void)!::write(report, &ok, 1);
    char byte;
    // Never reads go: only a signal ends this child, so none of its own code can release the lock.
    if (how == 'k')
        for (;;)
            ::pause();
    (void)!::read(go, &byte, 1);
    // 'x' skips this and exits with the lock held. For 'c' the unlock follows a refused lock, and
    // the contention test relies on that leaving the parent's lock untouched.
    if (how == 'u' || how == 'c')
        Pollux_UnlockBoard(h, index);
    ::_exit(0);
}

} // namespace

// The board lock of a process that dies holding it (an exit without letting
// go, or a kill) does not keep the board from the next user.
TEST_F(PolluxTest, BoardLockOfAProcessThatDiedHoldingItIsFree) {
    for (char how : {'x', 'k'}) {
        SCOPED_TRACE(how);
        int report[2], go[2];
        ASSERT_EQ(::pipe(report), 0);
        ASSERT_EQ(::pipe(go), 0);
        const pid_t pid = lock_child(report[1], go[0], how);
        char ok = 0;
        ASSERT_EQ(::read(report[0], &ok, 1), 1);
        ASSERT_EQ(ok, 'y');
        // The holder is still alive here, so the lock must still count; only its death may free
        // it.
        EXPECT_EQ(Pollux_LockBoard(handle, alvor), POLLUX_ERR_LOCKED);
        if (how == 'k')
            ::kill(pid, SIGKILL);
        else
            (void)!::write(go[1], "g", 1);
        // Collecting the child first makes sure it is dead before the lock is tried again.
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_EQ(Pollux_LockBoard(handle, alvor), 0);
        EXPECT_EQ(Pollux_UnlockBoard(handle, alvor), 0);
        // Each round opens two new pipes, so all four ends are closed before the next.
        for (int fd : {report[0], report[1], go[0], go[1]})
            ::close(fd);
    }
    // The dead holders' owner files are gone once found dead or swept.
    std::int32_t other = 0;
    ASSERT_EQ(Pollux_RegisterHostApp(&other, "Other", nullptr), 0);
    int owner_files = 0;
    // rfind with position 0 can match only at the start of the name, which makes it a prefix test.
    for (const auto& e : fs::directory_iterator(dir + "/.hostapps"))
        owner_files += e.path().filename().string().rfind("owner-", 0) == 0;
    // This process has two handles registered now, yet one file is expected: owner files go by
    // process, not by handle.
    EXPECT_EQ(owner_files, 1) << "only this process's own";
    Pollux_UnregisterHostApp(&other);
}

// Two processes contend for one board, both ways; and two handles of one
// process exclude each other as two processes do.
TEST_F(PolluxTest, BoardLockContendedBetweenProcessesAndHandles) {
    // The parent takes the lock before the fork, so the child is bound to meet a held lock.
    ASSERT_EQ(Pollux_LockBoard(handle, alvor), 0);
    int report[2], go[2];
    ASSERT_EQ(::pipe(report), 0);
    ASSERT_EQ(::pipe(go), 0);
    // This child tries the lock, reports, and then calls unlock although it was refused.
    pid_t pid = lock_child(report[1], go[0], 'c');
    char seen = 0;
    ASSERT_EQ(::read(report[0], &seen, 1), 1);
    EXPECT_EQ(seen, 'L') << "the child must find the board locked";
    (void)!::write(go[1], "g", 1);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // The child's failed attempt left the parent's lock as it was.
    std::int32_t other = 0;
    ASSERT_EQ(Pollux_RegisterHostApp(&other, "Other", nullptr), 0);
    // The same process already holds the board through another handle, so ownership goes by handle
    // and not merely by process. It also shows that the child's unlock changed nothing.
    EXPECT_EQ(Pollux_LockBoard(other, alvor), POLLUX_ERR_LOCKED);
    EXPECT_EQ(Pollux_LockBoard(other, lomeda), 0) << "another board is free";
    ASSERT_EQ(Pollux_UnlockBoard(handle, alvor), 0);
    // After the first handle lets go, the roles swap: the second gets the board and the first is
    // refused.
    EXPECT_EQ(Pollux_LockBoard(other, alvor), 0);
    EXPECT_EQ(Pollux_LockBoard(handle, alvor), POLLUX_ERR_LOCKED);
    // Unregistering lets go of what the handle held.
    ASSERT_EQ(Pollux_UnregisterHostApp(&other), 0);
    // The pipes can be used again because the earlier child has read its one byte and gone. A 'y'
    // shows that unregistering released the lock without a call to unlock.
    pid = lock_child(report[1], go[0], 'u');
    ASSERT_EQ(::read(report[0], &seen, 1), 1);
    EXPECT_EQ(seen, 'y') << "the child gets the board after the handle went";
    EXPECT_EQ(Pollux_LockBoard(handle, alvor), POLLUX_ERR_LOCKED);
    (void)!::write(go[1], "g", 1);
    ::waitpid(pid, &status, 0);
    EXPECT_EQ(Pollux_LockBoard(handle, alvor), 0);
    EXPECT_EQ(Pollux_UnlockBoard(handle, alvor), 0);
    for (int fd : {report[0], report[1], go[0], go[1]})
        ::close(fd);
}

// Many processes taking and letting go of the lock in turn: each one's
// read-modify-write of a board word happens alone, so no count is lost.
TEST_F(PolluxTest, BoardLockKeepsReadModifyWriteWhole) {
    // Four processes adding one 300 times each must leave the word at 1200.
    constexpr int processes = 4, rounds = 300;
    ASSERT_EQ(Pollux_WriteWord(handle, alvor, 0x27F00100, 0), 0);
    std::vector<pid_t> pids;
    for (int p = 0; p < processes; ++p) {
        pid_t pid = ::fork();
        if (pid == 0) {
            std::int32_t h = 0, index = -1;
            // Exit code 2 tells a failed setup apart from a normal end, which the parent checks
            // below.
            if (Pollux_RegisterHostApp(&h, "Count", nullptr) != 0 ||
                Pollux_FindBoard(h, "alvor1", &index) != 0)
                ::_exit(2);
            for (int r = 0; r < rounds; ++r) {
                // The lock call returns at once when another process holds the board, so waiting
                // is a loop that gives up the processor between tries.
                while (Pollux_LockBoard(h, index) == POLLUX_ERR_LOCKED)
                    ::sched_yield();
                std::uint32_t v = 0;
                // Read and write are two separate calls. Without the lock two processes could both
                // read 7 and both write 8, and one count would be lost.
                Pollux_ReadWord(h, index, 0x27F00100, &v);
                Pollux_WriteWord(h, index, 0x27F00100, v + 1);
                Pollux_UnlockBoard(h, index);
            }
            Pollux_UnregisterHostApp(&h);
            ::_exit(0);
        }
        pids.push_back(pid);
    }
    // All children have to be collected before the total is read, or it could be taken in the
    // middle of a round.
    for (pid_t pid : pids) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::uint32_t v = 0;
    ASSERT_EQ(Pollux_ReadWord(handle, alvor, 0x27F00100, &v), 0);
    EXPECT_EQ(v, static_cast<std::uint32_t>(processes * rounds));
}

// Host applications in several processes allocating at once never get the
// same memory: each one's tag in its block stays its own until it frees it.
TEST_F(PolluxTest, HostMemoryOfProcessesAllocatingAtOnceNeverOverlaps) {
    constexpr int processes = 4, rounds = 200;
    std::vector<pid_t> pids;
    for (int p = 0; p < processes; ++p) {
        pid_t pid = ::fork();
        if (pid == 0) {
            std::int32_t h = 0, index = -1;
            if (Pollux_RegisterHostApp(&h, "Alloc", nullptr) != 0 ||
                Pollux_FindBoard(h, "alvor1", &index) != 0)
                ::_exit(2);
            // Tags run from 0xA0000000 to 0xA0000003, so a foreign value found in a block shows
            // which process wrote it.
            const std::uint32_t tag = 0xA0000000u + static_cast<std::uint32_t>(p);
            for (int r = 0; r < rounds; ++r) {
                std::uint32_t addr = 0;
                int code;
                // The region holds 64 / 8 = 8 blocks and each of the four processes keeps at most
                // one, but a full region is still taken as a reason to retry, not as a failure.
                while ((code = Pollux_AllocBoardMem(h, index, 8, &addr)) == POLLUX_ERR_NOMEM)
                    ::sched_yield();
                if (code != 0 || Pollux_WriteWord(h, index, addr, tag) != 0)
                    ::_exit(3);
                ::sched_yield();
                // The yield just before gives the others a chance to allocate and write. If the
                // same block had been handed out twice, another tag could now be read back.
                std::uint32_t back = 0;
                if (Pollux_ReadWord(h, index, addr, &back) != 0 || back != tag)
                    ::_exit(4);
                if (Pollux_FreeBoardMem(h, index, addr) != 0)
                    ::_exit(5);
            }
            Pollux_UnregisterHostApp(&h);
            ::_exit(0);
        }
        pids.push_back(pid);
    }
    for (pid_t pid : pids) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        // The exit code names the step that failed: 2 setup, 3 allocation or write, 4 a foreign or
        // unreadable tag, 5 the free.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << WEXITSTATUS(status);
    }
    // Every block was freed, so a line left in the list would mean that one process overwrote
    // another's update.
    std::ifstream in(dir + "/alvor1/hostmem.alloc");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
              "");
}

// A process that died inside the host-memory list's lock does not keep the
// list from the others. (Dying exactly there is made up here: the token a
// dead holder left in the board lock word is copied into the list's word.)
TEST_F(PolluxTest, HostMemoryLockOfAProcessThatDiedIsFree) {
    int report[2], go[2];
    ASSERT_EQ(::pipe(report), 0);
    ASSERT_EQ(::pipe(go), 0);
    // An 'x' child exits without unlocking, which leaves its token in the first 8 bytes of
    // board.lock.
    const pid_t pid = lock_child(report[1], go[0], 'x');
    char ok = 0;
    ASSERT_EQ(::read(report[0], &ok, 1), 1);
    ASSERT_EQ(ok, 'y');
    (void)!::write(go[1], "g", 1);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Opening for both reading and writing keeps the contents; opening for output alone would
    // empty the file and lose the token.
    std::fstream lock(dir + "/alvor1/board.lock", std::ios::in | std::ios::out | std::ios::binary);
    char token[8];
    ASSERT_TRUE(lock.read(token, 8));
    // The list's lock word is the second 8 bytes. The seek is also what allows a stream to change
    // from reading to writing.
    lock.seekp(8);
    ASSERT_TRUE(lock.write(token, 8));
    // Closing flushes the token to the file before the library looks at it.
    lock.close();
    std::uint32_t addr = 0;
    // The allocation can succeed only by finding the token's owner dead and taking the lock over.
    EXPECT_EQ(Pollux_AllocBoardMem(handle, alvor, 8, &addr), 0);
    EXPECT_EQ(Pollux_FreeBoardMem(handle, alvor, addr), 0);
    for (int fd : {report[0], report[1], go[0], go[1]})
        ::close(fd);
}

TEST_F(PolluxTest, ProgramLockStopsResetAndStartByOthers) {
    std::int32_t other = 0;
    ASSERT_EQ(Pollux_RegisterHostApp(&other, "Other", nullptr), 0);
    // The program lock is separate from the board lock: it is tested by who may reset or start the
    // board.
    ASSERT_EQ(Pollux_LockProgram(handle, lomeda), 0);
    EXPECT_EQ(Pollux_LockProgram(other, lomeda), POLLUX_ERR_PROGLOCK);
    EXPECT_EQ(Pollux_ResetBoard(other, lomeda), POLLUX_ERR_PROGLOCK);
    EXPECT_EQ(Pollux_StartBoard(other, lomeda), POLLUX_ERR_PROGLOCK);
    // The holder is not stopped by its own lock. The refused reset and start above must not have
    // changed anything either.
    EXPECT_EQ(Pollux_ResetBoard(handle, lomeda), 0);
    std::uint32_t state = 0;
    ASSERT_EQ(Pollux_IsBoardReset(handle, lomeda, &state), 0);
    EXPECT_EQ(state, 1u);
    ASSERT_EQ(Pollux_UnlockProgram(handle, lomeda), 0);
    // With the lock released another handle may start the board, and the reset state goes from 1
    // to 0.
    EXPECT_EQ(Pollux_StartBoard(other, lomeda), 0);
    ASSERT_EQ(Pollux_IsBoardReset(handle, lomeda, &state), 0);
    EXPECT_EQ(state, 0u);
    Pollux_UnregisterHostApp(&other);
}

TEST_F(PolluxTest, HostInterruptSetsTheControlBlock) {
    // 9 is neither of the expected states, so reading 0 proves that the call stored a value.
    std::uint32_t state = 9;
    ASSERT_EQ(Pollux_GetInterruptState(handle, alvor, &state), 0);
    EXPECT_EQ(state, 0u);
    ASSERT_EQ(Pollux_InterruptBoard(handle, alvor), 0);
    ASSERT_EQ(Pollux_GetInterruptState(handle, alvor, &state), 0);
    EXPECT_EQ(state, 1u);
}

TEST_F(PolluxTest, ApplicationInfoNamesThePpcBesideTheMapFile) {
    // The buffers start out non-empty so that an empty path can only come from the call. A board
    // without a map file is a success with an empty path, not an error.
    char path[256] = "x", stamp[16] = "x";
    ASSERT_EQ(Pollux_GetApplInfo(handle, alvor, path, stamp), 0);
    EXPECT_STREQ(path, "");
    // The temporary stream closes at the end of the statement, so the map is complete before the
    // next call. Its name, demo.map, gives the path demo.ppc in the same folder.
    std::ofstream(dir + "/alvor1/demo.map") << "27ff0048 D __cfg_CQP\n";
    ASSERT_EQ(Pollux_GetApplInfo(handle, alvor, path, stamp), 0);
    EXPECT_EQ(std::string(path), dir + "/alvor1/demo.ppc");
    EXPECT_EQ(std::string(stamp).size(), 14u);
    std::uint32_t running = 5;
    ASSERT_EQ(Pollux_GetProgramState(handle, alvor, &running), 0);
    EXPECT_EQ(running, 0u);
}

TEST_F(PolluxTest, ApplicationPathThatDoesNotFitIsReportedNotCut) {
    // Appending keeps the lines the fixture wrote. The path is 1 + 300 + 4 = 305 characters and
    // cannot fit in the 256-byte buffer.
    std::ofstream(dir + "/alvor1/description", std::ios::app)
        << "application=/" << std::string(300, 'p') << ".ppc\n";
    char path[256] = "x", stamp[16] = "y";
    EXPECT_EQ(Pollux_GetApplInfo(handle, alvor, path, stamp), POLLUX_ERR_PATH);
    // On this error the caller's buffer is left as it was, without a partial path.
    EXPECT_STREQ(path, "x");
}

TEST_F(PolluxTest, HostMemoryIsHandedOutFirstFitAndFreed) {
    std::uint32_t a = 0, b = 0, c = 0;
    ASSERT_EQ(Pollux_AllocBoardMem(handle, alvor, 20, &a), 0);
    ASSERT_EQ(Pollux_AllocBoardMem(handle, alvor, 8, &b), 0);
    EXPECT_EQ(a, 0x27F80000u);
    // Sizes are rounded up to a multiple of 8: the 20 bytes take 24, so the next block begins at a
    // + 24.
    EXPECT_EQ(b, a + 24);
    // 24 + 8 = 32 of the 64 bytes are in use, so 40 more cannot fit.
    EXPECT_EQ(Pollux_AllocBoardMem(handle, alvor, 40, &c), POLLUX_ERR_NOMEM);
    ASSERT_EQ(Pollux_FreeBoardMem(handle, alvor, a), 0);
    // Freeing a leaves a hole of 24 bytes at the start. 16 fit there, and first fit prefers it to
    // the free space after b.
    ASSERT_EQ(Pollux_AllocBoardMem(handle, alvor, 16, &c), 0);
    EXPECT_EQ(c, a);
    // a + 4 lies inside a block; only the address an allocation returned can be freed.
    EXPECT_EQ(Pollux_FreeBoardMem(handle, alvor, a + 4), POLLUX_ERR_ARGUMENT);
}

// The list file holds exactly the "address size" lines of what is handed out,
// however the list grew and shrank (no tail of an older, longer list).
TEST_F(PolluxTest, HostMemoryListFileHoldsExactlyTheAllocations) {
    // Opens the file anew on each call, so every check sees what is on disk at that moment.
    auto file = [&] {
        std::ifstream in(dir + "/alvor1/hostmem.alloc");
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    std::uint32_t a = 0, b = 0, c = 0;
    ASSERT_EQ(Pollux_AllocBoardMem(handle, alvor, 20, &a), 0);
    EXPECT_EQ(file(), std::to_string(a) + " 24\n");
    ASSERT_EQ(Pollux_AllocBoardMem(handle, alvor, 8, &b), 0);
    EXPECT_EQ(file(), std::to_string(a) + " 24\n" + std::to_string(b) + " 8\n");
    ASSERT_EQ(Pollux_FreeBoardMem(handle, alvor, a), 0);
    EXPECT_EQ(file(), std::to_string(b) + " 8\n");
    ASSERT_EQ(Pollux_AllocBoardMem(handle, alvor, 4, &c), 0);
    // 4 bytes are listed as 8, and the new line goes to the end: lines keep the order of
    // allocation, not of address.
    EXPECT_EQ(file(), std::to_string(b) + " 8\n" + std::to_string(c) + " 8\n");
    ASSERT_EQ(Pollux_FreeBoardMem(handle, alvor, b), 0);
    ASSERT_EQ(Pollux_FreeBoardMem(handle, alvor, c), 0);
    EXPECT_EQ(file(), "");
}

TEST_F(PolluxTest, HostMemoryRegionComesFromTheConfigurationSectionWhenNotDescribed) {
    // Both hostmem fields are left unset, so the region has to be found through the two symbols in
    // the map file.
    BoardDescription b;
    b.folder = dir + "/alvor2";
    b.name = "alvor2";
    b.type = 10;
    b.memory_base = 0x27F00000;
    std::string error;
    ASSERT_TRUE(korvant::boards::write_board(b, 0x100000, error)) << error;
    std::ofstream(b.folder + "/program.map")
        << "27ff0010 D __cfg_memptr_hostmem_start\n27ff0014 D __cfg_hostmem_size\n";
    std::int32_t board = -1;
    ASSERT_EQ(Pollux_FindBoard(handle, "alvor2", &board), 0);
    std::uint32_t addr = 0;
    // The map gives only the addresses of the start and size words. Board memory is still zero
    // there, so the region is empty.
    EXPECT_EQ(Pollux_AllocBoardMem(handle, board, 8, &addr), POLLUX_ERR_NOMEM)
        << "size word still 0";
    // Written as one block because the two words are neighbours: the start at 0x27FF0010 and the
    // size at 0x27FF0014.
    const std::uint32_t region[] = {0x27F40000u, 0x100u};
    ASSERT_EQ(Pollux_WriteBlock(handle, board, 0x27FF0010, 2, region), 0);
    ASSERT_EQ(Pollux_AllocBoardMem(handle, board, 0x80, &addr), 0);
    EXPECT_EQ(addr, 0x27F40000u);
    ASSERT_EQ(Pollux_AllocBoardMem(handle, board, 0x80, &addr), 0);
    EXPECT_EQ(addr, 0x27F40080u);
    // Two blocks of 0x80 use up all 0x100 bytes, so even a single byte is refused.
    EXPECT_EQ(Pollux_AllocBoardMem(handle, board, 1, &addr), POLLUX_ERR_NOMEM);
}

TEST_F(PolluxTest, BoardInfoAndNames) {
    // Room for 11 characters and the terminating zero.
    char name[12] = {};
    ASSERT_EQ(Pollux_GetBoardName(handle, alvor, name), 0);
    EXPECT_STREQ(name, "alvor1");
    EXPECT_EQ(Pollux_GetBoardName(handle, 5, name), POLLUX_ERR_BOARD);
    std::uint32_t record[16];
    ASSERT_EQ(Pollux_GetBoardInfo(handle, alvor, record), 0);
    EXPECT_EQ(record[0], 10u);
    EXPECT_EQ(record[4] & 0xFFFF, 0xFFFFu);
    std::int32_t index = 0;
    EXPECT_EQ(Pollux_FindBoard(handle, "nosuch", &index), POLLUX_ERR_BOARD);
}

TEST_F(PolluxTest, IndicesStayWithTheirBoardsWhenBoardsComeAndGo) {
    // The name sorts before alvor1, so indices given out in name order would shift the two
    // existing boards.
    add_board("aaa", 10, 0x27F00000, 0x1000);
    std::int32_t index = -1;
    ASSERT_EQ(Pollux_FindBoard(handle, "aaa", &index), 0);
    EXPECT_EQ(index, 2) << "a new board is appended";
    ASSERT_EQ(Pollux_FindBoard(handle, "alvor1", &index), 0);
    EXPECT_EQ(index, alvor);
    fs::remove_all(dir + "/alvor1");
    char name[12];
    // A removed board leaves its index unused: the old number answers with an error and does not
    // pass to lomeda1, which keeps its own.
    EXPECT_EQ(Pollux_GetBoardName(handle, alvor, name), POLLUX_ERR_BOARD);
    EXPECT_EQ(Pollux_FindBoard(handle, "alvor1", &index), POLLUX_ERR_BOARD);
    ASSERT_EQ(Pollux_GetBoardName(handle, lomeda, name), 0);
    EXPECT_STREQ(name, "lomeda1");
}

TEST(BoardDirectory, BadDescriptionNamesFileAndLine) {
    char tmpl[] = "/tmp/boarddir_test_XXXXXX";
    std::string dir = ::mkdtemp(tmpl);
    std::ofstream(dir + "/description") << "name=x\ntype=ten\n";
    std::string error;
    EXPECT_FALSE(korvant::boards::read_board(dir, error));
    EXPECT_NE(error.find("description:2"), std::string::npos) << error;
    fs::remove_all(dir);
}

TEST(BoardDirectory, OversizedDescriptionIsRefusedUnread) {
    char tmpl[] = "/tmp/boarddir_test_XXXXXX";
    std::string dir = ::mkdtemp(tmpl);
    // 2 << 20 is 2097152 characters, twice the limit of 1048576. The message names no line because
    // the size is checked before any line is parsed.
    std::ofstream(dir + "/description") << "name=x\n# " << std::string(2 << 20, 'c') << "\n";
    std::string error;
    EXPECT_FALSE(korvant::boards::read_board(dir, error));
    EXPECT_EQ(error, dir + "/description: larger than 1048576 bytes");
    fs::remove_all(dir);
}

namespace {
// A board whose RAM has a gap (the prototyping unit: local RAM at 0, global
// RAM at 0x03000000) reads and writes inside its regions only.
TEST_F(PolluxTest, AddressesBetweenRamRegionsAreRefused) {
    BoardDescription b;
    b.folder = dir + "/unit1";
    b.name = "unit1";
    b.type = 9;
    b.memory_base = 0;
    // Each pair is a start and a size in bytes: 0 to 0xFFFFF and 0x300000 to 0x3FFFFF. The file
    // written below spans 0x400000 bytes, so the gap is refused by the region check and not for
    // lack of file.
    b.regions = {{0x00000000, 0x00100000}, {0x00300000, 0x00100000}};
    b.hostmem_base = 0x00380000;
    b.hostmem_size = 64;
    std::string error;
    ASSERT_TRUE(korvant::boards::write_board(b, 0x00400000, error)) << error;
    std::int32_t unit = -1;
    ASSERT_EQ(Pollux_FindBoard(handle, "unit1", &unit), 0);
    std::uint32_t v = 0;
    // The cases sit on both sides of each edge: the last word of the first region, the first and
    // last words of the gap, the first and last words of the second region, and the first word
    // past the end.
    struct Case {
        std::uint32_t addr;
        int code;
    } cases[] = {
        {0x000FFFFC, POLLUX_OK}, {0x00100000, POLLUX_ERR_ADDRESS}, {0x002FFFFC, POLLUX_ERR_ADDRESS},
        {0x00300000, POLLUX_OK}, {0x003FFFFC, POLLUX_OK},          {0x00400000, POLLUX_ERR_ADDRESS},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Pollux_WriteWord(handle, unit, c.addr, 0x12345678), c.code) << std::hex << c.addr;
        EXPECT_EQ(Pollux_ReadWord(handle, unit, c.addr, &v), c.code) << std::hex << c.addr;
    }
    std::uint32_t two[2];
    // The first word is valid and the second falls into the gap, so the whole block is refused.
    EXPECT_EQ(Pollux_ReadBlock(handle, unit, 0x000FFFFC, 2, two), POLLUX_ERR_ADDRESS);
}

TEST(BoardDirectory, BadRegionLineIsNamedWithItsLine) {
    char tmpl[] = "/tmp/boarddir_region_XXXXXX";
    std::string dir = ::mkdtemp(tmpl);
    {
        // The inner scope closes the stream, so the file is complete when read_board opens it.
        std::ofstream out(dir + "/description");
        out << "name=unit1\ntype=9\nregion=0x03000000\n";
    }
    std::string error;
    EXPECT_FALSE(korvant::boards::read_board(dir, error).has_value());
    EXPECT_NE(error.find("description:3: bad region '0x03000000'"), std::string::npos) << error;
    fs::remove_all(dir);
}
} // namespace

// A board whose process is gone (killed, or a zombie its parent has not
// collected yet) runs nothing: every call that needs the board fails at once,
// while its name, type and lock still answer. A board started again under the
// same name is found again at the same index.
TEST_F(PolluxTest, BoardWhoseProcessIsGoneFailsAtOnceUntilStartedAgain) {
    const struct {
        const char* what;
        bool reap; // collected: no process at all; else a zombie
    } cases[] = {{"killed and collected", true}, {"zombie", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The child does nothing but exist: its process id is what the board names as its runner.
        const pid_t child = ::fork();
        if (child == 0) {
            ::pause();
            ::_exit(0);
        }
        BoardDescription b;
        b.folder = dir + "/alvor9";
        b.name = "alvor9";
        b.type = 10;
        b.memory_base = 0x27F00000;
        b.runner_pid = child;
        std::string error;
        ASSERT_TRUE(korvant::boards::write_board(b, 0x100000, error)) << error;
        // Writes the state word in place; opening with in and out keeps the rest of the file.
        // Words are 4 bytes, big-endian, and the explicit length 4 is needed because the literal
        // begins with zero bytes.
        std::ofstream(b.folder + "/control", std::ios::binary | std::ios::in | std::ios::out)
                .seekp(4 * korvant::boards::BoardState)
            << std::string("\0\0\0\1", 4);
        std::int32_t board = -1;
        ASSERT_EQ(Pollux_FindBoard(handle, "alvor9", &board), 0);
        std::uint32_t word = 0, running = 0;
        ASSERT_EQ(Pollux_ReadWord(handle, board, 0x27F00000, &word), 0);
        ASSERT_EQ(Pollux_GetProgramState(handle, board, &running), 0);
        EXPECT_EQ(running, 1u);

        ::kill(child, SIGKILL);
        int status = 0;
        // Both ways wait until the child is dead. WNOWAIT leaves it uncollected, so its process id
        // still exists although nothing runs under it.
        if (c.reap) {
            ::waitpid(child, &status, 0);
        } else {
            // Dead but not collected yet.
            ::waitid(P_PID, static_cast<id_t>(child), nullptr, WEXITED | WNOWAIT);
        }
        // Looks at the process are held for a moment; give them time to pass.
        ::usleep(50000);
        EXPECT_EQ(Pollux_ReadWord(handle, board, 0x27F00000, &word), POLLUX_ERR_GONE);
        EXPECT_EQ(Pollux_WriteWord(handle, board, 0x27F00000, 1), POLLUX_ERR_GONE);
        EXPECT_EQ(Pollux_StartBoard(handle, board), POLLUX_ERR_GONE);
        char path[256], stamp[16];
        EXPECT_EQ(Pollux_GetApplInfo(handle, board, path, stamp), POLLUX_ERR_GONE);
        // The program state still answers, with 0, although the test never clears the 1 it wrote
        // into the control file.
        ASSERT_EQ(Pollux_GetProgramState(handle, board, &running), 0);
        EXPECT_EQ(running, 0u);
        std::uint32_t type = 0;
        EXPECT_EQ(Pollux_GetBoardType(handle, board, &type), 0);
        EXPECT_EQ(Pollux_LockBoard(handle, board), 0);
        EXPECT_EQ(Pollux_UnlockBoard(handle, board), 0);
        // The zombie is collected only now, after the checks that needed it.
        if (!c.reap)
            ::waitpid(child, &status, 0);

        // Started again: this process publishes the board anew.
        b.runner_pid = ::getpid();
        ASSERT_TRUE(korvant::boards::write_board(b, 0x100000, error)) << error;
        ::usleep(50000);
        EXPECT_EQ(Pollux_ReadWord(handle, board, 0x27F00000, &word), 0);
        std::int32_t again = -1;
        ASSERT_EQ(Pollux_FindBoard(handle, "alvor9", &again), 0);
        // Publishing the same name again brings the board back under its old index, so callers
        // that kept the index can go on.
        EXPECT_EQ(again, board);
        fs::remove_all(b.folder);
    }
}
