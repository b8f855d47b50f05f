/*
 * Drives the error module through its public calls and checks what reaches the captured message
 * boxes and the log. Most tests register the text library, create a module, set an error and
 * display it by the low 16 bits of the returned id. The others cover a missing library or text,
 * calls outside Create and Destroy, the log file and the wrap of the ids. The error list and id
 * counter outlive a single test, so no test may expect a particular id.
 */
#include "fablor_fixture.h"
#include "korvant_test_paths.h"

#include <fstream>
#include <sstream>

using fablortest::FablorTest;

namespace {

// Main module 31 and sub-module 4 are the source of the "31.4" in the expected log lines, and the
// name given here is the first part of the box caption.
ZuCTvFablor* CreatedModule(ZuCTvFablor& module) {
    EXPECT_TRUE(module.Create(ZuERR_MAINMOD_ORBANE, 4, 1, nullptr, "SimulationDataPointManager"));
    return &module;
}

} // namespace

TEST_F(FablorTest, ShowsTheNumberedTextWithItsArgumentsInAMessageBox) {
    RegisterTexts();
    ZuCTvFablor module;
    CreatedModule(module);
    DWORD id = module.TvSetError(ZuERR_CLASS_ERROR, ZuERR_DIALOG_MESSAGEBOX, 0, 354, 0,
                                 "C:\\data\\run1.txt", ".txt");
    ASSERT_NE(id & 0xFFFF, 0u);
    EXPECT_EQ(id >> 16, 31u);
    EXPECT_TRUE(module.TvDisplayLastError(id & 0xFFFF, 1));
    ASSERT_EQ(sink.boxes.size(), 1u);
    EXPECT_EQ(sink.boxes[0].text,
              "FILE: The 'C:\\data\\run1.txt'  file has an invalid file extension '.txt'.");
    EXPECT_EQ(sink.boxes[0].caption, "SimulationDataPointManager - Error");
    // The type also carries the button bits, so the icon is masked out before the comparison.
    EXPECT_EQ(sink.boxes[0].type & MB_ICONMASK, MB_ICONERROR);
    auto log = korvant::fablor::LogEntries();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], "Error 31.4 #354: FILE: The 'C:\\data\\run1.txt'  file has an invalid file "
                      "extension '.txt'.");
}

TEST_F(FablorTest, DialogKindZeroOnlyLogs) {
    RegisterTexts();
    ZuCTvFablor module;
    CreatedModule(module);
    DWORD id = module.TvSetError(ZuERR_CLASS_WARNING, ZuERR_DIALOG_LOG, 1, 3, 0, nullptr, nullptr);
    // nShow is 1 here, so it is the dialog kind alone that keeps the box away.
    EXPECT_TRUE(module.TvDisplayLastError(id & 0xFFFF, 1));
    EXPECT_TRUE(sink.boxes.empty());
    auto log = korvant::fablor::LogEntries();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0],
              "Warning 31.4 #3: This is a test message for testing the error module (qel).");
}

TEST_F(FablorTest, PlaceholdersTakeTheArgumentsOnce) {
    RegisterTexts();
    ZuCTvFablor module;
    CreatedModule(module);
    struct Case {
        UINT number;
        const char* text1;
        const char* text2;
        const char* shown;
    } cases[] = {
        {357, "100000", "30", "Streaming was stopped at '100000' frames. '100000' is the maximum."},
        // An argument that looks like a placeholder is shown as it is.
        {19, "%2 stays", "never", "%2 stays"},
        {19, nullptr, nullptr, ""},
    };
    for (const Case& c : cases) {
        // The sink collects over the whole test; without clearing, the size check would fail from
        // the second case on.
        sink.boxes.clear();
        DWORD id = module.TvSetError(ZuERR_CLASS_INFORMATION, ZuERR_DIALOG_MESSAGEBOX, 0, c.number,
                                     0, c.text1, c.text2);
        ASSERT_TRUE(module.TvDisplayLastError(id & 0xFFFF, 1));
        ASSERT_EQ(sink.boxes.size(), 1u);
        EXPECT_EQ(sink.boxes[0].text, c.shown) << c.number;
    }
}

// The id set between Create and Destroy is still kept in the module state, so the refusal
// afterwards comes from the object's flag and not from a failed lookup.
TEST_F(FablorTest, NothingIsSetOrShownBeforeCreateAndAfterDestroy) {
    RegisterTexts();
    ZuCTvFablor module;
    EXPECT_EQ(
        module.TvSetError(ZuERR_CLASS_ERROR, ZuERR_DIALOG_MESSAGEBOX, 0, 3, 0, nullptr, nullptr),
        0u);
    CreatedModule(module);
    DWORD id =
        module.TvSetError(ZuERR_CLASS_ERROR, ZuERR_DIALOG_MESSAGEBOX, 0, 3, 0, nullptr, nullptr);
    module.Destroy();
    EXPECT_FALSE(module.TvDisplayLastError(id & 0xFFFF, 1));
    EXPECT_EQ(
        module.TvSetError(ZuERR_CLASS_ERROR, ZuERR_DIALOG_MESSAGEBOX, 0, 3, 0, nullptr, nullptr),
        0u);
    EXPECT_TRUE(sink.boxes.empty());
}

TEST_F(FablorTest, UnknownIdShowsNothing) {
    ZuCTvFablor module;
    CreatedModule(module);
    // Ids skip 0, so this lookup fails whatever errors earlier tests have left behind.
    EXPECT_FALSE(module.TvDisplayLastError(0, 1));
    EXPECT_TRUE(sink.boxes.empty());
    EXPECT_TRUE(korvant::fablor::LogEntries().empty());
}

// The order of the cases matters: a registration lasts until the test ends, so the unregistered
// case must come first. Later cases overwrite the same registry value.
TEST_F(FablorTest, MissingTextSaysWhichErrorAndWhy) {
    struct Case {
        const char* name;
        bool registered;
        const char* path;
        UINT number;
        const char* reason;
    } cases[] = {
        {"not registered", false, nullptr, 354,
         "no error-text library is registered (HKEY_LOCAL_MACHINE\\SOFTWARE\\Korvant\\Drayne\\"
         "Fablor\\ErrStringDll31 is missing)"},
        {"library missing", true, "/nonexistent/libTrelmist.so", 354, "cannot be loaded"},
        {"number without text", true, KORVANT_FABLOR_TEST_TEXTS, 8, "has no text 8"},
    };
    for (const Case& c : cases) {
        if (c.registered)
            RegisterTexts(c.path);
        sink.boxes.clear();
        ZuCTvFablor module;
        CreatedModule(module);
        DWORD id = module.TvSetError(ZuERR_CLASS_ERROR, ZuERR_DIALOG_MESSAGEBOX, 0, c.number, 0,
                                     "first", nullptr);
        ASSERT_TRUE(module.TvDisplayLastError(id & 0xFFFF, 1)) << c.name;
        ASSERT_EQ(sink.boxes.size(), 1u) << c.name;
        const std::string& text = sink.boxes[0].text;
        // rfind with start position 0 can match only at the beginning, which makes this a prefix
        // test.
        EXPECT_EQ(text.rfind("Error " + std::to_string(c.number) + " of module 31: ", 0), 0u)
            << c.name << ": " << text;
        EXPECT_NE(text.find(c.reason), std::string::npos) << c.name << ": " << text;
        // The argument follows on its own line even though no text with a placeholder was found.
        EXPECT_NE(text.find("\nfirst"), std::string::npos) << c.name << ": " << text;
    }
}

TEST_F(FablorTest, RelatedErrorIsNamedInTheLog) {
    RegisterTexts();
    ZuCTvFablor module;
    CreatedModule(module);
    DWORD first = module.TvSetError(ZuERR_CLASS_ERROR, ZuERR_DIALOG_LOG, 0, 3, 0, nullptr, nullptr);
    DWORD second = module.TvSetError(ZuERR_CLASS_ERROR, ZuERR_DIALOG_LOG, 0, 19, first & 0xFFFF,
                                     "outer", nullptr);
    ASSERT_TRUE(module.TvDisplayLastError(second & 0xFFFF, 1));
    auto log = korvant::fablor::LogEntries();
    // Setting an error does not log it, so the first error appears only inside the line of the
    // second.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], "Error 31.4 #19: outer (follows Error 31.4 #3)");
}

TEST_F(FablorTest, LogEntriesAlsoGoToTheLogFile) {
    std::string file = (dir / "fablor.log").string();
    SetEnv("KORVANT_FABLOR_LOG", file);
    ZuCTvFablor module;
    EXPECT_TRUE(module.WriteLogEntry("Traceback (most recent call last):"));
    EXPECT_FALSE(module.WriteLogEntry(nullptr));
    // The module opens and closes the file for each entry, so the line can be read back at once.
    // The null text must have added nothing.
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "Traceback (most recent call last):\n");
}

TEST_F(FablorTest, IdsNeverHaveZeroLowBits) {
    ZuCTvFablor module;
    CreatedModule(module);
    // 0x10002 is 65538 rounds, more than the 65535 usable ids, so the counter wraps at least once
    // wherever earlier tests left it.
    for (int i = 0; i < 0x10002; ++i) {
        DWORD id =
            module.TvSetError(ZuERR_CLASS_INFORMATION, ZuERR_DIALOG_LOG, 0, 3, 0, nullptr, nullptr);
        ASSERT_NE(id & 0xFFFF, 0u) << i;
    }
}
