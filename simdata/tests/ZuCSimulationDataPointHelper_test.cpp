/*
 * Checks the helper that packs mode flags into one word, joins name, type and stream into one
 * text, and searches or cuts separated lists. Most tests walk a table of inputs and expected
 * outputs with a single helper, and print the failing input. Packing and extraction are tested
 * apart, and a last text test feeds generated text back into extraction. Outputs are preset to
 * values the helper would not produce, so an untouched output can be told from one set to zero or
 * to empty text.
 */
#include "ZuCSimulationDataPointHelper.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

// One row: the mode word passed in and the three flags expected out of it.
struct ModeCase {
    long mode;
    int source, sink, third;
};

// The source flag is bit value 1, the sink flag 4 and the third 8. So 13 = 8 + 4 + 1 sets all
// three, while 12 = 8 + 4 yields only the sink, because the source bit is clear. Bit value 2
// belongs to no flag.
TEST(DataPointMode, ExtractsTheFlags) {
    const ModeCase cases[] = {
        {0, 0, 0, 0},
        {1, 1, 0, 0},
        {4, 0, 1, 0},
        {5, 1, 1, 0},
        // The third flag counts only together with the source bit.
        {8, 0, 0, 0},
        {9, 1, 0, 1},
        {13, 1, 1, 1},
        {12, 0, 1, 0},
        {-1, 1, 1, 1},
        {2, 0, 0, 0},
    };
    ZuCSimulationDataPointHelper helper;
    for (const ModeCase& c : cases) {
        // Starting at -1 makes a row that expects 0 fail if the helper skips the write.
        int source = -1, sink = -1, third = -1;
        helper.ExtractSimulationDataPointMode(c.mode, &source, &sink, &third);
        EXPECT_EQ(source, c.source) << c.mode;
        EXPECT_EQ(sink, c.sink) << c.mode;
        EXPECT_EQ(third, c.third) << c.mode;
    }
    // Each output is optional; this call passes as long as null pointers are not written through.
    helper.ExtractSimulationDataPointMode(13, nullptr, nullptr, nullptr);
}

// Any nonzero argument counts as one set flag, so (7, 3) gives 1 + 4 = 5 and not a mix of the raw
// values.
TEST(DataPointMode, GeneratesTheWord) {
    ZuCSimulationDataPointHelper helper;
    EXPECT_EQ(helper.GenerateSimulationDataPointMode(0, 0), 0);
    EXPECT_EQ(helper.GenerateSimulationDataPointMode(1, 0), 1);
    EXPECT_EQ(helper.GenerateSimulationDataPointMode(0, 1), 4);
    EXPECT_EQ(helper.GenerateSimulationDataPointMode(7, 3), 5);
    EXPECT_EQ(helper.GenerateSimulationDataPointMode(1, 1, 0), 5);
    // A nonzero third argument decides the word alone: it gives 8 + 1 = 9 with or without the
    // sink, so the source bit is implied and the sink bit is left out. Generation is therefore no
    // exact inverse of extraction, which also accepts 13.
    EXPECT_EQ(helper.GenerateSimulationDataPointMode(0, 1, 1), 9);
    EXPECT_EQ(helper.GenerateSimulationDataPointMode(0, 0, 1), 9);
}

// An empty type or stream is written as a placeholder, keeping three parts in the text. An empty
// name has no placeholder, so the text then begins with the separator, a form that extraction
// rejects.
TEST(ConfigurationText, JoinsNameTypeAndStream) {
    ZuCSimulationDataPointHelper helper;
    EXPECT_EQ(helper.GenerateConfigurationInfoText(_T("File"), _T("MDF"), _T("C:\\data\\run1.mdf")),
              _T("File : MDF : C:\\data\\run1.mdf"));
    EXPECT_EQ(helper.GenerateConfigurationInfoText(_T("File"), _T(""), _T("")),
              _T("File : <Type> : <Stream>"));
    EXPECT_EQ(helper.GenerateConfigurationInfoText(_T(""), _T(""), _T("")),
              _T(" : <Type> : <Stream>"));
}

struct ExtractCase {
    const TCHAR* text;
    int result;
    // nullopt: the output keeps what it held before the call.
    std::optional<const TCHAR*> name, type, stream;
};

// Parts are stored as they are found, so a failing call may still change the name: "File : MDF"
// returns 0 but has already delivered "File". Without any separator the name is emptied instead.
// The placeholders are recognised in any letter case and come back as empty text.
TEST(ConfigurationText, ExtractsNameTypeAndStream) {
    const ExtractCase cases[] = {
        {_T("File : MDF : C:\\data\\run1.mdf"), 1, _T("File"), _T("MDF"), _T("C:\\data\\run1.mdf")},
        // A drive letter's colon is no separator, nor is " : " inside the stream.
        {_T("File : MDF : D:\\a : b.mdf"), 1, _T("File"), _T("MDF"), _T("D:\\a : b.mdf")},
        {_T("File : <TYPE> : <stream>"), 1, _T("File"), _T(""), _T("")},
        {_T("File : MDF : "), 1, _T("File"), _T("MDF"), _T("")},
        {_T("File"), 0, _T(""), std::nullopt, std::nullopt},
        {_T("File : MDF"), 0, _T("File"), std::nullopt, std::nullopt},
        // An empty type part leaves type and stream as they were.
        {_T("File :  : x.mdf"), 1, _T("File"), std::nullopt, std::nullopt},
        {_T(""), 0, std::nullopt, std::nullopt, std::nullopt},
        // Beginning with the separator names no point: nothing is taken.
        {_T(" : MDF : x.mdf"), 0, std::nullopt, std::nullopt, std::nullopt},
    };
    ZuCSimulationDataPointHelper helper;
    for (const ExtractCase& c : cases) {
        // The preset text shows which outputs were left alone, where an empty string would look
        // the same as an emptied one.
        CString name = _T("old"), type = _T("old"), stream = _T("old");
        EXPECT_EQ(helper.ExtractConfigurationInfoText(c.text, &name, &type, &stream), c.result)
            << CStringA(c.text).GetString();
        EXPECT_EQ(name, c.name.value_or(_T("old"))) << CStringA(c.text).GetString();
        EXPECT_EQ(type, c.type.value_or(_T("old"))) << CStringA(c.text).GetString();
        EXPECT_EQ(stream, c.stream.value_or(_T("old"))) << CStringA(c.text).GetString();
    }
    EXPECT_EQ(helper.ExtractConfigurationInfoText(_T("File : MDF : x"), nullptr, nullptr, nullptr),
              1);
}

// The empty stream travels as its placeholder and must return as empty text, not as the
// placeholder itself.
TEST(ConfigurationText, RoundTripsWhatItGenerates) {
    ZuCSimulationDataPointHelper helper;
    const TCHAR* streams[] = {_T("C:\\data\\run1.mdf"), _T("/home/u/run 2.mdf"), _T("")};
    for (const TCHAR* stream : streams) {
        CString text = helper.GenerateConfigurationInfoText(_T("File"), _T("MDF"), stream);
        CString name, type, back;
        ASSERT_EQ(helper.ExtractConfigurationInfoText(text, &name, &type, &back), 1);
        EXPECT_EQ(name, _T("File"));
        EXPECT_EQ(type, _T("MDF"));
        EXPECT_EQ(back, stream);
    }
}

// Positions count from zero and whole elements are compared, so "Scene" does not match "Scene3D".
// An empty item can match an empty element, as in "a||c" at 1, but an empty list or an empty
// separator gives -1.
TEST(SeparatedList, FindsThePositionIgnoringCase) {
    struct Case {
        const TCHAR* list;
        const TCHAR* item;
        const TCHAR* separator;
        long position;
    } cases[] = {
        {_T("File|Scene3D"), _T("scene3d"), _T("|"), 1},
        {_T("File|Scene3D"), _T("FILE"), _T("|"), 0},
        {_T("File|Scene3D"), _T("Scene"), _T("|"), -1},
        {_T("a||c"), _T(""), _T("|"), 1},
        {_T("a, b, c"), _T("c"), _T(", "), 2},
        {_T(""), _T(""), _T("|"), -1},
        {_T("File"), _T("File"), _T(""), -1},
    };
    ZuCSimulationDataPointHelper helper;
    for (const auto& c : cases)
        EXPECT_EQ(helper.GetPosition(c.list, c.item, c.separator), c.position)
            << CStringA(c.list).GetString() << " / " << CStringA(c.item).GetString();
}

// An element counts only when a separator stands on both sides of it. In "a|b|c" index 0 is
// therefore "b": "a" has none before it, and "c" has none after it, so index 1 is empty. Lists
// meant for this method need a leading and a trailing separator, unlike those for GetPosition.
TEST(SeparatedList, GetsTheElementBetweenSeparators) {
    struct Case {
        const TCHAR* list;
        long index;
        const TCHAR* separator;
        const TCHAR* element;
    } cases[] = {
        {_T("|a|b|"), 0, _T("|"), _T("a")}, {_T("|a|b|"), 1, _T("|"), _T("b")},
        {_T("|a|b|"), 2, _T("|"), _T("")},  {_T("a|b|c"), 0, _T("|"), _T("b")},
        {_T("a|b|c"), 1, _T("|"), _T("")},  {_T("::x::y::"), 1, _T("::"), _T("y")},
        {_T("|a|b|"), 0, _T(""), _T("")},   {_T("abc"), 0, _T("|"), _T("")},
    };
    ZuCSimulationDataPointHelper helper;
    for (const auto& c : cases)
        EXPECT_EQ(helper.GetAt(c.list, c.index, c.separator), c.element)
            << CStringA(c.list).GetString() << " at " << c.index;
}

TEST(SeparatedList, CutsIntoPiecesKeepingEmptyOnes) {
    struct Case {
        const TCHAR* list;
        const TCHAR* separator;
        std::vector<const TCHAR*> pieces;
    } cases[] = {
        {_T("a|b|c"), _T("|"), {_T("a"), _T("b"), _T("c")}},
        {_T("a||c"), _T("|"), {_T("a"), _T(""), _T("c")}},
        {_T("a|"), _T("|"), {_T("a"), _T("")}},
        {_T("abc"), _T("|"), {_T("abc")}},
        {_T(""), _T("|"), {}},
        {_T("a|b"), _T(""), {}},
    };
    ZuCSimulationDataPointHelper helper;
    for (const auto& c : cases) {
        CStringList pieces;
        // An entry already in the list shows that pieces are appended and earlier content stays.
        pieces.AddTail(CString(_T("kept")));
        long n = helper.GetElements(c.list, &pieces, c.separator);
        EXPECT_EQ(n, static_cast<long>(c.pieces.size())) << CStringA(c.list).GetString();
        // This must stop the test on a mismatch, since the walk below would otherwise step past
        // the end of the list.
        ASSERT_EQ(pieces.GetCount(), n + 1);
        POSITION pos = pieces.GetHeadPosition();
        EXPECT_EQ(pieces.GetNext(pos), _T("kept"));
        for (const TCHAR* piece : c.pieces)
            EXPECT_EQ(pieces.GetNext(pos), piece) << CStringA(c.list).GetString();
        // Without a list the pieces are only counted, and the count must be the same.
        EXPECT_EQ(helper.GetElements(c.list, nullptr, c.separator), n);
    }
}

} // namespace
