// Environment, message boxes, paths, files, text files and text conversion.
#include "win32/environment.h"
#include "win32/files.h"
#include "win32/messagebox.h"
#include "win32/paths.h"
#include "win32/textconv.h"
#include "win32/textfile.h"

#include "scoped_environment.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using korvant::testing::ScopedEnv;
using korvant::testing::TempDir;

namespace {

TEST(Environment, SizeProtocolAndRemoval) {
    // Starts with the variable absent, and on exit also undoes what the calls below set.
    ScopedEnv restore("KORVANT_TEST_VAR", std::nullopt);
    EXPECT_EQ(GetEnvironmentVariableA("KORVANT_TEST_VAR", nullptr, 0), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ENVVAR_NOT_FOUND));

    ASSERT_TRUE(SetEnvironmentVariableA("KORVANT_TEST_VAR", "value"));
    char small[3] = {'x', 'x', 'x'};
    // A buffer that is too small returns the size needed with the terminator, 5 + 1 = 6. A call
    // that fits returns 5, the length without it. The caller tells the cases apart by comparing
    // the result with its buffer size.
    EXPECT_EQ(GetEnvironmentVariableA("KORVANT_TEST_VAR", small, sizeof small), 6u);
    EXPECT_EQ(small[0], 'x');
    char buffer[6];
    EXPECT_EQ(GetEnvironmentVariableA("KORVANT_TEST_VAR", buffer, sizeof buffer), 5u);
    EXPECT_STREQ(buffer, "value");
    wchar_t wide[16];
    EXPECT_EQ(GetEnvironmentVariableW(L"KORVANT_TEST_VAR", wide, 16), 5u);
    EXPECT_STREQ(wide, L"value");

    // A null value removes the variable, so the next read returns 0 again.
    ASSERT_TRUE(SetEnvironmentVariableW(L"KORVANT_TEST_VAR", nullptr));
    EXPECT_EQ(GetEnvironmentVariableA("KORVANT_TEST_VAR", buffer, sizeof buffer), 0u);
    EXPECT_FALSE(SetEnvironmentVariableA("BAD=NAME", "x"));
}

TEST(Environment, ExpandsKnownNamesAndKeepsUnknownOnes) {
    ScopedEnv root("KORVANT_ROOT", std::string("/opt/korvant"));
    ScopedEnv missing("KORVANT_MISSING", std::nullopt);
    char buffer[128];
    const DWORD size = ExpandEnvironmentStringsA("%KORVANT_ROOT%\\lib;%KORVANT_MISSING%;100%",
                                                 buffer, sizeof buffer);
    // An unknown name keeps its percent signs, and the unpaired percent sign after 100 is copied
    // as it is.
    EXPECT_STREQ(buffer, "/opt/korvant\\lib;%KORVANT_MISSING%;100%");
    EXPECT_EQ(size, std::string(buffer).size() + 1);
    // "/opt/korvant" has 12 characters, so the size needed is 13. Here the result counts the
    // terminator on success as well, unlike GetEnvironmentVariableA.
    EXPECT_EQ(ExpandEnvironmentStringsA("%KORVANT_ROOT%", buffer, 4), 13u);
}

class CapturingSink : public korvant::MessageSink {
public:
    std::vector<korvant::MessageBoxRequest> boxes;
    std::vector<UINT> beeps;
    // IDNO is not a button of an MB_OK box, so getting it back from the second call below shows
    // that the sink decides the answer.
    int answer = IDNO;
    int ShowMessageBox(const korvant::MessageBoxRequest& request) override {
        boxes.push_back(request);
        return answer;
    }
    void Beep(UINT type) override { beeps.push_back(type); }
};

TEST(MessageBox, TestSinkSeesTextAndChoosesTheAnswer) {
    CapturingSink sink;
    // Declared after the sink, so it is destroyed first and the sink outlives its installation.
    korvant::ScopedMessageSink installed(sink);
    EXPECT_EQ(MessageBoxW(nullptr, L"Überschreiben?", L"Vistrel", MB_YESNO | MB_ICONQUESTION),
              IDNO);
    EXPECT_EQ(MessageBoxA(nullptr, "No caption", nullptr, MB_OK), IDNO);
    EXPECT_TRUE(MessageBeep(MB_ICONEXCLAMATION));
    ASSERT_EQ(sink.boxes.size(), 2u);
    // The wide call reaches the sink as UTF-8, the same form as the narrow call, so a sink handles
    // one kind of text.
    EXPECT_EQ(sink.boxes[0].text, "Überschreiben?");
    EXPECT_EQ(sink.boxes[0].caption, "Vistrel");
    EXPECT_EQ(sink.boxes[0].type, MB_YESNO | MB_ICONQUESTION);
    // The second box was given a null caption, which arrives as "Error".
    EXPECT_EQ(sink.boxes[1].caption, "Error");
    EXPECT_EQ(sink.beeps, std::vector<UINT>{MB_ICONEXCLAMATION});
}

TEST(MessageBox, DefaultSinkWritesToStandardErrorAndAnswersTheDefaultButton) {
    // MB_DEFBUTTON2 picks the second button of whichever set is shown: No for MB_YESNO, but Retry
    // for MB_ABORTRETRYIGNORE.
    const struct {
        UINT type;
        int answer;
    } cases[] = {{MB_OK, IDOK},
                 {MB_YESNO, IDYES},
                 {MB_YESNO | MB_DEFBUTTON2, IDNO},
                 {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
                 {MB_RETRYCANCEL | MB_DEFBUTTON4, IDRETRY}, // no fourth button: the first
                 {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, IDRETRY}};
    for (const auto& c : cases)
        EXPECT_EQ(korvant::DefaultButton(c.type), c.answer) << std::hex << c.type;
    ::testing::internal::CaptureStderr();
    // No ScopedMessageSink is installed here, so the box goes to the default sink, and the second
    // button of MB_OKCANCEL is Cancel.
    EXPECT_EQ(MessageBoxA(nullptr, "File not found.", "Orbane", MB_OKCANCEL | MB_DEFBUTTON2),
              IDCANCEL);
    const std::string written = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(written.find("Orbane: File not found."), std::string::npos) << written;
}

// The directory keeps its last separator, so directory and name put together give back the path.
// The extension starts at the last dot of the name alone: "file.tar.gz" gives ".gz", while the dot
// in "dir.d/noext" belongs to the directory and gives nothing.
TEST(Paths, SplitAndJoinWithEitherSeparator) {
    const struct {
        const char* path;
        const char* directory;
        const char* name;
        const char* extension;
    } cases[] = {
        {"C:\\Korvant\\bin\\OrbaneRc.dll", "C:\\Korvant\\bin\\", "OrbaneRc.dll", ".dll"},
        {"/opt/korvant/lib/libOrbane.so", "/opt/korvant/lib/", "libOrbane.so", ".so"},
        {"mixed/dir\\file.tar.gz", "mixed/dir\\", "file.tar.gz", ".gz"},
        {"Trelmist.Dll", "", "Trelmist.Dll", ".Dll"},
        {"dir.d/noext", "dir.d/", "noext", ""},
        {"dir\\", "dir\\", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(korvant::DirectoryOf(c.path), c.directory) << c.path;
        EXPECT_EQ(korvant::FileNameOf(c.path), c.name) << c.path;
        EXPECT_EQ(korvant::ExtensionOf(c.path), c.extension) << c.path;
    }
    EXPECT_EQ(korvant::DirectoryOf(L"a\\b\\c.wrl"), L"a\\b\\");
    EXPECT_EQ(korvant::WithoutExtension("scene\\car.wrl"), "scene\\car");
    // The added separator is a backslash for "C:\data" and a slash for "data". When both sides
    // already bring one, as "/data/" and "/x.mdf" do, a single one remains.
    EXPECT_EQ(korvant::JoinPath("C:\\data", "x.mdf"), "C:\\data\\x.mdf");
    EXPECT_EQ(korvant::JoinPath("/data/", "/x.mdf"), "/data/x.mdf");
    EXPECT_EQ(korvant::JoinPath("data", "x.mdf"), "data/x.mdf");
    EXPECT_EQ(korvant::ToNativePath("a\\b/c"), "a/b/c");
}

TEST(Files, DirectoriesAttributesCopyMoveDelete) {
    TempDir dir;
    const std::string base = dir.path().string();
    // The backslash is deliberate input: the calls must reach the same directory that the streams
    // below open with a slash.
    const std::string sub = base + "\\sub";
    EXPECT_TRUE(CreateDirectoryA(sub.c_str(), nullptr));
    EXPECT_FALSE(CreateDirectoryA(sub.c_str(), nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    // Only the last component is created, so a missing parent is an error of its own kind.
    EXPECT_FALSE(CreateDirectoryA((base + "/missing/deeper").c_str(), nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(GetFileAttributesA(sub.c_str()), FILE_ATTRIBUTE_DIRECTORY);

    const std::string file = sub + "\\a.txt";
    // The temporary stream closes at the end of the statement, so the content is on disk before
    // the copy.
    std::ofstream(base + "/sub/a.txt") << "content";
    EXPECT_EQ(GetFileAttributesA(file.c_str()), FILE_ATTRIBUTE_NORMAL);
    // The last argument TRUE refuses to overwrite. The first copy finds no b.txt and succeeds, the
    // second one fails.
    EXPECT_TRUE(CopyFileA(file.c_str(), (sub + "\\b.txt").c_str(), TRUE));
    EXPECT_FALSE(CopyFileA(file.c_str(), (sub + "\\b.txt").c_str(), TRUE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
    EXPECT_FALSE(CopyFileA((sub + "\\none.txt").c_str(), (sub + "\\c.txt").c_str(), FALSE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_TRUE(MoveFileA((sub + "\\b.txt").c_str(), (sub + "\\c.txt").c_str()));
    // A move never replaces an existing target. The source must stay in place too, since a.txt is
    // deleted further down.
    EXPECT_FALSE(MoveFileA(file.c_str(), (sub + "\\c.txt").c_str()));
    std::ifstream copied(base + "/sub/c.txt");
    std::string text;
    copied >> text;
    EXPECT_EQ(text, "content");

    // The directory still holds a.txt and c.txt at this point, so removal has to fail.
    EXPECT_FALSE(RemoveDirectoryA(sub.c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIR_NOT_EMPTY));
    EXPECT_FALSE(DeleteFileA(sub.c_str()));
    EXPECT_TRUE(DeleteFileW(korvant::ToWide(file).c_str()));
    EXPECT_FALSE(DeleteFileA(file.c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    // A missing parent directory gives ERROR_PATH_NOT_FOUND, whereas a missing last component
    // gives ERROR_FILE_NOT_FOUND as above.
    EXPECT_EQ(GetFileAttributesA((base + "/nodir/x").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

TEST(Files, FullPathAndTempPath) {
    char buffer[512];
    char* filePart = nullptr;
    const DWORD length =
        GetFullPathNameA("/opt\\korvant/./lib/../bin\\x.dll", sizeof buffer, buffer, &filePart);
    // Backslashes become slashes, "." is dropped and "lib/.." cancels out, which leaves bin
    // directly under korvant. The part pointer then points at the name inside the same buffer.
    EXPECT_EQ(std::string(buffer, length), "/opt/korvant/bin/x.dll");
    ASSERT_NE(filePart, nullptr);
    EXPECT_STREQ(filePart, "x.dll");
    // "/a/b" needs 4 characters and a terminator, which do not fit in 2, so the result is 5.
    EXPECT_EQ(GetFullPathNameA("/a/b", 2, buffer, nullptr), 5u);

    TempDir dir;
    // TMP decides the result. It is restored before the directory is removed, because it was
    // declared later.
    ScopedEnv tmp("TMP", dir.path().string());
    DWORD size = GetTempPathA(sizeof buffer, buffer);
    EXPECT_EQ(std::string(buffer, size), dir.path().string() + "/");
    // A size of 0 with no buffer asks for the space needed, one more than the length returned on
    // success.
    EXPECT_EQ(GetTempPathA(0, nullptr), size + 1);
}

// A CR is dropped only before an LF or at the very end of the text, so "a\rb\r\n" is the single
// line "a\rb". A final line end does not open another line, and empty text has no lines.
TEST(TextFile, CrLfAndALoneFinalCrEndLines) {
    const struct {
        std::string text;
        std::vector<std::string> lines;
    } cases[] = {
        {"a\r\nb\r\n", {"a", "b"}}, {"a\nb", {"a", "b"}},   {"a\r\nb\r", {"a", "b"}},
        {"a\rb\r\n", {"a\rb"}},     {"\r\n\r\n", {"", ""}}, {"", {}},
    };
    // ReadLine and SplitLines run on the same cases, so the two must agree on where lines end.
    for (const auto& c : cases) {
        std::istringstream in(c.text);
        std::vector<std::string> lines;
        std::string line;
        while (korvant::ReadLine(in, line))
            lines.push_back(line);
        EXPECT_EQ(lines, c.lines) << "stream: " << c.text;

        std::vector<std::string> split;
        for (auto view : korvant::SplitLines(c.text))
            split.emplace_back(view);
        EXPECT_EQ(split, c.lines) << "split: " << c.text;
    }
}

TEST(TextFile, ReadsFromAFileHandle) {
    TempDir dir;
    const std::string path = dir.file("crlf.txt");
    std::ofstream(path, std::ios::binary) << "first\r\nsecond\r";
    std::FILE* file = std::fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    std::string line;
    std::vector<std::string> lines;
    while (korvant::ReadLine(file, line))
        lines.push_back(line);
    std::fclose(file);
    // The FILE overload follows the same rule: the lone CR after "second" is not part of the line.
    EXPECT_EQ(lines, (std::vector<std::string>{"first", "second"}));
}

TEST(TextConversion, Utf8RoundTripAndSingleByteFallback) {
    EXPECT_EQ(korvant::ToWide("Grüße €"), L"Grüße €");
    EXPECT_EQ(korvant::ToUtf8(L"Grüße €"), "Grüße €");
    // A byte of a Windows code page is not UTF-8 and reads as its Latin-1 character.
    EXPECT_EQ(korvant::ToWide("25\xb0"), L"25\u00b0");

    wchar_t wide[8];
    // A length of -1 means the text ends at its terminator, which is counted and converted too: 3
    // + 1 = 4. An output size of 0 only asks for that count.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, nullptr, 0), 4);
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, wide, 8), 4);
    EXPECT_STREQ(wide, L"abc");
    // 0xB0 can only continue a UTF-8 sequence, not start one. With MB_ERR_INVALID_CHARS that is an
    // error instead of the Latin-1 fallback.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "\xb0", 1, wide, 8), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
    // Seven characters with the terminator do not fit in 3, and the call fails instead of cutting
    // the text.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abcdef", -1, wide, 3), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    char narrow[8];
    // The letter takes two bytes in UTF-8, and the terminator makes three.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"ü", -1, narrow, sizeof narrow, nullptr, nullptr),
              3);
    EXPECT_STREQ(narrow, "ü");
}

} // namespace
