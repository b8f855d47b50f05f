// System files of multiprocessor systems: the SDF reader and its codes, the
// APL reader, the command library's ini rules and the processor walk orders.
#include "Zucoml32.h"
#include "multiprocessing/apl_file.h"
#include "multiprocessing/cl_ini.h"
#include "multiprocessing/mp_apl.h"
#include "multiprocessing/mp_sdf.h"
#include "multiprocessing/mpcmd.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Gives a test its own directory with a board ini of three boards, and points KORVANT_ROOT at it
// for the time of the test.
class TempDir : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the six X characters in place, so this must be a writable array.
        char tmpl[] = "/tmp/sarnic_mp_files_XXXXXX";
        dir = ::mkdtemp(tmpl);
        // Copied now because the setenv below may invalidate the pointer; had_root tells an unset
        // variable from an empty one.
        old_root = std::getenv("KORVANT_ROOT") ? std::getenv("KORVANT_ROOT") : "";
        had_root = std::getenv("KORVANT_ROOT") != nullptr;
        ::setenv("KORVANT_ROOT", dir.c_str(), 1);
        fs::create_directories(dir + "/Config");
        Write("Config/Korvant.ini",
              "[alvor1]\nProcessorName=cpu_a\n\n[alvor2]\nProcessorName=Cpu_B\n\n"
              "[alvor3]\nProcessorName=cpu_c\n");
    }
    void TearDown() override {
        // The loaded ini is shared by the whole process. A test that stopped early would otherwise
        // make the next load answer CL_INI_ALREADY_LOADED.
        cl_ini_close();
        if (had_root)
            ::setenv("KORVANT_ROOT", old_root.c_str(), 1);
        else
            ::unsetenv("KORVANT_ROOT");
        fs::remove_all(dir);
    }
    std::string Write(const std::string& name, const std::string& text) {
        const std::string path = dir + "/" + name;
        // Lets names such as sub/sys.sdf create their folders.
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    std::string dir;
    std::string old_root;
    bool had_root = false;
};

using SdfFile = TempDir;

// A valid system that mixes letter cases, a relative and an absolute File, and an absent State
// next to one that does not enable.
const char* const two_alvors =
    "[System]\nSystemType=MultiProcessorSystem\nRTP=cpu_a\nRTP=Cpu_B\n\n"
    "[cpu_a]\nType=zualvor\nServiceId=1\nFile=a/app_a.ppc\n\n"
    "[Cpu_B]\nType=ZuAlvor\nServiceId=2\nFile=/abs/app_b.ppc\nState=off\n";

TEST_F(SdfFile, CodesOfEveryFaultInOrderOfReading) {
    struct Case {
        const char* text;
        std::int32_t code;
        std::int32_t type;
    };
    // The texts get further row by row, and each stops at the first fault met. The zubremic row
    // lacks ServiceId and File yet reports the board, so the type is judged before those keys.
    // SystemType is compared with its letter case, unlike Type, which is accepted as zualvor and
    // as ZuAlvor.
    const Case cases[] = {
        {"[Other]\nx=1\n", SDF_NO_SYSTEM, MP_SYSTEM_NONE},
        {"[System]\nRTP=a\n", SDF_NO_SYSTEM_TYPE, MP_SYSTEM_NONE},
        {"[System]\nSystemType=SingleProcessorSystem\n", SDF_SINGLE_PROCESSOR, MP_SYSTEM_SINGLE},
        {"[System]\nSystemType=multiprocessorsystem\n", SDF_UNKNOWN_SYSTEM_TYPE, MP_SYSTEM_NONE},
        {"[System]\nSystemType=Tassock\nRTP=cpu_a\n", SDF_TOO_FEW_RTP, MP_SYSTEM_NONE},
        {"[System]\nSystemType=Tassock\nRTP=cpu_a\nRTP=cpu_c\n", SDF_NO_PROCESSOR_SECTION,
         MP_SYSTEM_NONE},
        {"[System]\nSystemType=Tassock\nRTP=cpu_a\nRTP=cpu_c\n\n[cpu_a]\nFile=x\n", SDF_NO_TYPE,
         MP_SYSTEM_NONE},
        {"[System]\nSystemType=Tassock\nRTP=cpu_a\nRTP=cpu_c\n\n[cpu_a]\nType=zualvor\nFile=x\n",
         SDF_NO_SERVICE_ID, MP_SYSTEM_NONE},
        {"[System]\nSystemType=Tassock\nRTP=cpu_a\nRTP=cpu_c\n\n[cpu_a]\nType=zualvor\nServiceId="
         "1\n",
         SDF_NO_FILE, MP_SYSTEM_NONE},
        {"[System]\nSystemType=Tassock\nRTP=cpu_x\nRTP=cpu_c\n\n[cpu_x]\nType=zualvor\nServiceId="
         "1\n"
         "File=x\n",
         SDF_NOT_IN_BOARD_INI, MP_SYSTEM_NONE},
        {"[System]\nSystemType=Tassock\nRTP=cpu_a\nRTP=cpu_c\n\n[cpu_a]\nType=zubremic\n",
         SDF_UNKNOWN_BOARD, MP_SYSTEM_NONE},
        // The first Alvor is read; the Jorvan after it makes the system an APL
        // one at once, and nothing more is read.
        {"[System]\nSystemType=Tassock\nRTP=cpu_a\nRTP=j1\n\n[cpu_a]\nType=zualvor\nServiceId=1\n"
         "File=x\n\n[j1]\nType=zujorvan\n",
         SDF_OK, MP_SYSTEM_APL},
        {two_alvors, SDF_OK, MP_SYSTEM_SDF},
    };
    for (const Case& c : cases) {
        // A new object for each row, so that no type or processor carries over from the one
        // before.
        CMpSystem s;
        EXPECT_EQ(s.ReadSdf(Write("sys.sdf", c.text)), c.code) << c.text;
        EXPECT_EQ(s.GetType(), c.type) << c.text;
    }
    // A missing system description cannot be opened, and is not created.
    CMpSystem missing;
    EXPECT_EQ(missing.ReadSdf(dir + "/none.sdf"), SDF_CANNOT_OPEN);
    EXPECT_FALSE(std::filesystem::exists(dir + "/none.sdf"));
    CMpSystem nowhere;
    EXPECT_EQ(nowhere.ReadSdf(dir + "/no_folder/none.sdf"), SDF_CANNOT_OPEN);
    ::unsetenv("KORVANT_ROOT");
    // The description itself is valid, so only the unset variable can cause this code. TearDown
    // restores it.
    CMpSystem no_root;
    EXPECT_EQ(no_root.ReadSdf(Write("sys.sdf", two_alvors)), SDF_NO_BOARD_INI);
}

TEST_F(SdfFile, ProcessorsCarryTheirBoardsPathsAndStates) {
    CMpSystem s;
    // The sub folder shows that a relative File is resolved against the description's own
    // directory: a/app_a.ppc becomes sub/a/app_a.ppc under dir.
    ASSERT_EQ(s.ReadSdf(Write("sub/sys.sdf", two_alvors)), SDF_OK);
    EXPECT_EQ(s.GetProcessorCount(), 2);
    MpProcessorInfo* a = nullptr;
    ASSERT_EQ(s.FindProcessor("CPU_A", &a), 0);
    EXPECT_EQ(a->board_name, "alvor1");
    EXPECT_EQ(a->application_file, dir + "/sub/a/app_a.ppc");
    EXPECT_EQ(a->service_id, 1);
    // cpu_a has no State line, which counts as enabled; Cpu_B has State=off and gets 0.
    EXPECT_EQ(a->enabled, 1);
    MpProcessorInfo* b = nullptr;
    ASSERT_EQ(s.FindProcessor("cpu_b", &b), 0);
    EXPECT_EQ(b->name, "cpu_b") << "names are kept in lower case";
    EXPECT_EQ(b->board_name, "alvor2");
    EXPECT_EQ(b->application_file, "/abs/app_b.ppc");
    EXPECT_EQ(b->enabled, 0);
    MpProcessorInfo* none = nullptr;
    // cpu_c has a board in the ini but no RTP line, and only the RTP lines make processors of the
    // system.
    EXPECT_EQ(s.FindProcessor("cpu_c", &none), MP_UNKNOWN_PROCESSOR);
}

TEST_F(SdfFile, StateEnablesOnlyOnTheWholeWordInAnyCase) {
    // enabledx rules out a match on the beginning alone. An empty State counts as disabled,
    // although a missing one counts as enabled.
    const std::pair<const char*, int> states[] = {
        {"ENABLED", 1}, {"Enabled", 1}, {"enabledx", 0}, {"disabled", 0}, {"", 0}};
    for (const auto& [state, enabled] : states) {
        const std::string text =
            std::string("[System]\nSystemType=Tassock\nRTP=cpu_a\nRTP=cpu_c\n\n"
                        "[cpu_a]\nType=zualvor\nServiceId=1\nFile=x.ppc\nState=") +
            state + "\n\n[cpu_c]\nType=zualvor\nServiceId=2\nFile=y.ppc\n";
        CMpSystem s;
        ASSERT_EQ(s.ReadSdf(Write("sys.sdf", text)), SDF_OK);
        int flag = -1;
        ASSERT_EQ(s.IsEnabled("cpu_a", &flag), 0);
        EXPECT_EQ(flag, enabled) << state;
        ASSERT_EQ(s.IsEnabled("cpu_c", &flag), 0);
        EXPECT_EQ(flag, 1) << "absent State";
    }
}

TEST_F(SdfFile, WalkVisitsBucketsOfTheNameHash) {
    // h = h*33 + c mod 17 puts "b" (98 % 17 = 13) after "a" (97 % 17 = 12) and
    // "c" (99 % 17 = 14) last, whatever the order of the RTP lines.
    Write("Config/Korvant.ini",
          "[alvor1]\nProcessorName=c\n\n[alvor2]\nProcessorName=a\n\n[alvor3]\nProcessorName=b\n");
    // The RTP lines run c, a, b, and so do the boards in the ini, so the expected a, b, c can come
    // from neither.
    const std::string text = "[System]\nSystemType=Tassock\nRTP=c\nRTP=a\nRTP=b\n\n"
                             "[a]\nType=zualvor\nServiceId=1\nFile=a.ppc\n\n"
                             "[b]\nType=zualvor\nServiceId=2\nFile=b.ppc\n\n"
                             "[c]\nType=zualvor\nServiceId=3\nFile=c.ppc\n";
    CMpSystem s;
    ASSERT_EQ(s.ReadSdf(Write("sys.sdf", text)), SDF_OK);
    std::vector<std::string> order;
    // Puts the walk at its start. NextProcessor then hands out one processor a call and answers
    // non-zero when none is left.
    ASSERT_EQ(s.Rewind(), 0);
    std::string name;
    // Null is passed for the outputs that are not wanted.
    while (s.NextProcessor(nullptr, &name, nullptr, nullptr, nullptr, nullptr) == 0)
        order.push_back(name);
    EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "c"}));
    // A system that has read nothing has no processors, and Rewind already says so.
    CMpSystem empty;
    EXPECT_EQ(empty.Rewind(), MP_EMPTY);
}

TEST_F(SdfFile, MissingTrcLeavesOnlyThatProcessorUnparsed) {
    std::string text = two_alvors;
    // Replaces the 14 characters of the absolute path by a relative one, so that cpu_b's map can
    // be supplied inside the test directory.
    text.replace(text.find("/abs/app_b.ppc"), 14, "b/app_b.ppc");
    const std::string sdf = Write("sys.sdf", text);
    // The TRC and map paths come from File with the extension exchanged: a/app_a.ppc leads to
    // a/app_a.trc and a/app_a.map. Only cpu_b's TRC is left out.
    Write("a/app_a.trc", "_genname \"Quorv\"\n");
    Write("a/app_a.map", "00001000 D x\n");
    Write("b/app_b.map", "00001000 D y\n");
    CMpSystem s;
    ASSERT_EQ(s.ReadSdf(sdf), SDF_OK);
    // The missing TRC is reported, the maps still load, cpu_a is parsed.
    EXPECT_EQ(s.LoadTrcFiles(), TRC_ERR_MISSING);
    TrcGroupNode* tree = nullptr;
    std::string trc;
    EXPECT_EQ(s.GetTrcTree("cpu_a", &tree, &trc), 0);
    EXPECT_NE(tree, nullptr);
    tree = nullptr;
    EXPECT_EQ(s.GetTrcTree("cpu_b", &tree, &trc), MP_NOT_PARSED);
    EXPECT_EQ(tree, nullptr);
    // The path is filled in although nothing was parsed, so a caller can name the file concerned.
    // The last 12 characters are compared because the directory varies.
    EXPECT_EQ(trc.substr(trc.size() - 12), "/b/app_b.trc");
}

TEST_F(SdfFile, MissingMapStopsTheLoadNamingIt) {
    const std::string sdf = Write("sys.sdf", two_alvors);
    Write("a/app_a.trc", "_genname \"Quorv\"\n");
    // cpu_b gets neither TRC nor map. The missing map decides the result, where a missing TRC
    // alone would give TRC_ERR_MISSING.
    Write("a/app_a.map", "00001000 D x\n");
    CMpSystem s;
    ASSERT_EQ(s.ReadSdf(sdf), SDF_OK);
    // cpu_b's map lies at /abs: the load stops there with the map code.
    EXPECT_EQ(s.LoadTrcFiles(), MP_MAP_FAILED);
    EXPECT_EQ(s.GetErrorFile(), "/abs/app_b.map");
    TrcGroupNode* tree = nullptr;
    std::string trc;
    EXPECT_EQ(s.GetTrcTree("cpu_b", &tree, &trc), MP_NOT_PARSED);
    // The TRC path is known even after the load has stopped.
    EXPECT_EQ(trc, "/abs/app_b.trc");
}

// ------------------------------------------------------- command-library ini

using ClIni = TempDir;

TEST_F(ClIni, KeyLinesRunToTheFirstEmptyLine) {
    // B1 takes three lines, [B2] among them, up to the empty line. after=1 then belongs to no
    // section, and [b3] opens one despite the text behind its bracket.
    const std::string path = Write("k.ini", "ignored\n[B1]\nType=ZuJorvan\n[B2]\nType=x\n\n"
                                            "after=1\n[b3] trailing\nKey=v=w\nkey=second\n"
                                            "Type = ZuKestrin\n");
    ASSERT_EQ(cl_ini_load(path), CL_INI_OK);
    // A second load is refused, and the lookups below still find the first content.
    EXPECT_EQ(cl_ini_load(path), CL_INI_ALREADY_LOADED);
    const std::vector<ClIniSection>* sections = nullptr;
    ASSERT_EQ(cl_ini_first_section(&sections), CL_INI_OK);
    ASSERT_EQ(sections->size(), 2u) << "[B2] follows a key line without an empty line";
    std::string value;
    EXPECT_EQ(cl_ini_get_value("b1", "type", 1, value), CL_INI_OK);
    EXPECT_EQ(value, "ZuJorvan");
    // The swallowed header is one of B1's lines but has no "=", so it cannot be found as a key.
    EXPECT_EQ(cl_ini_get_value("B1", "[B2]", 1, value), CL_INI_NO_KEY);
    EXPECT_EQ(value, "");
    EXPECT_EQ(cl_ini_get_value("B3", "key", 1, value), CL_INI_OK);
    // The line is split at its first "=", so a value may contain more of them.
    EXPECT_EQ(value, "v=w");
    EXPECT_EQ(cl_ini_get_value("B3", "key", 2, value), CL_INI_OK);
    EXPECT_EQ(value, "second");
    EXPECT_EQ(cl_ini_get_value("B3", "Type", 1, value), CL_INI_NO_KEY)
        << "blanks before '=' do not match";
    EXPECT_EQ(cl_ini_get_value("B2", "Type", 1, value), CL_INI_NO_SECTION);
    cl_ini_close();
    EXPECT_EQ(cl_ini_first_section(&sections), CL_INI_NOT_LOADED);
}

TEST_F(ClIni, MalformedFilesGiveTheirCodes) {
    // The refused line has 2 + 600 = 602 characters. In the last row the key line has 2 + 505 =
    // 507, and 511 is the length of the whole text with its header.
    const std::pair<std::string, std::int32_t> cases[] = {
        {"[A]\nk=" + std::string(600, 'x') + "\n", CL_INI_LINE_TOO_LONG},
        {"[A\nk=1\n", CL_INI_NO_BRACKET},
        {"[]\nk=1\n", CL_INI_EMPTY_NAME},
        {"[A]\nk=" + std::string(505, 'x'), CL_INI_OK}, // 511 characters, no newline
    };
    for (const auto& [text, code] : cases) {
        EXPECT_EQ(cl_ini_load(Write("m.ini", text)), code) << text.substr(0, 20);
        // Needed in each round, as a file still loaded would make the next load answer
        // CL_INI_ALREADY_LOADED.
        cl_ini_close();
    }
    EXPECT_EQ(cl_ini_load(dir + "/none.ini"), CL_INI_CANNOT_OPEN);
    // An overlong path gets the same code as a missing file.
    EXPECT_EQ(cl_ini_load(std::string(600, 'p')), CL_INI_CANNOT_OPEN);
}

TEST_F(ClIni, LongValuesAreCutToTheirBuffer) {
    ASSERT_EQ(cl_ini_load(Write("v.ini", "[A]\nk=" + std::string(400, 'y') + "\n")), CL_INI_OK);
    std::string value;
    EXPECT_EQ(cl_ini_get_value("A", "k", 1, value), CL_INI_OK);
    // The cut is not reported: the code stays CL_INI_OK and only the length shows it.
    EXPECT_EQ(value.size(), cl_ini_max_value);
}

// ------------------------------------------------------------------- APL

class AplFile : public TempDir {
protected:
    // The base must run first, because Write needs dir.
    void SetUp() override {
        TempDir::SetUp();
        // kes1 has both a DSPName and a ProcessorName, kes2 only a DSPName; the board type found
        // depends on that difference. This ini is handed to the reader by path and is separate
        // from the one under Config.
        ini = Write("jarn/korvant.ini",
                    "[jor1]\nType=ZuJorvan\nProcessorName=master\n\n"
                    "[kes1]\ntype=zukestrin\nDSPName=other\nProcessorName=slave\n\n"
                    "[kes2]\nType=ZuKestrin\nDSPName=dsponly\n\n"
                    "[nos1]\nType=ZuNostig\nProcessorName1=n1\nDSPName2=n2\n");
        // Records name files without an extension. m and d get an .obj and s an .axp, each beside
        // a map that can be loaded.
        for (const char* f : {"app/m.obj", "app/m.map", "s.axp", "s.map", "d.obj", "d.map"})
            Write(f, "00001000 D x\n");
    }
    // Builds the file as a header, the two mark bytes 1E 01, and for each record a name and a
    // path, both ended by a zero byte, then the bytes 02 03.
    std::string Apl(const std::vector<std::pair<std::string, std::string>>& records,
                    bool net_conn = true) {
        std::string data = "header";
        data += '\x1E';
        data += '\x01';
        for (const auto& [name, file] : records) {
            data += name;
            data += '\0';
            data += file;
            data += '\0';
            data += "\x02\x03";
        }
        // NET_CONN closes the list. The length is given because the text holds a zero byte: 8 + 1
        // + 8 = 17.
        if (net_conn)
            data += std::string("NET_CONN\0trailing", 17);
        return Write("sys.apl", data);
    }
    std::string ini;
};

TEST_F(AplFile, RecordsAreMatchedToTheirBoards) {
    std::unique_ptr<MpcmdSystemRecord> s;
    std::string error;
    const std::string apl = Apl({{"master", "app/m"}, {"slave", "s"}, {"dsponly", "d"}});
    ASSERT_EQ(apl_read_file(apl, ini, s, error), APL_OK) << error;
    ASSERT_EQ(s->processors.size(), 3u);
    EXPECT_EQ(s->processors[0]->board_name, "jor1");
    EXPECT_EQ(s->processors[0]->board_type, 2);
    // The reader returns resolved paths, so the expected one is resolved too, in case the
    // temporary directory is reached through a link.
    EXPECT_EQ(s->processors[0]->app_path, fs::canonical(dir).string() + "/app/m");
    EXPECT_EQ(s->processors[1]->board_type, 3) << "ProcessorName wins over DSPName";
    EXPECT_EQ(s->processors[1]->board_name, "kes1");
    EXPECT_EQ(s->processors[2]->board_type, 2) << "a Kestrin section with DSPName only";
    // The map next to the object has been read into a table as well.
    EXPECT_NE(s->processors[0]->table, nullptr);
}

TEST_F(AplFile, ListEndsAtTheEndOfTheDataWithoutNetConn) {
    std::unique_ptr<MpcmdSystemRecord> s;
    std::string error;
    // The data stops right after the 02 03 of the only record.
    ASSERT_EQ(apl_read_file(Apl({{"master", "app/m"}}, false), ini, s, error), APL_OK);
    EXPECT_EQ(s->processors.size(), 1u);
}

TEST_F(AplFile, BrokenFilesAreRefusedNamingTheFile) {
    std::unique_ptr<MpcmdSystemRecord> s;
    std::string error;
    // No 1E 01 mark occurs, so no list is found. The length 16 includes the literal's own closing
    // zero byte.
    const std::string no_mark = Write("nomark.apl", std::string("master\0app/m\0xx", 16));
    EXPECT_EQ(apl_read_file(no_mark, ini, s, error), APL_SHORT);
    EXPECT_EQ(error, no_mark);
    // The mark ends at byte 3 and the name with its zero at byte 10. A cut at 8 falls inside the
    // name, 11 leaves one letter of the path, and 15 leaves the whole path without its zero byte.
    for (std::size_t cut : {8u, 11u, 15u}) {
        std::string data = std::string("h\x1E\x01master\0app/m\0xy", 18).substr(0, cut);
        EXPECT_EQ(apl_read_file(Write("cut.apl", data), ini, s, error), APL_SHORT) << cut;
    }
    EXPECT_EQ(apl_read_file(dir + "/none.apl", ini, s, error), APL_CANNOT_OPEN);
    EXPECT_EQ(apl_read_file(Apl({{"master", "nodir/m"}}), ini, s, error), APL_NO_DIRECTORY);
    EXPECT_EQ(apl_read_file(Apl({{"master", "app/m"}}), dir + "/none.ini", s, error),
              APL_BOARD_INI);
    EXPECT_EQ(error, dir + "/none.ini");
    // slave belongs to kes1, so app/m.axp is looked for, and the existing app/m.obj does not help.
    EXPECT_EQ(apl_read_file(Apl({{"slave", "app/m"}}), ini, s, error), APL_NO_OBJECT)
        << "a Kestrin's object is the .axp";
    EXPECT_EQ(error, fs::canonical(dir).string() + "/app/m.axp");
    // d.obj stays, so the search gets past the object and fails on the map.
    fs::remove(dir + "/d.map");
    EXPECT_EQ(apl_read_file(Apl({{"master", "d"}}), ini, s, error), APL_NO_MAP);
    // None of the failed reads has handed out a record.
    EXPECT_EQ(s, nullptr);
}

TEST_F(AplFile, PathsResolveAgainstTheAplDirectory) {
    std::string path;
    // Only the directories are made. The last part, app, exists nowhere, so the resolver requires
    // a path's directory and not the file.
    fs::create_directories(dir + "/x/y");
    const std::string canon = fs::canonical(dir).string();
    EXPECT_TRUE(apl_resolve_path(dir + "/x", "y/../y/app", path));
    EXPECT_EQ(path, canon + "/x/y/app");
    // Backslashes separate folders just as slashes do.
    EXPECT_TRUE(apl_resolve_path(dir + "/x", "..\\x\\app", path));
    EXPECT_EQ(path, canon + "/x/app");
    // The base /nowhere plays no part when the name is absolute.
    EXPECT_TRUE(apl_resolve_path("/nowhere", dir + "/x/app", path)) << "absolute names";
    EXPECT_EQ(path, canon + "/x/app");
    EXPECT_FALSE(apl_resolve_path(dir, "missing/app", path));
}

TEST(AplWalk, ProcessorsInGroupsOfSixteenHighestFirst) {
    MpAplProcessorMap map;
    for (int i = 1; i <= 20; ++i)
        map.SetAt(i, nullptr);
    std::vector<int> order;
    // A null position ends the walk; GetNextAssoc moves pos on and fills in key and p.
    POSITION pos = map.GetStartPosition();
    while (pos) {
        int key = 0;
        CMpAplProcessor* p = nullptr;
        map.GetNextAssoc(pos, key, p);
        order.push_back(key);
    }
    // Keys 1 to 15 fall into the first group (key / 16 = 0) and 16 to 20 into the second. Groups
    // come in rising order but each is walked downwards, so 15 comes first and 1 is followed by
    // 20.
    std::vector<int> expected;
    for (int i = 15; i >= 1; --i)
        expected.push_back(i);
    for (int i = 20; i >= 16; --i)
        expected.push_back(i);
    EXPECT_EQ(order, expected);
}

} // namespace
