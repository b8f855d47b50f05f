// The trace-tree stand-in as the file-type plug-ins use it: objects made by
// ProgID after registration, path names in the quoted syntax, value stores
// with their x-axis, and property managers that hold one object per id.
#include <gtest/gtest.h>

#include "Estrane.h"
#include "korvant_test_paths.h"
#include "win32/environment.h"
#include "win32/modules.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

// Gives a test its own directory, named by process id and test name, so tests do not share a
// registry. KORVANT_REGISTRY must point there before the server registers itself.
class EstraneTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("estrane-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
        ::setenv("KORVANT_REGISTRY", (dir_ / "registry").c_str(), 1);
        ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
        server_ = LoadLibraryA(KORVANT_ESTRANE_SERVER);
        ASSERT_NE(server_, nullptr);
        auto registerServer = reinterpret_cast<DllRegisterServerFunction>(
            GetProcAddress(server_, "DllRegisterServer"));
        ASSERT_NE(registerServer, nullptr);
        // A failed ASSERT in SetUp makes gtest skip the test body, so no test runs against
        // unregistered ProgIDs.
        ASSERT_EQ(registerServer(), S_OK);
    }
    void TearDown() override {
        CoUninitialize();
        std::filesystem::remove_all(dir_);
    }

    std::filesystem::path dir_;
    HMODULE server_ = nullptr;
};

// The returned VARIANT owns a new BSTR; the caller must pass it to VariantClear after use.
VARIANT Text(const wchar_t* text) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocString(text);
    return v;
}

TEST_F(EstraneTest, ElementsReportTheirPathBelowTheRootInQuotedSyntax) {
    ZuITrcNode root;
    ASSERT_TRUE(root.CreateDispatch(L"Vantrix.TrcNode"));
    ZuITrcNodes children(root.GetChildNodes());
    VARIANT name = Text(L"sub \"A\"");
    ZuITrcNode child(children.Add(name));
    VariantClear(&name);
    ZuITrcElements elements(child.GetElements());
    name = Text(L"x/y");
    ZuITrcElement element(elements.Add(name));
    VariantClear(&name);
    // A quote inside a name is doubled before the name is wrapped in quotes, and the slash in x/y
    // does not split that name because it stands inside them. The root contributes no name.
    EXPECT_EQ(element.GetPathName(), L"\"sub \"\"A\"\"\"/\"x/y\"");

    ZuITrcTree tree;
    std::wstring path = element.GetPathName();
    // Cuts the first name off path in place and returns it as a BSTR that the caller frees. Once
    // one name is left there is no group before it, and the result is null.
    BSTR group = tree.ExtractFirstGroupName(path);
    EXPECT_EQ(std::wstring(korvant::ViewOf(group)), L"\"sub \"\"A\"\"\"");
    SysFreeString(group);
    EXPECT_EQ(path, L"\"x/y\"");
    EXPECT_EQ(tree.ExtractFirstGroupName(path), nullptr);
}

TEST_F(EstraneTest, ValueStoreSizesItsBufferAndHoldsItsXAxis) {
    ZuIValueStoreInterface x;
    ZuIValueStoreInterface y;
    ASSERT_TRUE(x.CreateDispatch(L"ZuPandrel.ValueStore"));
    ASSERT_TRUE(y.CreateDispatch(L"ZuPandrel.ValueStore"));
    EXPECT_EQ(y.GetBuffer(), nullptr);
    y.SetAbsoluteNoOfItems(5);
    y.SetDataType(12);
    ZuTValueStoreBuffer* buffer = y.GetBuffer();
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->lAbsoluteNoOfItems, 5);
    EXPECT_EQ(buffer->lItemSize, 8);
    EXPECT_EQ(buffer->lDataType, 12);
    VARIANT axis;
    VariantInit(&axis);
    axis.vt = VT_DISPATCH;
    // The pointer is borrowed from x without AddRef, so axis must not go to VariantClear, which
    // would release a reference it does not own.
    axis.pdispVal = x.m_lpDispatch;
    y.SetSafeExtraBuffer(axis);
    EXPECT_EQ(buffer->pExtraBuffer, x.m_lpDispatch);
}

TEST_F(EstraneTest, PropertyManagerKeepsOneObjectPerId) {
    ZuITrcTree tree;
    ASSERT_TRUE(tree.CreateDispatch(L"Vantrix.TrcTree"));
    ZuIPropertyManager manager(tree.GetInterface(IID_ZuIPropertyManager));
    ASSERT_NE(manager.m_lpDispatch, nullptr);
    EXPECT_EQ(manager.GetCount(), 1);
    // Find gives an index, or -1 for an id that is not held; a fresh tree already has its keywords
    // object at index 0.
    EXPECT_EQ(manager.Find(ZuID_KeywordsPropertyObject), 0);
    EXPECT_EQ(manager.Find(ZuID_DataFilePropertyObject), -1);

    ZuITrcKeywords keywords;
    ASSERT_TRUE(keywords.CreateDispatch(L"Vantrix.KeywordsPropertyObject"));
    keywords.SetGeneratorVersion(L"v2");
    VARIANT object;
    VariantInit(&object);
    object.vt = VT_DISPATCH;
    object.pdispVal = keywords.m_lpDispatch;
    manager.Add(object);
    // The added object shares its id with the one already held and takes its place, so the count
    // stays 1.
    EXPECT_EQ(manager.GetCount(), 1);
    ZuITrcKeywords held(manager.Item(0));
    EXPECT_EQ(held.GetGeneratorVersion(), L"v2");
}

} // namespace
