/*
 * Tests the reading of nm-style map files: each test writes a small listing to a temporary file,
 * loads it into a table, and looks symbols up by name or by position. Failed loads must leave the
 * table pointer null and, for syntax errors, a message that names the file.
 */
#include "Zucoml32.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// Returns the path of a new file with exactly this text; the caller removes it. Binary mode keeps
// the line ends as given.
std::string write_temp(const std::string& text) {
    char name[] = "/tmp/zucoml32_XXXXXX";
    int fd = ::mkstemp(name);
    ::close(fd);
    std::ofstream(name, std::ios::binary) << text;
    return name;
}

} // namespace

TEST(Zucoml32, FindsSymbolsOfAnNmListing) {
    // Mixes CRLF and LF line ends, a blank line, an undefined symbol without an address, and a
    // 16-digit address whose value fits in 32 bits.
    std::string path =
        write_temp("27ff0048 D __cfg_CQP\r\n27ff004c D __cfg_AQP\n"
                   "                 U printf\n\n0000000020001000 T master_cmd_server_init\n"
                   "00001000 A __hostmem_size\n00000010 b _cfg_STP\n");
    VAR_AddrTable* table = nullptr;
    ASSERT_EQ(VAR_init_addr_table(path.c_str(), &table), 0);
    std::uint32_t addr = 0;
    EXPECT_EQ(VAR_get_addr("__cfg_CQP", &addr, table), 0);
    EXPECT_EQ(addr, 0x27ff0048u);
    EXPECT_EQ(VAR_get_addr("master_cmd_server_init", &addr, table), 0);
    EXPECT_EQ(addr, 0x20001000u);
    // The older compilers' leading underscore is found from the plain name.
    EXPECT_EQ(VAR_get_addr("cfg_STP", &addr, table), 0);
    EXPECT_EQ(addr, 0x10u);
    EXPECT_NE(VAR_get_addr("printf", &addr, table), 0);
    EXPECT_NE(VAR_get_addr("missing", &addr, table), 0);
    std::uint32_t size = 7;
    EXPECT_EQ(VAR_get_hostmem_size(table, &size), 0);
    // The size is the symbol's own address value, not something stored there.
    EXPECT_EQ(size, 0x1000u);
    // Five, because the undefined printf is not kept; positions follow the file.
    ASSERT_EQ(VAR_get_symbol_count(table), 5u);
    EXPECT_STREQ(VAR_get_symbol_name(table, 0), "__cfg_CQP");
    EXPECT_STREQ(VAR_get_symbol_name(table, 4), "_cfg_STP");
    EXPECT_EQ(VAR_get_symbol_name(table, 5), nullptr);
    VAR_dispose_addr_table(table);
    ::unlink(path.c_str());
}

TEST(Zucoml32, MissingFileGivesOneAndLeavesTheHandleNull) {
    // Starts from a non-null pointer to prove that a failed load resets it.
    VAR_AddrTable* table = reinterpret_cast<VAR_AddrTable*>(0x1);
    EXPECT_EQ(VAR_init_addr_table("/nonexistent/app.map", &table), 1);
    EXPECT_EQ(table, nullptr);
}

TEST(Zucoml32, MalformedLinesAreRejectedWithFileAndLine) {
    // The faults are a missing name, a non-hex address, a two-letter type and an address wider
    // than 32 bits.
    const char* bad[] = {"27ff0048 D\nx y z w\n", "ok D a\n1 D b\nzz D c\n", "1 DD name\n",
                         "123456789 D too_wide\n"};
    for (const char* text : bad) {
        std::string path = write_temp(std::string("00000001 D first\n") + text);
        VAR_AddrTable* table = nullptr;
        EXPECT_EQ(VAR_init_addr_table(path.c_str(), &table), VAR_ERR_SYNTAX) << text;
        EXPECT_EQ(table, nullptr);
        EXPECT_NE(std::string(VAR_get_last_error()).find(path + ":"), std::string::npos);
        ::unlink(path.c_str());
    }
}

TEST(Zucoml32, OverlongLinesAreRefusedAtTheirLine) {
    const std::string name(70000, 'n');
    std::string path = write_temp("00000001 D first\n00000002 D " + name + "\n");
    VAR_AddrTable* table = nullptr;
    EXPECT_EQ(VAR_init_addr_table(path.c_str(), &table), VAR_ERR_SYNTAX);
    EXPECT_EQ(table, nullptr);
    EXPECT_EQ(std::string(VAR_get_last_error()), path + ":2: line longer than 65536 characters");
    ::unlink(path.c_str());
    // A long but plausible symbol name still reads.
    path = write_temp("00000002 D " + std::string(4000, 'n') + "\n");
    ASSERT_EQ(VAR_init_addr_table(path.c_str(), &table), VAR_OK);
    EXPECT_EQ(VAR_get_symbol_count(table), 1u);
    VAR_dispose_addr_table(table);
    ::unlink(path.c_str());
}
