/*
 * Runs the registry calls against a text file in a temporary directory, which the fixture names
 * through KORVANT_REGISTRY. A typical test creates or opens a key, works through its handle,
 * closes it, and then checks either the values read back or the raw text of the file. Some tests
 * go the other way and write the file by hand before the first call, to see how edited, malformed
 * or huge input is parsed. The file is the state shared between handles, between narrow and wide
 * calls, and between processes, which the last test proves with two writers.
 */
#include "win32/registry.h"

#include "scoped_environment.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using korvant::testing::ScopedEnv;
using korvant::testing::TempDir;

namespace {

class Registry : public ::testing::Test {
protected:
    // Members are initialised in the order they are declared: the directory must exist before the
    // path is made from it, and the path before the variable is set to it.
    TempDir dir;
    std::string file = dir.file("registry");
    ScopedEnv env{"KORVANT_REGISTRY", file};

    // Reads the file past the registry code, so a test sees what was really written. A missing
    // file gives an empty string.
    std::string FileText() const {
        std::ifstream in(file);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Replaces the whole content. The temporary stream closes at the end of the statement, so the
    // text is on disk before the next registry call.
    void WriteFile(const std::string& text) const { std::ofstream(file) << text; }

    // Uses EXPECT because ASSERT returns from the function without a value and so works only in
    // void functions. After a failure the caller still gets a key, possibly null. The caller has
    // to close the handle.
    HKEY Create(HKEY root, const char* path, REGSAM access = KEY_ALL_ACCESS) {
        HKEY key = nullptr;
        EXPECT_EQ(RegCreateKeyExA(root, path, 0, nullptr, 0, access, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        return key;
    }

    // The size counts the terminator, as REG_SZ data does: "5" is stored as 2 bytes.
    static LONG SetString(HKEY key, const char* name, const char* text) {
        return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                              static_cast<DWORD>(std::strlen(text) + 1));
    }

    // Any error gives the marker text, so a value that needs more than the 512 bytes here also
    // reads as missing. The zeroed buffer terminates shorter data that was stored without a null.
    static std::string QueryString(HKEY key, const char* name) {
        char buffer[512] = {};
        DWORD size = sizeof buffer;
        DWORD type = 0;
        if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) !=
            ERROR_SUCCESS)
            return "<missing>";
        return buffer;
    }
};

struct ValueCase {
    const char* label;
    DWORD type;
    // Held as std::string with an explicit length, because several kinds contain null bytes that
    // would cut a plain C string short.
    std::string data;     // as passed to RegSetValueExA
    std::string returned; // as RegQueryValueExA gives it back
    const char* fileLine; // the line in the registry file
};

TEST_F(Registry, EveryValueKindSurvivesTheFile) {
    const DWORD dword = 0x2a;
    const ULONGLONG qword = 0x0102030405060708ull;
    // The file form differs from the bytes passed in. Terminators are dropped, so the multi-string
    // a, null, bc, null, null (6 bytes) is written as "a\0bc". Numbers are written most
    // significant digit first, so 0x2a becomes 0000002a whatever the byte order in memory. Quotes,
    // backslashes and control characters are escaped.
    const std::vector<ValueCase> cases = {
        {"sz", REG_SZ, std::string("plain\0", 6), std::string("plain\0", 6), "\"sz\"=\"plain\""},
        {"escaped", REG_SZ, std::string("a\\b \"q\"\n\x01", 9) + '\0',
         std::string("a\\b \"q\"\n\x01", 9) + '\0', R"("escaped"="a\\b \"q\"\n\x01")"},
        {"expand", REG_EXPAND_SZ, std::string("%HOME%\\x\0", 9), std::string("%HOME%\\x\0", 9),
         R"("expand"=expand:"%HOME%\\x")"},
        {"multi", REG_MULTI_SZ, std::string("a\0bc\0\0", 6), std::string("a\0bc\0\0", 6),
         R"("multi"=multi:"a\0bc")"},
        {"dword", REG_DWORD, std::string(reinterpret_cast<const char*>(&dword), 4),
         std::string(reinterpret_cast<const char*>(&dword), 4), "\"dword\"=dword:0000002a"},
        {"qword", REG_QWORD, std::string(reinterpret_cast<const char*>(&qword), 8),
         std::string(reinterpret_cast<const char*>(&qword), 8), "\"qword\"=qword:0102030405060708"},
        {"binary", REG_BINARY, std::string("\x00\x01\xff", 3), std::string("\x00\x01\xff", 3),
         "\"binary\"=hex:00,01,ff"},
        {"none", REG_NONE, "", "", "\"none\"=hex(0):"},
    };
    HKEY key = Create(HKEY_CURRENT_USER, "Software\\Korvant\\Kinds");
    for (const auto& c : cases)
        ASSERT_EQ(RegSetValueExA(key, c.label, 0, c.type,
                                 reinterpret_cast<const BYTE*>(c.data.data()),
                                 static_cast<DWORD>(c.data.size())),
                  ERROR_SUCCESS)
            << c.label;
    RegCloseKey(key);

    const std::string text = FileText();
    EXPECT_NE(text.find("[HKEY_CURRENT_USER\\Software\\Korvant\\Kinds]\n"), std::string::npos);
    // The added newline makes the match run to the end of the line, so trailing text after a value
    // would fail the test.
    for (const auto& c : cases)
        EXPECT_NE(text.find(std::string(c.fileLine) + "\n"), std::string::npos)
            << c.label << " in\n"
            << text;

    // Read back through a parse of the file, not a cached tree: the file is
    // rewritten by hand with the same text plus a comment.
    WriteFile("; edited\n" + text);
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Korvant\\Kinds", 0, KEY_READ, &key),
              ERROR_SUCCESS);
    for (const auto& c : cases) {
        std::vector<BYTE> buffer(64);
        DWORD size = static_cast<DWORD>(buffer.size());
        // No case uses type 99, so a call that left the type unwritten would show up.
        DWORD type = 99;
        ASSERT_EQ(RegQueryValueExA(key, c.label, nullptr, &type, buffer.data(), &size),
                  ERROR_SUCCESS)
            << c.label;
        EXPECT_EQ(type, c.type) << c.label;
        // Building the string from the returned size compares embedded and final nulls too.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.data()), size), c.returned)
            << c.label;
    }
    RegCloseKey(key);
}

TEST_F(Registry, QueryFollowsTheMoreDataProtocol) {
    HKEY key = Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Korvant");
    ASSERT_EQ(SetString(key, "Path", "/opt/lib/libX.so"), ERROR_SUCCESS);

    DWORD size = 0;
    DWORD type = 0;
    // A null data pointer with a size pointer asks only for the size: 16 characters and a
    // terminator make 17.
    EXPECT_EQ(RegQueryValueExA(key, "Path", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(size, 17u);

    char small[4] = {'x', 'x', 'x', 'x'};
    size = sizeof small;
    // A buffer that is too small fails, but size is still set to what is needed, so the caller can
    // allocate and try again.
    EXPECT_EQ(
        RegQueryValueExA(key, "Path", nullptr, nullptr, reinterpret_cast<BYTE*>(small), &size),
        ERROR_MORE_DATA);
    EXPECT_EQ(size, 17u);

    char exact[17];
    // size still holds the 17 from the failed call, which is exactly the size of this buffer, so
    // it is not set again.
    EXPECT_EQ(
        RegQueryValueExA(key, "Path", nullptr, nullptr, reinterpret_cast<BYTE*>(exact), &size),
        ERROR_SUCCESS);
    EXPECT_STREQ(exact, "/opt/lib/libX.so");

    // Without a size pointer the call cannot know how much room the buffer has, so it must refuse
    // to write.
    EXPECT_EQ(
        RegQueryValueExA(key, "Path", nullptr, nullptr, reinterpret_cast<BYTE*>(exact), nullptr),
        ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegQueryValueExA(key, "Missing", nullptr, nullptr, nullptr, &size),
              ERROR_FILE_NOT_FOUND);
    RegCloseKey(key);
}

TEST_F(Registry, KeyNamesIgnoreCaseAndKeepTheirOwn) {
    DWORD disposition = 0;
    HKEY key = nullptr;
    // One call creates the missing keys along the path, and the trailing backslash is accepted.
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Korvant\\Vistrel\\", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
    ASSERT_EQ(SetString(key, "MouseSensitivity", "5"), ERROR_SUCCESS);
    RegCloseKey(key);

    // Another spelling of the same path has to reach the existing key; a second key differing only
    // in case would report REG_CREATED_NEW_KEY.
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "software\\KORVANT\\vistrel", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
    EXPECT_EQ(QueryString(key, "mousesensitivity"), "5");
    RegCloseKey(key);

    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Korvant", 0, KEY_READ, &key),
              ERROR_SUCCESS);
    char name[32];
    DWORD length = sizeof name;
    // length goes in as the room in the buffer, terminator included, and comes back as the
    // characters without it: 32 in, 7 out. The name keeps the spelling it was created with, not
    // that of the later open.
    ASSERT_EQ(RegEnumKeyExA(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_STREQ(name, "Vistrel");
    EXPECT_EQ(length, 7u);
    RegCloseKey(key);
}

TEST_F(Registry, BadKeyPathsAndHandlesAreRefused) {
    HKEY key = nullptr;
    // A separator at the start and an empty name between two separators are bad paths; a control
    // character in a name is a bad parameter.
    const struct {
        const char* path;
        LONG expected;
    } cases[] = {
        {"\\Leading", ERROR_BAD_PATHNAME},
        {"Double\\\\Separator", ERROR_BAD_PATHNAME},
        {"Control\nName", ERROR_INVALID_PARAMETER},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, c.path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                  &key, nullptr),
                  c.expected)
            << c.path;
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Never\\Created", 0, KEY_READ, &key),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(key, nullptr);
    // Handles have to be checked against the ones given out. Following this made-up pointer would
    // crash the process.
    auto* bogus = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x1234));
    EXPECT_EQ(RegSetValueExA(bogus, "x", 0, REG_SZ, reinterpret_cast<const BYTE*>("y"), 2),
              ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegCloseKey(bogus), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegCloseKey(nullptr), ERROR_INVALID_HANDLE);
}

TEST_F(Registry, ReadOnlyHandleCannotWrite) {
    // The key only has to exist, so the handle with full access is closed at once.
    RegCloseKey(Create(HKEY_CURRENT_USER, "Software\\Korvant\\Drayne\\Settings"));
    HKEY key = nullptr;
    // The rights asked for at open time stay with the handle: KEY_QUERY_VALUE allows reading
    // values and nothing that changes the key.
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Korvant\\Drayne\\Settings", 0,
                            KEY_QUERY_VALUE, &key),
              ERROR_SUCCESS);
    const DWORD one = 1;
    EXPECT_EQ(
        RegSetValueExA(key, "LastConnection", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4),
        ERROR_ACCESS_DENIED);
    // This value was never stored, yet the answer is access denied and not file not found: the
    // rights are checked before the value is looked up.
    EXPECT_EQ(RegDeleteValueA(key, "LastConnection"), ERROR_ACCESS_DENIED);
    HKEY sub = nullptr;
    EXPECT_EQ(RegCreateKeyExA(key, "Sub", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr),
              ERROR_ACCESS_DENIED);
    RegCloseKey(key);
}

TEST_F(Registry, DeletingKeysAndValues) {
    HKEY key = Create(HKEY_CLASSES_ROOT, "CLSID\\{X}\\File Filter");
    ASSERT_EQ(SetString(key, "Filter", "a|*.a|"), ERROR_SUCCESS);
    RegCloseKey(Create(HKEY_CLASSES_ROOT, "CLSID\\{X}\\Extension"));

    // RegDeleteKeyA refuses a key that still has subkeys; RegDeleteTreeA below removes such a key
    // with everything under it.
    EXPECT_EQ(RegDeleteKeyA(HKEY_CLASSES_ROOT, "CLSID\\{X}"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteKeyA(HKEY_CLASSES_ROOT, "CLSID\\{X}\\Missing"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteValueA(key, "Filter"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueA(key, "Filter"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteKeyA(HKEY_CLASSES_ROOT, "CLSID\\{X}\\Extension"), ERROR_SUCCESS);

    // The handle still names the key, which another caller now deletes.
    EXPECT_EQ(RegDeleteTreeA(HKEY_CLASSES_ROOT, "CLSID\\{X}"), ERROR_SUCCESS);
    // A write through a handle whose key is gone must fail and must not bring the key back.
    EXPECT_EQ(SetString(key, "Filter", "again"), ERROR_KEY_DELETED);
    RegCloseKey(key);
    // The parent of the deleted tree stays, with nothing left below it.
    EXPECT_EQ(korvant::DumpRegistry(HKEY_CLASSES_ROOT, "CLSID"), "[HKEY_CLASSES_ROOT\\CLSID]\n");
    EXPECT_EQ(RegDeleteKeyA(HKEY_CLASSES_ROOT, ""), ERROR_ACCESS_DENIED);
}

TEST_F(Registry, EnumerationOrderAndEnd) {
    HKEY key = Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Korvant\\Vistrel\\SimulationDataPoints");
    // Created out of order on purpose. Subkeys are listed by name without regard to case, which
    // puts "hardware" between "File" and "Network"; a plain byte comparison would put it last.
    for (const char* sub : {"Network.SimulationDataPoint", "File.SimulationDataPoint",
                            "hardware.SimulationDataPoint"})
        RegCloseKey(Create(key, sub));
    ASSERT_EQ(SetString(key, "Zeta", "1"), ERROR_SUCCESS);
    ASSERT_EQ(SetString(key, "Alpha", "22"), ERROR_SUCCESS);

    std::vector<std::string> keys;
    char name[64];
    for (DWORD i = 0;; ++i) {
        // Set again on each pass, because the call replaces it with the length of the name it
        // returned.
        DWORD length = sizeof name;
        const LONG rc = RegEnumKeyExA(key, i, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_NO_MORE_ITEMS)
            break;
        ASSERT_EQ(rc, ERROR_SUCCESS);
        keys.emplace_back(name);
    }
    EXPECT_EQ(keys,
              (std::vector<std::string>{"File.SimulationDataPoint", "hardware.SimulationDataPoint",
                                        "Network.SimulationDataPoint"}));

    // Four characters cannot hold "File.SimulationDataPoint", so the name is refused for lack of
    // room.
    DWORD length = 4;
    EXPECT_EQ(RegEnumKeyExA(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr),
              ERROR_MORE_DATA);

    DWORD nameLength = sizeof name;
    // "22" needs 3 bytes with its terminator, one more than there is here. The name is still
    // returned along with the error.
    BYTE data[2];
    DWORD size = sizeof data;
    DWORD type = 0;
    // Values come in the order they were created; too small data gives the size needed.
    EXPECT_EQ(RegEnumValueA(key, 1, name, &nameLength, nullptr, &type, data, &size),
              ERROR_MORE_DATA);
    EXPECT_STREQ(name, "Alpha");
    EXPECT_EQ(size, 3u);
    nameLength = sizeof name;
    EXPECT_EQ(RegEnumValueA(key, 2, name, &nameLength, nullptr, nullptr, nullptr, nullptr),
              ERROR_NO_MORE_ITEMS);

    // The longest key name is "hardware.SimulationDataPoint" at 28 characters, without a
    // terminator. The longest value is measured on the data in bytes, not on the name: "22" and
    // its null make 3.
    DWORD subkeys = 0, values = 0, longestKey = 0, longestValue = 0;
    ASSERT_EQ(RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subkeys, &longestKey, nullptr,
                               &values, nullptr, &longestValue, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(subkeys, 3u);
    EXPECT_EQ(values, 2u);
    EXPECT_EQ(longestKey, 28u);
    EXPECT_EQ(longestValue, 3u);
    RegCloseKey(key);
}

TEST_F(Registry, WideAndNarrowCallsShareValues) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Korvant\\Grüße", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const std::wstring text = L"Zürich";
    // Wide sizes are in bytes, not characters: 6 letters and the terminator, times
    // sizeof(wchar_t).
    ASSERT_EQ(RegSetValueExW(key, L"Ort", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                             static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
    DWORD size = 0;
    ASSERT_EQ(RegQueryValueExW(key, L"ort", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 7 * sizeof(wchar_t));
    RegCloseKey(key);

    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Korvant\\Grüße", 0, KEY_READ, &key),
              ERROR_SUCCESS);
    // The narrow call and the file both show the text in its narrow encoding, so the value written
    // as wide characters has been converted, not stored as raw wchar_t bytes.
    EXPECT_EQ(QueryString(key, "Ort"), "Zürich");
    RegCloseKey(key);
    EXPECT_NE(
        FileText().find("[HKEY_CURRENT_USER\\Software\\Korvant\\Grüße]\n\"Ort\"=\"Zürich\"\n"),
        std::string::npos);
}

TEST_F(Registry, OldDefaultValueCalls) {
    // This older call takes a subkey path, creates it and sets the key's unnamed value, which the
    // file writes as @. The length 5 leaves out the terminator, while the query below counts it
    // and returns 6.
    ASSERT_EQ(RegSetValueA(HKEY_CLASSES_ROOT, "Orbane.Component\\CLSID", REG_SZ, "{1-2}", 5),
              ERROR_SUCCESS);
    char buffer[16];
    LONG size = sizeof buffer;
    ASSERT_EQ(RegQueryValueA(HKEY_CLASSES_ROOT, "Orbane.Component\\CLSID", buffer, &size),
              ERROR_SUCCESS);
    EXPECT_STREQ(buffer, "{1-2}");
    EXPECT_EQ(size, 6);
    // The first query overwrote size with 6, so the full room is given again.
    size = sizeof buffer;
    ASSERT_EQ(RegQueryValueA(HKEY_CLASSES_ROOT, "Orbane.Component", buffer, &size), ERROR_SUCCESS);
    EXPECT_STREQ(buffer, "");
    EXPECT_NE(FileText().find("[HKEY_CLASSES_ROOT\\Orbane.Component\\CLSID]\n@=\"{1-2}\"\n"),
              std::string::npos);
}

TEST_F(Registry, MalformedLinesAreReportedSkippedAndKept) {
    WriteFile("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Korvant]\n"
              "\"Good\"=\"yes\"\r\n"
              "\"Broken\"=dword:xyz\n"
              "garbage line\n"
              "[NOT_A_ROOT\\Key]\n"
              "\"Lost\"=\"under a bad header\"\n"
              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Korvant\\Unclosed\n");
    ::testing::internal::CaptureStderr();
    HKEY key = nullptr;
    // Capturing starts before this call because opening a key is what parses the file and reports
    // the bad lines.
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Korvant", 0, KEY_ALL_ACCESS, &key),
              ERROR_SUCCESS);
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(QueryString(key, "Good"), "yes");
    EXPECT_EQ(QueryString(key, "Broken"), "<missing>");
    for (const char* where : {":3: malformed dword", ":4: expected a quoted value name",
                              ":5: key header does not start", ":7: key header without"})
        EXPECT_NE(errors.find(file + where), std::string::npos) << where << " in\n" << errors;
    EXPECT_EQ(errors.find(":6:"), std::string::npos) << errors;

    // A write keeps the lines nobody could read, for a person to repair.
    ASSERT_EQ(SetString(key, "New", "value"), ERROR_SUCCESS);
    RegCloseKey(key);
    const std::string text = FileText();
    for (const char* kept : {"\"Broken\"=dword:xyz\n", "garbage line\n", "[NOT_A_ROOT\\Key]\n",
                             "\"Lost\"=\"under a bad header\"\n", "\"New\"=\"value\"\n"})
        EXPECT_NE(text.find(kept), std::string::npos) << kept << " in\n" << text;
}

TEST_F(Registry, DeepAndWideKeyTreesInTheFileStayBounded) {
    // 100,000 nested keys are far beyond the limit of 512. Code that recursed once per level could
    // run out of stack on such a header.
    std::string deep = "[HKEY_CURRENT_USER";
    for (int i = 0; i < 100000; ++i)
        deep += "\\k";
    std::string text = deep + "]\n\"Deep\"=\"lost\"\n[HKEY_CURRENT_USER\\Wide]\n";
    for (int i = 0; i < 20000; ++i)
        text += "[HKEY_CURRENT_USER\\Wide\\k" + std::to_string(i) + "]\n";
    WriteFile(text);
    ::testing::internal::CaptureStderr();
    HKEY key = nullptr;
    // Opens the last of 20,000 sibling keys, which shows that parsing went on to the end after the
    // refusal.
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Wide\\k19999", 0, KEY_ALL_ACCESS, &key),
              ERROR_SUCCESS);
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(errors.find(file + ":1: key header nests deeper than 512 keys"), std::string::npos)
        << errors.substr(0, 300);
    // A write keeps the refused header as it was, and the file reads again.
    ASSERT_EQ(SetString(key, "New", "value"), ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_NE(FileText().find(deep + "]\n"), std::string::npos);
}

TEST_F(Registry, UnreadableFileIsAnErrorNotACrash) {
    std::filesystem::create_directories(file); // a directory where the file should be
    ::testing::internal::CaptureStderr();
    HKEY key = nullptr;
    // A file that exists but cannot be read must not pass for an empty registry, which would
    // answer ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE", 0, KEY_READ, &key), ERROR_CANTREAD);
    // Creating must fail too, as reporting success would promise a key that was not saved.
    EXPECT_NE(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find(file), std::string::npos);
}

TEST_F(Registry, DefaultFileIsUnderHome) {
    // Hides the variable set by the fixture, so the path has to be worked out from HOME.
    ScopedEnv noRegistry("KORVANT_REGISTRY", std::nullopt);
    // HOME points into the temporary directory, which keeps the test away from the registry of
    // whoever runs it.
    ScopedEnv home("HOME", dir.path().string());
    EXPECT_EQ(korvant::RegistryFilePath(), dir.file(".config/korvant/registry"));
    // Nothing here makes .config/korvant, so the first write has to create the folders as well as
    // the file.
    RegCloseKey(Create(HKEY_CURRENT_USER, "Software\\Korvant"));
    EXPECT_TRUE(std::filesystem::exists(dir.file(".config/korvant/registry")));
}

TEST_F(Registry, DumpShowsASubtreeWithFullPaths) {
    HKEY key = Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Korvant\\Drayne\\Fablor");
    ASSERT_EQ(SetString(key, "ErrStringDll31", "/opt/lib/libTrelmist.so"), ERROR_SUCCESS);
    RegCloseKey(key);
    RegCloseKey(Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Korvant\\Vistrel"));
    // The path is looked up without regard to case, but the output shows the stored spelling. A
    // parent comes before its children, and the values of a key directly follow its header.
    EXPECT_EQ(korvant::DumpRegistry(HKEY_LOCAL_MACHINE, "software\\korvant"),
              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Korvant]\n"
              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Korvant\\Drayne]\n"
              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Korvant\\Drayne\\Fablor]\n"
              "\"ErrStringDll31\"=\"/opt/lib/libTrelmist.so\"\n"
              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Korvant\\Vistrel]\n");
    EXPECT_EQ(korvant::DumpRegistry(HKEY_LOCAL_MACHINE, "SOFTWARE\\Nothing"), "");
}

TEST_F(Registry, TwoWriterProcessesLoseNoWrites) {
    constexpr int kKeysEach = 60;
    std::vector<pid_t> children;
    // Both children are started before either is waited for, so that their writes can overlap.
    // Each has its own subtree, so a missing key would mean that one process wrote the file
    // without the other's changes.
    for (int writer = 0; writer < 2; ++writer) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The child counts failures and reports them through its exit status, since a failed
            // assertion there would not reach the parent's results. It leaves with _exit, which
            // skips destructors, so the temporary directory is not removed under the parent and
            // the other writer.
            int failures = 0;
            for (int i = 0; i < kKeysEach; ++i) {
                const std::string path =
                    "Software\\Writer" + std::to_string(writer) + "\\Key" + std::to_string(i);
                HKEY key = nullptr;
                failures += RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0,
                                            KEY_ALL_ACCESS, nullptr, &key, nullptr) != 0;
                // Each value equals its key's index, so a value saved under the wrong key is
                // noticed as well as a lost one.
                const DWORD value = static_cast<DWORD>(i);
                failures += RegSetValueExA(key, "Index", 0, REG_DWORD,
                                           reinterpret_cast<const BYTE*>(&value), 4) != 0;
                RegCloseKey(key);
            }
            ::_exit(failures == 0 ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // WEXITSTATUS means something only after a normal exit, so WIFEXITED is tested first; a
        // child killed by a signal fails here.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // Reads back all 120 keys once both writers are done, so the check sees the final state of the
    // file.
    for (int writer = 0; writer < 2; ++writer) {
        for (int i = 0; i < kKeysEach; ++i) {
            const std::string path =
                "Software\\Writer" + std::to_string(writer) + "\\Key" + std::to_string(i);
            HKEY key = nullptr;
            ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key),
                      ERROR_SUCCESS)
                << path;
            DWORD value = 0;
            DWORD size = sizeof value;
            EXPECT_EQ(RegQueryValueExA(key, "Index", nullptr, nullptr,
                                       reinterpret_cast<BYTE*>(&value), &size),
                      ERROR_SUCCESS);
            EXPECT_EQ(value, static_cast<DWORD>(i));
            RegCloseKey(key);
        }
    }
}

} // namespace
