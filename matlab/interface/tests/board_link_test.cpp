/*
 * Exercises the link layer that loads the board-access library, picks it from a connection
 * setting, and passes transfers, locks and registration on to it. The fixture tests load a
 * recording library, drive it through control functions looked up by name, and read back the calls
 * it logged. The plain tests need no such library: they point the module path at a missing
 * directory or call pure conversions. The print sink and the connection reader are process-wide,
 * so they are set before the load and put back afterwards.
 */
#include "commands/sarnic_print.h"
#include "link/board_link.h"

#include <gtest/gtest.h>

#include "win32/registry.h"

#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Text is appended, so a test that compares the whole output must clear this before the step it
// checks.
std::string printed;
void capture_print(const char* text) {
    printed += text;
}

// An empty optional stands for a setting that cannot be read. It is a global because the link
// takes the reader as a plain function without context.
std::optional<std::uint32_t> setting;
std::optional<std::uint32_t> read_setting() {
    return setting;
}

struct Call {
    int ordinal;
    std::uint32_t address;
    std::uint32_t count;
};

// The link loaded over the recording board-access library.
class BoardLinkFake : public ::testing::Test {
protected:
    // The module path, setting, reader and sink must be in place before the load, which picks the
    // library and prints the connection notice. Clearing the text just before it leaves exactly
    // that notice for the tests.
    void SetUp() override {
        const char* lib = std::getenv("SARNIC_LIB_DIR");
        if (!lib)
            GTEST_SKIP() << "SARNIC_LIB_DIR not set; run through ctest";
        ::setenv("KORVANT_MODULE_PATH", (std::string(lib) + "/sarnic_fake").c_str(), 1);
        setting = 0;
        link_set_connection_reader(read_setting);
        sarnic_set_sinks(capture_print, nullptr);
        printed.clear();
        ASSERT_EQ(link_load_library(), 1);
        ASSERT_EQ(link_register_host_app("SarnicWithALongName"), 0);
        // Taken after the load, so that control() looks names up in the very library the link
        // calls.
        module = link_object()->module;
    }
    // GoogleTest runs this after a skipped SetUp too, when nothing was loaded. Passing null for
    // the reader returns the link to its registry lookup, which a later test depends on.
    void TearDown() override {
        link_free_library();
        sarnic_set_sinks(nullptr, nullptr);
        link_set_connection_reader(nullptr);
    }
    // The result is called without a null check, so the name must be exported by the recording
    // library and Fn must match its real signature.
    template <typename Fn> Fn control(const char* name) {
        return reinterpret_cast<Fn>(::dlsym(module, name));
    }
    // Reading also empties the log, so each result covers just the calls since the previous one.
    std::vector<Call> calls() {
        std::vector<Call> out;
        int n = control<int (*)()>("fake_call_count")();
        for (int i = 0; i < n; ++i) {
            Call c{};
            control<void (*)(int, int*, std::uint32_t*, std::uint32_t*)>("fake_call")(
                i, &c.ordinal, &c.address, &c.count);
            out.push_back(c);
        }
        control<void (*)()>("fake_clear_calls")();
        return out;
    }
    void* module = nullptr;
};

} // namespace

TEST_F(BoardLinkFake, RegistersTheFirstEightCharactersAndKeepsTheHandle) {
    EXPECT_STREQ(control<const char* (*)()>("fake_registered_name")(), "SarnicWi");
    EXPECT_EQ(link_get_host_app_handle(), 7);
    EXPECT_EQ(printed, "     Current connection = 'BUS'.\n");
    EXPECT_EQ(link_unregister_host_app(), 0);
    EXPECT_EQ(link_get_host_app_handle(), 0);
}

TEST_F(BoardLinkFake, MissingEntryPointGives4004) {
    std::uint32_t state = 0;
    EXPECT_EQ(link_get_interrupt_state(0, &state), 4004);
    EXPECT_EQ(link_alloc_board_mem(0, 8, &state), 4004);
}

// A piece holds 65536 bytes: 16384 words of 32 bits, 32768 of 16 bits or 8192 of 64 bits. The
// address step depends on the board type: types 10 and 0xFFFF advance by bytes, types 2 and 4 by
// 32-bit words. So 40000 words on type 0xFFFF become 16384, 16384 and 7232, at 0x1000, 0x11000 and
// 0x21000. A count of zero still makes one call.
TEST_F(BoardLinkFake, BlockTransfersAreCutIntoPiecesOf64KBytes) {
    struct Case {
        unsigned type;
        int ordinal;
        std::uint32_t count;
        std::vector<Call> expected;
    };
    const Case cases[] = {
        {10, 44, 16384, {{44, 0x1000, 16384}}},
        {10, 44, 16385, {{44, 0x1000, 16384}, {44, 0x1000 + 65536, 1}}},
        {4, 44, 16385, {{44, 0x1000, 16384}, {44, 0x1000 + 16384, 1}}},
        {0xFFFF, 44, 40000, {{44, 0x1000, 16384}, {44, 0x11000, 16384}, {44, 0x21000, 7232}}},
        {2, 42, 32768, {{42, 0x1000, 16384}, {42, 0x1000 + 16384, 16384}}},
        {10, 103, 32769, {{103, 0x1000, 32768}, {103, 0x11000, 1}}},
        {10, 107, 8193, {{107, 0x1000, 8192}, {107, 0x11000, 1}}},
        {10, 107, 0, {{107, 0x1000, 0}}},
    };
    // Sized in 64-bit elements, so it covers the largest case of each width: 40000 words of 32
    // bits as well as 8193 of 64 bits.
    std::vector<std::uint64_t> buffer(40000);
    for (const auto& c : cases) {
        control<void (*)(std::uint32_t)>("fake_set_type")(c.type);
        // The result is dropped on purpose: this empties the log, so that the next reading holds
        // this case's transfer alone.
        calls();
        switch (c.ordinal) {
        case 44:
            link_read_block(0, 0x1000, c.count, reinterpret_cast<std::uint32_t*>(buffer.data()));
            break;
        case 42:
            link_write_block(0, 0x1000, c.count, reinterpret_cast<std::uint32_t*>(buffer.data()));
            break;
        case 103:
            link_read_block16(0, 0x1000, c.count, reinterpret_cast<std::uint16_t*>(buffer.data()));
            break;
        case 107:
            link_read_block64(0, 0x1000, c.count, buffer.data());
            break;
        }
        auto got = calls();
        // Fatal, because the loop below indexes the expected pieces by the number received.
        ASSERT_EQ(got.size(), c.expected.size()) << "type " << c.type << " count " << c.count;
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].ordinal, c.expected[i].ordinal);
            EXPECT_EQ(got[i].address, c.expected[i].address) << "type " << c.type << " piece " << i;
            EXPECT_EQ(got[i].count, c.expected[i].count);
        }
    }
}

// A refused lock hands the library's result 3 to the caller and must leave the nesting at 0. After
// two successful locks, a single unlock takes the nesting from 2 straight to 0, not to 1.
TEST_F(BoardLinkFake, FailedLockLeavesNoNestingBehind) {
    control<void (*)(int)>("fake_set_lock_result")(3);
    EXPECT_EQ(link_lock_board(0), 3);
    EXPECT_EQ(link_object()->lock_nesting, 0);
    control<void (*)(int)>("fake_set_lock_result")(0);
    EXPECT_EQ(link_lock_board(0), 0);
    EXPECT_EQ(link_lock_board(0), 0);
    EXPECT_EQ(link_object()->lock_nesting, 2);
    EXPECT_EQ(link_unlock_board(0), 0);
    EXPECT_EQ(link_object()->lock_nesting, 0);
    // The section is free again for another thread.
    EXPECT_TRUE(link_object()->board_section.try_lock());
    link_object()->board_section.unlock();
}

// The notice is printed even though the load then fails for want of a library. An unknown value
// (2) and an unreadable setting give the same text and fall back to BUS.
TEST(BoardLink, ConnectionSettingChoosesTheLibrary) {
    struct Case {
        std::optional<std::uint32_t> value;
        const char* notice;
    };
    const Case cases[] = {
        {0, "     Current connection = 'BUS'.\n"},
        {1, "     Current connection = 'NET'.\n"},
        {2, "     The connection type cannot be specified !\nDefault connection = 'BUS'.\n"},
        {std::nullopt,
         "     The connection type cannot be specified !\nDefault connection = 'BUS'.\n"},
    };
    ::setenv("KORVANT_MODULE_PATH", "/nonexistent", 1);
    sarnic_set_sinks(capture_print, nullptr);
    link_set_connection_reader(read_setting);
    for (const auto& c : cases) {
        setting = c.value;
        printed.clear();
        EXPECT_EQ(link_load_library(), 0);
        EXPECT_EQ(printed, c.notice);
        // Without a library registration fails with 1 and calls nothing.
        EXPECT_EQ(link_register_host_app("Sarnic"), 1);
        link_free_library();
    }
    sarnic_set_sinks(nullptr, nullptr);
    link_set_connection_reader(nullptr);
}

TEST(BoardLink, ConnectionSettingIsReadFromTheRegistry) {
    char tmpl[] = "/tmp/sarnic_registry_XXXXXX";
    // mkdtemp writes the final name into its argument, which is why the template is a writable
    // array and not a literal.
    std::string dir = ::mkdtemp(tmpl);
    ::setenv("KORVANT_REGISTRY", (dir + "/registry").c_str(), 1);
    ::setenv("KORVANT_MODULE_PATH", "/nonexistent", 1);
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Korvant\\Drayne\\Settings", 0, nullptr,
                              0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    sarnic_set_sinks(capture_print, nullptr);
    // With no reader installed, the link looks up LastConnection in the registry itself.
    link_set_connection_reader(nullptr);
    struct Case {
        DWORD type;
        DWORD value;
        const char* notice;
    };
    // The last case stores the string "1": on a little-endian host the two bytes written are 0x31
    // and the terminator. It must be rejected for its type, not read as the number 1.
    const Case cases[] = {
        {REG_DWORD, 1, "     Current connection = 'NET'.\n"},
        {REG_DWORD, 0, "     Current connection = 'BUS'.\n"},
        {REG_SZ, 0x31,
         "     The connection type cannot be specified !\nDefault connection = 'BUS'.\n"},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(RegSetValueExA(key, "LastConnection", 0, c.type,
                                 reinterpret_cast<const BYTE*>(&c.value),
                                 c.type == REG_SZ ? 2 : sizeof c.value),
                  ERROR_SUCCESS);
        printed.clear();
        link_load_library();
        EXPECT_EQ(printed, c.notice);
        link_free_library();
    }
    RegCloseKey(key);
    sarnic_set_sinks(nullptr, nullptr);
    std::filesystem::remove_all(dir);
}

// Type numbers outside the table give an empty name, not null, and a model without a type gives 0.
TEST(BoardLink, NamesAndModelsOfBoardTypes) {
    EXPECT_STREQ(board_type_name(10), "ZuAlvor");
    EXPECT_STREQ(board_type_name(3), "ZuKestrin");
    EXPECT_STREQ(board_type_name(0), "");
    EXPECT_STREQ(board_type_name(12), "");
    EXPECT_EQ(board_type_from_model("Murrel"), 11u);
    EXPECT_EQ(board_type_from_model("Iskel"), 0u);
    EXPECT_EQ(board_type_from_model("Nostig"), 0u);
}

TEST(BoardLink, DspFloatConversions) {
    struct Case {
        std::uint32_t ieee;
        std::uint32_t dsp;
    };
    // The DSP word has a signed exponent in the top 8 bits, the sign in bit 23 and a two's
    // complement fraction below. 3.0 is 1.5 x 2^1, so exponent 1 and fraction 0x400000 give
    // 0x01400000. For -3.0 the sign bit adds -2 to the fraction 0.5: -1.5 x 2^1, or 0x01C00000.
    const Case both_ways[] = {{0x3F800000u, 0x00000000u}, {0xBF800000u, 0xFF800000u},
                              {0x40000000u, 0x01000000u}, {0x40400000u, 0x01400000u},
                              {0xC0400000u, 0x01C00000u}, {0x3F000000u, 0xFF000000u}};
    for (const auto& c : both_ways) {
        EXPECT_EQ(link_ieee_to_dsp_float(c.ieee), c.dsp) << std::hex << c.ieee;
        float f = link_dsp_to_ieee_float(c.dsp);
        std::uint32_t bits;
        std::memcpy(&bits, &f, 4);
        EXPECT_EQ(bits, c.ieee) << std::hex << c.dsp;
    }
    // The all-zero word already means 1.0, so zero needs a reserved exponent, -128 (0x80). Both
    // IEEE zeros map to it, losing the sign, and the way back ignores the fraction bits.
    EXPECT_EQ(link_ieee_to_dsp_float(0x00000000u), 0x80000000u);
    EXPECT_EQ(link_ieee_to_dsp_float(0x80000000u), 0x80000000u);
    EXPECT_EQ(link_dsp_to_ieee_float(0x80000000u), 0.0f);
    EXPECT_EQ(link_dsp_to_ieee_float(0x80123456u), 0.0f);
    EXPECT_EQ(link_dsp_to_ieee_float(0xFF800000u), -1.0f);
}
