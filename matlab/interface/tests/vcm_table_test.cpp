// The version table read through the board link from a board laid out by
// hand: the tree walk, the retries of a growing table, and tables whose
// header or offsets cannot be trusted.
#include "BoardDirectory.h"
#include "commands/sarnic_print.h"
#include "link/board_link.h"
#include "link/vcm_table.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Word, Bytes and the offsets in a Module count from the start of the memory file; this address is
// added when the table turns an offset into a board address.
constexpr std::uint32_t base = 0x27FF0000;

// The members stand in the order the brace lists of the tests use, not in board layout; Put places
// them. Here next is the offset of the following sibling and sub that of the first child, with 0
// for none.
struct Module {
    std::uint32_t offset, id, version_high, version_low, next, sub, extra_offset, extra_size;
    const char* name;
};

// SetUp leaves an attached table on an empty board; a test then writes header and modules into the
// memory file and names the board before it calls Read.
class VcmTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* lib = std::getenv("SARNIC_LIB_DIR");
        if (!lib)
            GTEST_SKIP() << "SARNIC_LIB_DIR not set; run through ctest";
        // The process id and the test name keep test processes that run side by side out of each
        // other's board directory.
        dir_ = fs::temp_directory_path() /
               ("sarnic_vcm_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        ::setenv("KORVANT_BOARDS", dir_.c_str(), 1);
        ::setenv("KORVANT_REGISTRY", (dir_ / "registry").c_str(), 1);
        ::setenv("KORVANT_MODULE_PATH", lib, 1);
        korvant::boards::BoardDescription b;
        b.folder = (dir_ / "vt1").string();
        b.name = "vt1";
        b.type = 10;
        b.serial = 1;
        b.memory_file = (dir_ / "vt1" / "memory").string();
        b.memory_base = base;
        b.control_file = (dir_ / "vt1" / "control").string();
        std::string error;
        ASSERT_TRUE(korvant::boards::write_board(b, 0x10000, error)) << error;
        // From here on there is something to undo: TearDown also runs after a skipped SetUp and
        // returns at once while this path is empty.
        memory_ = b.memory_file;
        sarnic_set_sinks([](const char*) {}, nullptr);
        ASSERT_EQ(link_load_library(), 1);
        ASSERT_EQ(link_register_host_app("Sarnic"), 0);
        table_.Attach(link_object(), link_get_host_app_handle());
    }
    void TearDown() override {
        if (memory_.empty())
            return;
        // The table goes first because it was attached to the link object and the application
        // handle that the next two calls give up.
        table_.Reset();
        link_unregister_host_app();
        link_free_library();
        sarnic_set_sinks(nullptr, nullptr);
        fs::remove_all(dir_);
    }
    // Stores the value with its highest byte first, whatever the host's order: 0x20001 becomes the
    // bytes 00 02 00 01. Mode "r+b" keeps the rest of the memory file.
    void Word(std::uint32_t offset, std::uint32_t value) {
        std::FILE* f = std::fopen(memory_.c_str(), "r+b");
        ASSERT_NE(f, nullptr);
        const unsigned char be[4] = {
            static_cast<unsigned char>(value >> 24), static_cast<unsigned char>(value >> 16),
            static_cast<unsigned char>(value >> 8), static_cast<unsigned char>(value)};
        std::fseek(f, static_cast<long>(offset), SEEK_SET);
        std::fwrite(be, 1, 4, f);
        std::fclose(f);
    }
    // Writes the characters without a terminator, so a shorter text over a longer one would leave
    // the old tail behind.
    void Bytes(std::uint32_t offset, const char* text) {
        std::FILE* f = std::fopen(memory_.c_str(), "r+b");
        std::fseek(f, static_cast<long>(offset), SEEK_SET);
        std::fwrite(text, 1, std::strlen(text), f);
        std::fclose(f);
    }
    // The defaults make a header that Read accepts; a test passes just the value it wants to
    // spoil.
    void Header(std::uint32_t modules, std::uint32_t name_length = 32,
                std::uint32_t valid = vcm_valid_word, std::uint32_t first = 0x1000) {
        Word(0xB4, 0x20001);
        Word(0x458, 0x0102000F);
        Word(0x45C, 0);
        Word(0x460, modules);
        Word(0x464, name_length);
        Word(0x468, valid);
        Word(0x46C, first);
    }
    void Put(const Module& m) {
        Word(m.offset, m.id);
        Word(m.offset + 8, m.version_high);
        Word(m.offset + 12, m.version_low);
        Word(m.offset + 24, m.next);
        Word(m.offset + 28, m.sub);
        Word(m.offset + 40, m.extra_offset);
        Word(m.offset + 44, m.extra_size);
        Bytes(m.offset + 56, m.name);
    }
    // A: sub-entry A1, then sibling B (with extra data), then sibling C
    // carrying A's id again.
    void Tree() {
        // Address order and reading order differ on purpose: Beta lies at 0x1100, below Alpha's
        // child at 0x1200, yet the child must come out first.
        Put({0x1000, 10, 0x0102000F, 0, 0x1100, 0x1200, 0, 0, "Alpha"});
        Put({0x1200, 11, 0x0203010A, 0x00050003, 0, 0, 0, 0, "Alpha child"});
        Put({0x1100, 12, 0x01000000, 0, 0x1300, 0, 0x3000, 8, "Beta"});
        Put({0x1300, 10, 0x01000000, 0, 0, 0, 0x3100, 0, "Gamma"});
        Word(0x3000, 0xCAFE);
        Word(0x3004, 0xF00D);
    }
    fs::path dir_;
    std::string memory_;
    CVcmTable table_;
};

TEST_F(VcmTableTest, ReadsTheTreeDepthFirst) {
    Header(4);
    Tree();
    table_.SetBoard("vt1");
    ASSERT_EQ(table_.Read(1), VCM_OK);
    ASSERT_EQ(table_.EntryCount(), 4);
    const char* names[] = {"Alpha", "Alpha child", "Beta", "Gamma"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(table_.GetName(i), names[i]);
    // Words 15 and 14 of an entry hold the indices of its child and its next sibling: Alpha has
    // child 1 and sibling 2, and the last sibling ends with all bits set.
    EXPECT_EQ(table_.GetEntry(0)[15], 1u);
    EXPECT_EQ(table_.GetEntry(0)[14], 2u);
    EXPECT_EQ(table_.GetEntry(2)[14], 3u);
    EXPECT_EQ(table_.GetEntry(3)[14], 0xFFFFFFFFu);
    // Entries 0 and 3 both carry id 10; the first one is the answer.
    EXPECT_EQ(table_.FindModule(10), 0);
    EXPECT_EQ(table_.FindModule(99), -1);
    EXPECT_EQ(table_.GetVersionText(0), "1.2");
    // The words 0x0203010A and 0x00050003 split into 2, 3, 1, the letter for 0x0A, 5 and 3.
    EXPECT_EQ(table_.GetVersionText(1), "2.3.1a5p3");
    EXPECT_EQ(table_.GetVersionText(7), "");
    ASSERT_NE(table_.GetExtraData(2), nullptr);
    EXPECT_EQ(table_.GetExtraData(2)[1], 0xF00Du);
    EXPECT_EQ(table_.GetExtraData(3), nullptr); // size 0 with an offset: no block
    EXPECT_EQ(table_.GetBoardAddress(0x3000), base + 0x3000);
}

// Four modules are linked but three are announced, so the walk ends with a sibling still to follow
// and the result holds three entries.
TEST_F(VcmTableTest, AHeaderAnnouncingTooFewModulesIsRetriedThenTaken) {
    Header(3);
    Tree();
    table_.SetBoard("vt1");
    EXPECT_EQ(table_.Read(1), VCM_OK);
    EXPECT_EQ(table_.EntryCount(), 3);
}

TEST_F(VcmTableTest, UntrustworthyTablesAreRefusedBeforeAllocating) {
    struct Case {
        std::uint32_t modules, name_length, valid, check;
        std::int32_t result;
    };
    // Each row spoils one value of an otherwise good header: the valid word, the module count, the
    // name length, then the check word.
    const Case cases[] = {
        {4, 32, 0x12345678, 0x20001, VCM_INVALID},
        {0x7FFFFFFF, 32, vcm_valid_word, 0x20001, VCM_INVALID},
        {4, 0x10000000, vcm_valid_word, 0x20001, VCM_INVALID},
        {4, 32, vcm_valid_word, 0xFFFF, VCM_CHECK_WORD},
    };
    Tree();
    for (const Case& c : cases) {
        Header(c.modules, c.name_length, c.valid);
        // Must follow Header, which writes the good check word itself.
        Word(0xB4, c.check);
        table_.SetBoard("vt1");
        EXPECT_EQ(table_.Read(1), c.result) << c.modules << " " << c.name_length;
        EXPECT_EQ(table_.EntryCount(), 0);
    }
}

// The module is its own child and its own sibling, so no zero offset ever ends the walk; the
// announced count does, after four copies of the same entry.
TEST_F(VcmTableTest, OffsetsThatLoopEndAtTheAnnouncedCount) {
    Header(4);
    Put({0x1000, 10, 0, 0, 0x1000, 0x1000, 0, 0, "Loop"});
    table_.SetBoard("vt1");
    EXPECT_EQ(table_.Read(1), VCM_OK);
    EXPECT_EQ(table_.EntryCount(), 4);
}

TEST_F(VcmTableTest, ResultCodesWithoutBoardOrApplication) {
    CVcmTable detached;
    EXPECT_EQ(detached.Read(1), VCM_NOT_ATTACHED);
    table_.SetBoard("nosuchboard");
    EXPECT_EQ(table_.Read(1), VCM_BOARD_UNKNOWN);
    Header(4);
    table_.SetBoard("vt1");
    // The same board and header that other tests read with argument 1 give "not running" with 0.
    EXPECT_EQ(table_.Read(0), VCM_NOT_RUNNING);
}

} // namespace
