// The shared steps of the access objects: quoted path names, building the
// tree by path, collecting traces and x-axes, and the error module's users.
#include "ZuCMatFileAccessObject.h"
#include "ZuCReferenceDataFileType.h"
#include "filetypes_fixture.h"

namespace {

using namespace filetypestest;

// Uses the MAT access object as a concrete stand for the steps that the access objects share.
class AccessObjectBaseTest : public FileTypesTest {
protected:
    ZuCMatFileAccessObject access;
};

TEST_F(AccessObjectBaseTest, QuoteAndUnquotePathNames) {
    // Each part between slashes is quoted on its own, and a quote inside a part is doubled. The
    // empty name still gets its pair of quotes.
    const struct {
        const wchar_t* plain;
        const wchar_t* quoted;
    } cases[] = {
        {L"a/b/c", L"\"a\"/\"b\"/\"c\""},
        {L"say \"hi\"", L"\"say \"\"hi\"\"\""},
        {L"", L"\"\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(access.QuotePathName(c.plain), c.quoted) << korvant::ToUtf8(c.plain);
    EXPECT_EQ(access.UnquotePathName(L"\"say \"\"hi\"\"\""), L"say \"hi\"");
    // Text without quotes passes unchanged, and a lone quote must give an empty name without
    // reading past its end.
    EXPECT_EQ(access.UnquotePathName(L"plain"), L"plain");
    EXPECT_EQ(access.UnquotePathName(L""), L"");
    EXPECT_EQ(access.UnquotePathName(L"\""), L"");
}

TEST_F(AccessObjectBaseTest, AddElementByPathReusesGroupsAndPlacesPlainNamesAtTheRoot) {
    ZuITrcTree tree;
    ASSERT_EQ(access.CreateTrcTree(tree, L"C:\\data\\run.mat"), 0);
    ZuITrcNode root(tree.GetRootNode());
    // The root group takes the file name without its folders.
    EXPECT_EQ(root.GetGroupName(), L"run.mat");
    ZuITrcElement a(access.AddElementByPath(L"\"g\"/\"a\"", tree));
    ZuITrcElement b(access.AddElementByPath(L"\"g\"/\"b\"", tree));
    ZuITrcElement top(access.AddElementByPath(L"\"top\"", tree));
    ASSERT_NE(top.m_lpDispatch, nullptr);
    ZuITrcNodes children(root.GetChildNodes());
    // One child group proves that the second path found the existing g. One element at the root
    // proves that a and b went into the group and that top did not.
    EXPECT_EQ(children.GetCount(), 1);
    ZuITrcElements elements(root.GetElements());
    EXPECT_EQ(elements.GetCount(), 1);
    EXPECT_EQ(top.GetName(), L"top");
    EXPECT_EQ(b.GetPathName(), L"\"g\"/\"b\"");
}

TEST_F(AccessObjectBaseTest, CollectElementsSharesXAxesAndSkipsElementsWithoutData) {
    LPDISPATCH tree =
        BuildTree(access, {{0, 1}}, {{L"\"b\"", L"", 4, {1, 2}, 0}, {L"\"a\"", L"", 4, {3, 4}, 0}});
    ZuITrcTree t(tree);
    // The first extra element has no data, the second has data but no x-axis. Of the four elements
    // only the two built with both are expected.
    ZuITrcElement bare(access.AddElementByPath(L"\"bare\"", t));
    ZuITrcElement noAxis(access.AddElementByPath(L"\"noaxis\"", t));
    noAxis.SetClientData(MakeStore(4, {1}));
    ZuITrcNode root(t.GetRootNode());
    ZuTTraceList traces;
    ZuTXAxisTable xAxes;
    access.CollectElements(root.m_lpDispatch, traces, xAxes);
    ASSERT_EQ(traces.size(), 2u);
    // Both traces refer to the same axis, so it is stored once and they share index 0.
    EXPECT_EQ(xAxes.size(), 1u);
    EXPECT_EQ(traces[0].xAxisIndex, 0);
    EXPECT_EQ(traces[1].xAxisIndex, 0);
}

TEST_F(AccessObjectBaseTest, FileTypeObjectsShareOneErrorModule) {
    ZuCFileTypeApp& app = ZuGetFileTypeApp();
    // Comparing against the starting count keeps the test independent of uses already held
    // elsewhere.
    const int before = app.UseCount();
    auto* first = new ZuCReferenceDataFileType;
    auto* second = new ZuCReferenceDataFileType;
    EXPECT_EQ(app.UseCount(), before + 2);
    first->Release();
    // The module must outlive the first object, because the second still uses it.
    EXPECT_TRUE(app.HasErrorModule());
    second->Release();
    EXPECT_EQ(app.UseCount(), before);
}

TEST_F(AccessObjectBaseTest, ErrorReportsNameTheFile) {
    LPDISPATCH tree = nullptr;
    const int result = access.LoadFile(WFile("none.mat"), &tree);
    korvant::fablor::ErrorEntry entry;
    // The low 16 bits of the result are the key under which the error entry is found. The
    // assertion stops the test before an unfilled entry is read.
    ASSERT_TRUE(korvant::fablor::FindError(static_cast<UINT>(result) & 0xFFFF, entry));
    EXPECT_EQ(entry.mainModule, 30);
    EXPECT_EQ(entry.subModule, 2);
    EXPECT_EQ(entry.number, 13u);
    // The entry carries the full path as 8-bit text, although the load was given a wide one.
    EXPECT_EQ(entry.text1, File("none.mat"));
}

} // namespace
