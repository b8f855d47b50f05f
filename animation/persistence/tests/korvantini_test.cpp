/*
 * Exercises the INI reader, key matching, formatting and file replacement through their functions
 * and result codes. Reading tests mostly write literal text into a fresh temporary folder and then
 * compare the sections, the code and the reported problem. Replacement tests also look at what is
 * left in the folder afterwards. The injected write fault is set apart from the call it affects,
 * so the test puts it back to None after each round.
 */
#include "korvantini.h"

#include "temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace korvant::ini;
using persistencetest::ReadText;
using persistencetest::TempDir;
using persistencetest::WriteText;

namespace {

// The argument list tells this overload from the raw one-argument ReadText. It rewrites the same
// in.ini on each call, so one TempDir serves a whole table of cases.
std::vector<Section> ReadText(const TempDir& dir, const std::string& text, ReadPolicy policy,
                              std::int32_t& code, ReadProblem* problem = nullptr) {
    const std::string path = dir.file("in.ini");
    WriteText(path, text);
    std::vector<Section> sections;
    code = ReadFile(path, policy, sections, problem);
    return sections;
}

} // namespace

TEST(KorvantIni, MalformedLinesFailOrStopByPolicy) {
    struct Case {
        const char* text;
        std::int32_t strictCode;
        int problemLine;
        std::size_t keptSections;
    };
    const std::string longLine(359, 'x');
    const std::string longLast = "[A]\na=1\n\n" + longLine; // last line without line feed
    const Case cases[] = {
        {"[A]\na=1\n\n[B\nb=2\n", kMissingBracket, 4, 1},
        {"[A]\na=1\n\n[]\nb=2\n", kEmptySectionName, 4, 1},
        {"[A]\na=1\n\n[B]\nb=2\n", kOk, 0, 2},
        {longLast.c_str(), kLineTooLong, 4, 1},
    };
    TempDir dir;
    for (const Case& c : cases) {
        std::int32_t code = 0;
        // A fresh object per case, so the 0 expected for the well-formed text cannot be hidden by
        // the previous case's line.
        ReadProblem problem;
        auto strict = ReadText(dir, c.text, ReadPolicy::FailOnError, code, &problem);
        EXPECT_EQ(code, c.strictCode) << c.text;
        EXPECT_EQ(problem.line, c.problemLine) << c.text;
        if (c.strictCode != kOk) {
            EXPECT_TRUE(strict.empty()) << c.text;
        }
        auto lenient = ReadText(dir, c.text, ReadPolicy::KeepReadSections, code, &problem);
        // The lenient read succeeds despite the bad line, so the problem object is the only trace
        // of it.
        EXPECT_EQ(code, kOk) << c.text;
        EXPECT_EQ(problem.code, c.strictCode) << c.text;
        EXPECT_EQ(lenient.size(), c.keptSections) << c.text;
    }
}

TEST(KorvantIni, WindowsLineEndsReadLikeLinuxOnes) {
    TempDir dir;
    std::int32_t code = 0;
    // 358 characters before a CR LF is still within the limit.
    const std::string full(356, 'v');
    auto sections = ReadText(dir, "[A]\r\nk=" + full + "\r\nx=1  \r\n\r\n[B]\r\ny=2\r",
                             ReadPolicy::FailOnError, code);
    ASSERT_EQ(code, kOk);
    ASSERT_EQ(sections.size(), 2u);
    EXPECT_EQ(sections[0].lines[0].text, "k=" + full);
    EXPECT_EQ(sections[0].lines[1].text, "x=1");
    EXPECT_EQ(sections[1].lines[0].text, "y=2");
    EXPECT_EQ(sections[1].number, 5);
}

TEST(KorvantIni, KeysMatchCaseInsensitivelyOnlyDirectlyBeforeEquals) {
    EXPECT_TRUE(KeyMatches("Path=C:\\x", "path"));
    // The value starts after the first equals sign; later ones belong to it.
    EXPECT_EQ(ValueOf("Path=a=b", "PATH"), "a=b");
    EXPECT_FALSE(KeyMatches("Path = x", "Path"));
    EXPECT_FALSE(KeyMatches("PathX=1", "Path"));
    EXPECT_FALSE(KeyMatches("Path", "Path"));
}

TEST(KorvantIni, FormatPutsOneEmptyLineBetweenSectionsAndNoneAtTheEnd) {
    std::vector<Section> sections{{"A", 0, {{"a=1", 0}}}, {"B", 0, {}}};
    EXPECT_EQ(Format(sections), "[A]\na=1\n\n[B]\n");
}

TEST(KorvantIni, FailedReplaceLeavesTheOldFileAndNoTemporary) {
    TempDir dir;
    const std::string path = dir.file("keep.ini");
    WriteText(path, "[Old]\nx=1\n");
    ::chmod(path.c_str(), 0640);
    for (WriteFault fault :
         {WriteFault::CreateTemporary, WriteFault::WriteContent, WriteFault::Rename}) {
        SetWriteFaultForTesting(fault);
        EXPECT_EQ(ReplaceFile(path, "[New]\ny=2\n"), kCannotWrite);
        SetWriteFaultForTesting(WriteFault::None);
        EXPECT_EQ(ReadText(path), "[Old]\nx=1\n");
        // One entry means that only keep.ini is left.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                                std::filesystem::directory_iterator()),
                  1);
    }
    ASSERT_EQ(ReplaceFile(path, "[New]\n"), kOk);
    EXPECT_EQ(ReadText(path), "[New]\n");
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The mask drops the file type bits that st_mode also carries.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
}

TEST(KorvantIni, ReplaceRefusesFoldersAndMissingFolders) {
    TempDir dir;
    EXPECT_EQ(ReplaceFile(dir.path().string(), "x"), kCannotWrite);
    EXPECT_EQ(ReplaceFile(dir.file("no/such/file.ini"), "x"), kCannotWrite);
    EXPECT_EQ(ReplaceFile("", "x"), kCannotWrite);
}

TEST(KorvantIni, ReadErrorsAreReportedNotTakenForTheEnd) {
    // Reading this file's first bytes fails (nothing is mapped at address 0).
    std::vector<Section> sections;
    ReadProblem problem;
    EXPECT_EQ(ReadFile("/proc/self/mem", ReadPolicy::FailOnError, sections, &problem), kReadError);
    EXPECT_EQ(problem.line, 1);
    EXPECT_EQ(ReadFile("/proc/self/mem", ReadPolicy::KeepReadSections, sections, &problem), kOk);
    EXPECT_EQ(problem.code, kReadError);
}
