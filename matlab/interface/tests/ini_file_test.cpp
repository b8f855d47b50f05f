/*
 * Pins down how ini text is split into sections and key lines, which code a malformed or
 * unreachable file gives, and what a closing write puts back on disk. Tests write their input into
 * a temporary directory of their own, open it through one of the ini classes and compare codes,
 * lines and values. The shared variant is also driven from a second thread and from a child
 * process, to show who waits and who is turned away. The board lookup depends on KORVANT_ROOT,
 * which belongs to the whole process, so that test puts the old value back.
 */
#include "commands/ini_file.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
namespace ini = korvant::ini;

namespace {

class IniFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name together keep parallel runs out of each other's files.
        dir_ = fs::temp_directory_path() /
               ("sarnic_ini_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Leftovers under a reused process id would break the tests that expect a file to be
        // absent.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string Write(const std::string& name, const std::string& text) {
        const std::string path = (dir_ / name).string();
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // the path is returned. Binary mode keeps line ends exactly as given.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    fs::path dir_;
};

TEST_F(IniFileTest, MissingFileIsCreatedEmptyAndOpensWithNoSections) {
    CIniFile f;
    const std::string path = (dir_ / "absent.ini").string();
    ASSERT_EQ(f.Open(path), 0);
    EXPECT_TRUE(f.IsOpen());
    EXPECT_TRUE(f.Sections().empty());
    EXPECT_EQ(Read(path), "");
    f.Close(0);

    // A file that cannot be created (its folder is missing) still fails to open.
    CIniFile g;
    const std::string nowhere = (dir_ / "no_folder" / "absent.ini").string();
    EXPECT_EQ(g.Open(nowhere), ini::kCannotOpen);
    EXPECT_FALSE(g.IsOpen());
    EXPECT_FALSE(fs::exists(dir_ / "no_folder"));

    // A caller that reads only existing files gets the open failure instead.
    CIniFile h;
    EXPECT_EQ(h.Open((dir_ / "other.ini").string(), IniMissing::Refuse), ini::kCannotOpen);
    EXPECT_FALSE(h.IsOpen());
    EXPECT_FALSE(fs::exists(dir_ / "other.ini"));
}

TEST_F(IniFileTest, EmptyLineSeparatesSectionsOtherwiseHeaderIsALine) {
    CIniFile f;
    // [Two] follows an empty line and opens a section; [Three] follows b=2 directly and stays an
    // ordinary line of Two. The junk before the first header belongs to no section.
    ASSERT_EQ(f.Open(Write("a.ini", "junk\n[One]\na=1\n\n[Two]\nb=2\n[Three]\nc=3\n")), 0);
    ASSERT_EQ(f.Sections().size(), 2u);
    const IniSection* two = nullptr;
    ASSERT_EQ(f.FindSection(&two, "two"), 0);
    ASSERT_EQ(two->lines.size(), 3u);
    EXPECT_EQ(two->lines[1].text, "[Three]");
    // The header's line counted from 1: junk, [One], a=1, the empty line, then [Two] as the fifth.
    EXPECT_EQ(two->number, 5);
    const IniSection* none = nullptr;
    EXPECT_EQ(f.FindSection(&none, "Three"), ini::kSectionNotFound);
}

TEST_F(IniFileTest, KeyLookupRules) {
    CIniFile f;
    ASSERT_EQ(f.Open(Write("k.ini", "[S]\nKey =x\nNAME=first=1\nname=second\n")), 0);
    const IniSection* s = nullptr;
    ASSERT_EQ(f.FindSection(&s, "S"), 0);
    struct Case {
        const char* key;
        int n;
        std::int32_t code;
        const char* value;
    };
    const Case cases[] = {
        {"Key", 1, ini::kKeyNotFound, ""}, // a blank before "=" does not match
        {"name", 0, 0, "first=1"},         // 0 counts as 1, any letter case
        {"name", 2, 0, "second"},
        {"name", 3, ini::kKeyNotFound, ""},
    };
    for (const Case& c : cases) {
        // The stale text proves that a failed lookup empties the output.
        std::string value = "stale";
        EXPECT_EQ(CIniFile::GetValue(*s, c.key, c.n, value), c.code) << c.key << c.n;
        EXPECT_EQ(value, c.value) << c.key << c.n;
    }
}

TEST_F(IniFileTest, MalformedLinesEndTheReadKeepingWhatCameBefore) {
    // 359 characters are refused and the 358 of the "fine" row accepted, which fixes the limit
    // from both sides.
    const std::string long_line(359, 'x');
    struct Case {
        const char* name;
        std::string text;
        std::size_t sections;
        std::int32_t problem;
    };
    // A bad header adds no section, so those rows keep only A, while the overlong line comes after
    // [B] was accepted and leaves two. The crlf row shows trailing blanks and carriage returns
    // being dropped, and a last line without a newline being read.
    const Case cases[] = {
        {"bracket", "[A]\na=1\n\n[B\nb=2\n", 1, ini::kMissingBracket},
        {"empty", "[A]\na=1\n\n[]\n", 1, ini::kEmptySectionName},
        {"long", "[A]\na=1\n\n[B]\n" + long_line, 2, ini::kLineTooLong},
        {"fine", "[A]\na=1\n\n[B]\n" + std::string(358, 'y'), 2, 0},
        {"crlf", "[A]\r\na=1   \r\n\r\n[B]\r\nb=2", 2, 0},
    };
    for (const Case& c : cases) {
        CIniFile f;
        // Open still answers 0 for a malformed file; the fault is found only through Problem().
        ASSERT_EQ(f.Open(Write(std::string(c.name) + ".ini", c.text)), 0) << c.name;
        EXPECT_EQ(f.Sections().size(), c.sections) << c.name;
        EXPECT_EQ(f.Problem().code, c.problem) << c.name;
        EXPECT_EQ(f.Sections()[0].lines[0].text, "a=1") << c.name;
        f.Close(0);
    }
}

TEST_F(IniFileTest, WriteBackHasOneEmptyLineBetweenSectionsAndNoneAtTheEnd) {
    // The x before the first header is lost on writing, the three empty lines shrink to one and
    // the final one disappears.
    const std::string path = Write("w.ini", "x\n[A]\na=1\n\n\n\n[B]\nb=2\n\n");
    CIniFile f;
    ASSERT_EQ(f.Open(path), 0);
    EXPECT_EQ(f.Open(path), ini::kAlreadyOpen);
    EXPECT_EQ(f.Close(1), 0);
    EXPECT_EQ(Read(path), "[A]\na=1\n\n[B]\nb=2\n");
}

TEST_F(IniFileTest, OverlongPathIsRefused) {
    CIniFile f;
    EXPECT_EQ(f.Open("/" + std::string(260, 'p')), ini::kCannotOpen);
}

TEST_F(IniFileTest, SharedFileAnswersNotOpenAndHoldsItsMutexWhileOpen) {
    CSharedIniFile f;
    const IniSection* s = nullptr;
    std::string value;
    EXPECT_EQ(f.FirstSection(&s), ini::kNotOpen);
    EXPECT_EQ(f.GetValue("A", "a", 1, value), ini::kNotOpen);
    // A failed open must leave the object closed, as the next open of the same object has to
    // succeed.
    EXPECT_EQ(f.Open((dir_ / "no_folder" / "absent.ini").string()), ini::kCannotOpen);
    const std::string path = Write("s.ini", "[A]\na=1\nb\n");
    ASSERT_EQ(f.Open(path), 0);
    EXPECT_EQ(f.GetValue("a", "A", 1, value), 0);
    EXPECT_EQ(value, "1");
    // The line b has no "=", so it is kept as a line but is no key.
    EXPECT_EQ(f.GetValue("A", "b", 1, value), ini::kKeyNotFound);
    EXPECT_EQ(value, "");
    EXPECT_EQ(f.GetValue("Z", "a", 1, value), ini::kSectionNotFound);

    // Another thread's open waits until this one closes.
    std::int32_t other = -1;
    std::thread t([&] {
        CSharedIniFile* shared = &f;
        other = shared->Open(path);
        shared->Close(0);
    });
    // Gives the thread time to reach its open. A late start does no harm, because other keeps -1
    // until that open returns.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(other, -1);
    f.Close(0);
    // Joining first makes the thread's write to other visible to the check below.
    t.join();
    EXPECT_EQ(other, 0);
}

TEST_F(IniFileTest, SharedFileOpenedAgainByItsHolderIsAlreadyOpen) {
    const std::string path = Write("s.ini", "[A]\na=1\n");
    // In a child process, so that an open that waits on its own holder ends
    // in a failure here instead of a test run that never ends.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        CSharedIniFile f;
        // One bit for each failed step, so an exit status of 6 means that both the second open and
        // the other thread's open went wrong.
        int status = 0;
        if (f.Open(path) != 0)
            status |= 1;
        if (f.Open(path) != ini::kAlreadyOpen || !f.IsOpen())
            status |= 2;
        // One close answers the one successful open.
        f.Close(0);
        // The second open left no hold behind: another thread opens now.
        std::int32_t other = -1;
        std::thread t([&] {
            other = f.Open(path);
            f.Close(0);
        });
        t.join();
        if (other != 0)
            status |= 4;
        ::_exit(status);
    }
    // With -1, WIFEXITED is false, and waitpid leaves the value alone while the child runs. A
    // timeout after 1000 waits of 10 ms therefore reaches the kill below.
    int status = -1;
    for (int waited = 0; waited < 1000 && ::waitpid(child, &status, WNOHANG) == 0; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!WIFEXITED(status)) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        FAIL() << "the second open by the holder did not return";
    }
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(IniFileTest, BoardIniFindsTheBoardOfAProcessor) {
    fs::create_directories(dir_ / "Config");
    // alvor2 names two processors and only the first counts; alvor3 repeats master but comes
    // later, so alvor2 wins.
    Write("Config/Korvant.ini",
          "[alvor1]\nType=Alvor\n\n[alvor2]\nprocessorname=Master\nProcessorName=Other\n\n"
          "[alvor3]\nProcessorName=master\n");
    // Copied into saved before the environment changes, since the pointer may then go stale; later
    // old is only tested for null.
    const char* old = std::getenv("KORVANT_ROOT");
    const std::string saved = old ? old : "";
    ::unsetenv("KORVANT_ROOT");
    CBoardIniFile none;
    EXPECT_EQ(none.Open(), ini::kRootNotSet);
    std::string board;
    EXPECT_FALSE(none.FindBoardByProcessor("Master", board));

    ::setenv("KORVANT_ROOT", dir_.c_str(), 1);
    CBoardIniFile b;
    ASSERT_EQ(b.Open(), 0);
    EXPECT_TRUE(b.FindBoardByProcessor("MASTER", board));
    EXPECT_EQ(board, "alvor2");
    EXPECT_FALSE(b.FindBoardByProcessor("Other", board));
    b.Close();
    EXPECT_FALSE(b.FindBoardByProcessor("Master", board));
    if (old)
        ::setenv("KORVANT_ROOT", saved.c_str(), 1);
    else
        ::unsetenv("KORVANT_ROOT");
}

} // namespace
