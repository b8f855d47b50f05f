/*
 * Runs ZuCIniAccessObject against real files in a temporary folder. The usual path is to write a
 * file, open it, look up or edit sections in memory, close, and compare the text on disk. Close(1)
 * writes the edits back and Close(0) drops them, so the file must be read after the close. Two
 * settings reach beyond a single test, the injected write fault and the KORVANT_ROOT variable, and
 * the tests that change them put them back.
 */
#include "ZuCIniAccessObject.h"

#include "temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>

using persistencetest::ReadText;
using persistencetest::TempDir;
using persistencetest::WriteText;
namespace ini = korvant::ini;

namespace {

// The test framework builds a new fixture for each test, so each has its own folder and the fixed
// name "settings.ini" cannot clash.
class IniAccessObjectTest : public ::testing::Test {
protected:
    std::string WriteIni(const std::string& text) {
        const std::string path = dir.file("settings.ini");
        WriteText(path, text);
        return path;
    }
    // Opens, lets the test change the object, closes with write-back and
    // returns the file.
    template <typename Edit> std::string RoundTrip(const std::string& text, Edit edit) {
        const std::string path = WriteIni(text);
        ZuCIniAccessObject ini;
        // EXPECT is used because ASSERT returns without a value, which does not compile in a
        // function that returns a string.
        EXPECT_EQ(ini.Open(path.c_str()), 0);
        edit(ini);
        EXPECT_EQ(ini.Close(1), 0);
        return ReadText(path);
    }
    TempDir dir;
};

} // namespace

TEST_F(IniAccessObjectTest, MissingFileIsCreatedEmptyAndOpens) {
    const std::string path = dir.file("new.ini");
    ZuCIniAccessObject ini;
    ASSERT_EQ(ini.Open(path.c_str()), 0);
    // Starts as a non-null dummy, never dereferenced, so the nullptr below proves that
    // GetFirstSection set it. Having no sections is a success with a null result, not an error.
    ZuTIniSection* pSection = reinterpret_cast<ZuTIniSection*>(1);
    EXPECT_EQ(ini.GetFirstSection(pSection), 0);
    EXPECT_EQ(pSection, nullptr);
    EXPECT_EQ(ini.Close(0), 0);
    EXPECT_TRUE(std::filesystem::exists(path));
}

// The line with only a tab is not empty, so the section goes on and "[Not A Header]" becomes an
// entry. The three spaces are stripped to an empty line, which ends the section; "lost between"
// then belongs to none and is dropped.
TEST_F(IniAccessObjectTest, RoundTripKeepsSectionsAndDropsLinesOutsideThem) {
    const std::string text = "lost before\n"
                             "[Scene Settings]\n"
                             "Name=car  \n"
                             "  Lead=blank\n"
                             "\t\n"
                             "[Not A Header]\n"
                             "   \n"
                             "lost between\n"
                             "[ Blank Name ] trailing text\n"
                             "Key=Value with = sign\n";
    EXPECT_EQ(RoundTrip(text, [](ZuCIniAccessObject&) {}),
              "[Scene Settings]\nName=car\n  Lead=blank\n\t\n[Not A Header]\n\n"
              "[ Blank Name ]\nKey=Value with = sign\n");
}

TEST_F(IniAccessObjectTest, HeaderDirectlyUnderASectionIsAnEntryLine) {
    const std::string path = WriteIni("[First]\n[Second]\n");
    ZuCIniAccessObject ini;
    ASSERT_EQ(ini.Open(path.c_str()), 0);
    ZuTIniSection* pSection = nullptr;
    ASSERT_EQ(ini.GetFirstSection(pSection), 0);
    EXPECT_EQ(pSection->strName, "First");
    ASSERT_NE(pSection->pFirstLine, nullptr);
    EXPECT_EQ(pSection->pFirstLine->strText, "[Second]");
    EXPECT_EQ(pSection->pNext, nullptr);
    // "[Second]" was stored as an entry, so no section of that name exists, and the failed search
    // also resets the pointer to null.
    EXPECT_EQ(ini.FindSection("second", pSection), ini::kSectionNotFound);
    EXPECT_EQ(pSection, nullptr);
}

TEST_F(IniAccessObjectTest, LookUpsFollowKeyCaseAndOccurrence) {
    const std::string path =
        WriteIni("[Body]\nName = spaced\nNAME=first\nname=second\n\n[body]\nname=duplicate\n");
    ZuCIniAccessObject ini;
    ASSERT_EQ(ini.Open(path.c_str()), 0);
    struct Case {
        const char* section;
        const char* key;
        int occurrence;
        long code;
        const char* value;
    };
    // "Name = spaced" has the key "Name " with its space, so "NAME=first" is the first match for
    // "name". Occurrences 0 and 1 both mean that first match. Asking for a third fails, because
    // the search does not go on into the second section of the same name.
    const Case cases[] = {
        {"BODY", "Name", 0, 0, "first"},
        {"body", "name", 1, 0, "first"},
        {"Body", "name", 2, 0, "second"},
        {"Body", "name", 3, ini::kKeyNotFound, ""},
        {"Body", "Name ", 1, 0, " spaced"},
        {"Body", "Other", 1, ini::kKeyNotFound, ""},
        {"None", "name", 1, ini::kSectionNotFound, ""},
    };
    for (const Case& c : cases) {
        CString value;
        EXPECT_EQ(ini.GetValue(c.section, c.key, c.occurrence, value), c.code)
            << c.section << "/" << c.key << "/" << c.occurrence;
        EXPECT_EQ(value, c.value) << c.section << "/" << c.key << "/" << c.occurrence;
    }
}

// A last argument of 1 replaces: x=1 goes and "X=3" is added at the end in the new spelling. With
// 0 the old entry stays, so y=2 and y=4 are both written. An unknown section is created behind the
// others.
TEST_F(IniAccessObjectTest, SetValueAppendsSectionsAndMovesReplacedKeysLast) {
    const std::string out = RoundTrip("[A]\nx=1\ny=2\n", [](ZuCIniAccessObject& ini) {
        EXPECT_EQ(ini.SetValue("a", "X", "3", 1), 0);
        EXPECT_EQ(ini.SetValue("A", "y", "4", 0), 0);
        EXPECT_EQ(ini.SetValue("New", "z", "5", 1), 0);
    });
    EXPECT_EQ(out, "[A]\ny=2\nX=3\ny=4\n\n[New]\nz=5\n");
}

// Key and value both match in any letter case, so "F" and "two" remove "f=Two". An empty value
// matches whatever the key holds: g=1 goes, and the same call again finds nothing.
TEST_F(IniAccessObjectTest, RemoveValueMatchesValuesWithoutCase) {
    const std::string out =
        RoundTrip("[A]\nf=one\nf=Two\nf=three\ng=1\n", [](ZuCIniAccessObject& ini) {
            EXPECT_EQ(ini.RemoveValue("A", "F", "two"), 0);
            EXPECT_EQ(ini.RemoveValue("A", "f", "four"), ini::kKeyNotFound);
            EXPECT_EQ(ini.RemoveValue("A", "g", ""), 0);
            EXPECT_EQ(ini.RemoveValue("A", "g", ""), ini::kKeyNotFound);
            EXPECT_EQ(ini.RemoveValue("B", "g", ""), ini::kSectionNotFound);
        });
    EXPECT_EQ(out, "[A]\nf=one\nf=three\n");
}

// The new section goes directly behind the one passed in, or to the front for null. C is still
// reported as the last section after both insertions.
TEST_F(IniAccessObjectTest, AddSectionInsertsBehindOrAtTheFront) {
    const std::string out = RoundTrip("[A]\n\n[C]\n", [](ZuCIniAccessObject& ini) {
        ZuTIniSection* pA = nullptr;
        ASSERT_EQ(ini.FindSection("A", pA), 0);
        EXPECT_EQ(ini.AddSection(pA, "B"), 0);
        EXPECT_EQ(ini.AddSection(nullptr, "Front"), 0);
        ZuTIniSection* pLast = nullptr;
        ASSERT_EQ(ini.GetLastSection(pLast), 0);
        EXPECT_EQ(pLast->strName, "C");
        EXPECT_EQ(ini.SetValue("B", "k", "v", 1), 0);
    });
    EXPECT_EQ(out, "[Front]\n\n[A]\n\n[B]\nk=v\n\n[C]\n");
}

// A section without entries is still written as its header, and no empty line follows the last
// section.
TEST_F(IniAccessObjectTest, TwoSectionsTheSecondEmptyWriteExactly) {
    const std::string out = RoundTrip("", [](ZuCIniAccessObject& ini) {
        EXPECT_EQ(ini.SetValue("First", "a", "1", 1), 0);
        ZuTIniSection* pSection = nullptr;
        EXPECT_EQ(ini.FindOrAddSection(pSection, "Second"), 0);
    });
    EXPECT_EQ(out, "[First]\na=1\n\n[Second]\n");
}

// In "k=v \r\n" the carriage return has to go before the space can be stripped. The bare "\r\n"
// counts as an empty line and ends section A, and the unfinished last line gains a line feed.
TEST_F(IniAccessObjectTest, WindowsFileRoundTripsWithLinuxLineEnds) {
    EXPECT_EQ(RoundTrip("[A]\r\nk=v \r\n\r\n[B]\r\nm=n", [](ZuCIniAccessObject&) {}),
              "[A]\nk=v\n\n[B]\nm=n\n");
}

TEST_F(IniAccessObjectTest, MalformedFilesFailToOpenAndStayUntouched) {
    struct Case {
        std::string text;
        long code;
        int line;
    };
    // 359 is one character over the limit, with either kind of line end. Line numbers count every
    // line, including empty ones and those outside sections: "[]" is the fourth line, and
    // "[Broken" the second after the skipped "junk".
    const Case cases[] = {
        {"[A]\n" + std::string(359, 'x') + "\n", ini::kLineTooLong, 2},
        {"[A]\r\n" + std::string(359, 'x') + "\r\n", ini::kLineTooLong, 2},
        {"[A]\na=1\n\n[]\n", ini::kEmptySectionName, 4},
        {"junk\n[Broken\n", ini::kMissingBracket, 2},
    };
    for (const Case& c : cases) {
        const std::string path = WriteIni(c.text);
        ZuCIniAccessObject ini;
        EXPECT_EQ(ini.Open(path.c_str()), c.code) << c.text;
        // The problem stays readable after the failed open, although the object is not open.
        EXPECT_EQ(ini.GetLastReadProblem().line, c.line) << c.text;
        EXPECT_FALSE(ini.IsOpen());
        ZuTIniSection* pSection = nullptr;
        EXPECT_EQ(ini.GetFirstSection(pSection), ini::kNotOpen);
        // Nothing was opened, so nothing is written and the file stays.
        EXPECT_EQ(ini.Close(1), ini::kNotOpen);
        EXPECT_EQ(ReadText(path), c.text);
        // The failed open released the lock: the object opens again.
        WriteText(path, "[Good]\n");
        EXPECT_EQ(ini.Open(path.c_str()), 0);
        EXPECT_EQ(ini.Close(0), 0);
    }
}

// A refused second open leaves the first one intact, as the successful close shows. 261 characters
// is one over the path limit, and a directory gives the same code as a path that is too long.
TEST_F(IniAccessObjectTest, OpenRefusesASecondOpenAndOverlongPaths) {
    const std::string path = WriteIni("[A]\n");
    ZuCIniAccessObject ini;
    ASSERT_EQ(ini.Open(path.c_str()), 0);
    EXPECT_EQ(ini.Open(path.c_str()), ini::kAlreadyOpen);
    EXPECT_EQ(ini.Close(0), 0);
    ZuCIniAccessObject other;
    EXPECT_EQ(other.Open(CString(std::string(261, 'a').c_str())), ini::kCannotOpen);
    EXPECT_EQ(other.Open(dir.path().string().c_str()), ini::kCannotOpen);
}

TEST_F(IniAccessObjectTest, FailedWriteKeepsTheOldFileAndStillCloses) {
    const std::string path = WriteIni("[Old]\nx=1\n");
    ZuCIniAccessObject ini;
    ASSERT_EQ(ini.Open(path.c_str()), 0);
    ASSERT_EQ(ini.SetValue("Old", "x", "2", 1), 0);
    // Set only after the edit, so that the write inside Close is the one that fails. It holds for
    // the whole process and has to be reset before another test writes.
    ini::SetWriteFaultForTesting(ini::WriteFault::WriteContent);
    EXPECT_EQ(ini.Close(1), ini::kCannotWrite);
    ini::SetWriteFaultForTesting(ini::WriteFault::None);
    // The object closes even though the write failed, so the edit is lost while the old file keeps
    // x=1.
    EXPECT_FALSE(ini.IsOpen());
    EXPECT_EQ(ReadText(path), "[Old]\nx=1\n");
}

// The inner braces destroy the object without a Close before the file is read, so the edit to x=2
// must not reach the disk.
TEST_F(IniAccessObjectTest, DestroyingAnOpenObjectWritesNothing) {
    const std::string path = WriteIni("[A]\nx=1\n");
    {
        ZuCIniAccessObject ini;
        ASSERT_EQ(ini.Open(path.c_str()), 0);
        ASSERT_EQ(ini.SetValue("A", "x", "2", 1), 0);
    }
    EXPECT_EQ(ReadText(path), "[A]\nx=1\n");
}

// Closing without writing succeeds on an object that was never opened, and SetValue works in
// memory alone. Only the requests to write fail, and with different codes: kNotOpen from Close(1),
// kCannotWrite from Write.
TEST_F(IniAccessObjectTest, CloseWithoutOpenWritesNothing) {
    ZuCIniAccessObject ini;
    EXPECT_EQ(ini.Close(0), 0);
    EXPECT_EQ(ini.SetValue("A", "x", "1", 1), 0);
    EXPECT_EQ(ini.Close(1), ini::kNotOpen);
    EXPECT_EQ(ini.Write(), ini::kCannotWrite);
}

TEST_F(IniAccessObjectTest, OpenKorvantIniNeedsTheRootVariable) {
    const char* old = std::getenv("KORVANT_ROOT");
    // Copied because changing the environment can invalidate the pointer from getenv; afterwards
    // `old` serves only to tell whether the variable was set.
    const std::string saved = old ? old : "";
    ::unsetenv("KORVANT_ROOT");
    ZuCIniAccessObject ini;
    EXPECT_EQ(ini.OpenKorvantIni(), ini::kRootNotSet);
    std::filesystem::create_directories(dir.path() / "Config");
    WriteText((dir.path() / "Config" / "Korvant.ini").string(), "[Board]\nProcessorName=p1\n");
    ::setenv("KORVANT_ROOT", dir.path().string().c_str(), 1);
    ASSERT_EQ(ini.OpenKorvantIni(), 0);
    // The path keeps the separators as composed; the file is found anyway.
    EXPECT_EQ(ini.GetPath(), CString((dir.path().string() + "\\Config\\Korvant.ini").c_str()));
    CString value;
    // The file says "Board" and "ProcessorName", so this lookup also relies on matching without
    // letter case.
    EXPECT_EQ(ini.GetValue("board", "processorname", 1, value), 0);
    EXPECT_EQ(value, "p1");
    EXPECT_EQ(ini.Close(0), 0);
    if (old)
        ::setenv("KORVANT_ROOT", saved.c_str(), 1);
    else
        ::unsetenv("KORVANT_ROOT");
}

// On Linux this file opens normally, but reading from its start fails because address 0 is not
// mapped. That gives a real read error after a successful open, without any injected fault.
TEST_F(IniAccessObjectTest, ReadErrorFailsTheOpen) {
    ZuCIniAccessObject ini;
    EXPECT_EQ(ini.Open("/proc/self/mem"), ini::kReadError);
    EXPECT_FALSE(ini.IsOpen());
}
