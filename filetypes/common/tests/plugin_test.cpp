// Vorlisk and Tabrelle as the experiment desk meets them: registered in the
// registry, found by component category, created by ProgID, driven through
// IDispatch and the table-editor interface.
#include "Estrane.h"
#include "ZuCReferenceDataFileType.h"

#include "com/categories.h"
#include "com/com.h"
#include "korvant_test_paths.h"
#include "win32/modules.h"
#include "win32/registry.h"
#include "win32/textconv.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>

namespace {

// What one plug-in is expected to register. The strings are compared with the registry dump, so
// clsid carries its braces and filter its closing bar.
struct Plugin {
    const char* library;
    const wchar_t* progId;
    const char* clsid;
    const char* extension;
    const char* filter;
};

const Plugin kPlugins[] = {
    {KORVANT_VORLISK, L"MatlabBinary.ReferenceDataFileType",
     "{8303D9B4-3CE0-11D2-B891-0060977727D8}", "mat", "MATLAB Binary (*.mat)|*.mat|"},
    {KORVANT_TABRELLE, L"CommaSeparatedValue.ReferenceDataFileType",
     "{8710E7D0-65C8-11D3-BA42-0060977727D8}", "csv", "Comma Separated Value (*.csv)|*.csv|"},
};

// The tests ask the category manager for these two identifiers, so they must equal the ones the
// plug-ins register under.
DEFINE_GUID(CATID_ReferenceDataFileTypes, 0xA9940380, 0x3C2D, 0x11d2, 0x95, 0x78, 0x00, 0x60, 0x97,
            0x77, 0x26, 0x9C);
DEFINE_GUID(CATID_TableEditorFileTypes, 0x39085851, 0x73CD, 0x11d2, 0x88, 0x05, 0x00, 0x60, 0x97,
            0x7D, 0x84, 0xB5);

// Loads the library for one call and frees it again, so that no load count is left behind.
// Registration and unregistration share a signature, so one function type serves both. A missing
// library or export gives E_FAIL.
HRESULT CallExport(const char* library, const char* name) {
    HMODULE module = LoadLibraryA(library);
    if (module == nullptr)
        return E_FAIL;
    auto function = reinterpret_cast<DllRegisterServerFunction>(GetProcAddress(module, name));
    const HRESULT hr = function ? function() : E_FAIL;
    FreeLibrary(module);
    return hr;
}

class PluginTest : public ::testing::TestWithParam<Plugin> {
protected:
    // The registry variable is set before the first registration, so that the keys land in the
    // test's own folder. The trace-tree server is registered as well, because SmallTree creates
    // its objects by ProgID.
    void SetUp() override {
        std::random_device random;
        dir = std::filesystem::temp_directory_path() /
              ("korvant-plugins-" + std::to_string(::getpid()) + "-" + std::to_string(random()));
        std::filesystem::create_directories(dir);
        ::setenv("KORVANT_REGISTRY", (dir / "registry").c_str(), 1);
        ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
        ASSERT_EQ(CallExport(KORVANT_ESTRANE_SERVER, "DllRegisterServer"), S_OK);
        ASSERT_EQ(CallExport(GetParam().library, "DllRegisterServer"), S_OK);
    }
    void TearDown() override {
        CoUninitialize();
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }

    // Takes the same way as a client: from the ProgID to the CLSID in the registry, then to the
    // object. It returns null when creation fails; otherwise the caller releases the object.
    IDispatch* Create() {
        CLSID clsid;
        EXPECT_EQ(CLSIDFromProgID(GetParam().progId, &clsid), S_OK);
        void* out = nullptr;
        EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, &out),
                  S_OK);
        return static_cast<IDispatch*>(out);
    }

    // Calls a member by name; the arguments in their natural order.
    static VARIANT Call(IDispatch* object, const wchar_t* name, std::vector<VARIANT> arguments) {
        // GetIDsOfNames takes pointers to writable characters, so the constant name is copied
        // first.
        std::wstring copy = name;
        LPOLESTR names[] = {copy.data()};
        DISPID id = 0;
        EXPECT_EQ(object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_SYSTEM_DEFAULT, &id), S_OK);
        // IDispatch expects the last argument first: Save with path and tree is passed as tree,
        // path.
        std::reverse(arguments.begin(), arguments.end());
        DISPPARAMS params = {arguments.data(), nullptr, static_cast<UINT>(arguments.size()), 0};
        VARIANT result;
        VariantInit(&result);
        EXPECT_EQ(object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params,
                                 &result, nullptr, nullptr),
                  S_OK);
        // The arguments are used up here, whether or not the call succeeded: strings from Text are
        // freed and references from Object dropped. The caller must not touch them again, and owns
        // the result.
        for (VARIANT& argument : arguments)
            VariantClear(&argument);
        return result;
    }

    static VARIANT Text(const std::string& text) {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_BSTR;
        v.bstrVal = korvant::BstrFromUtf8(text);
        return v;
    }
    static VARIANT Object(IDispatch* object) {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_DISPATCH;
        v.pdispVal = object;
        // This reference belongs to the variant, so clearing it in Call leaves the caller's own
        // reference alone. The object must not be null.
        object->AddRef();
        return v;
    }

    // A tree with one trace "g"/"s" of three doubles on a double x-axis.
    static IDispatch* SmallTree() {
        // Built directly from the server's objects, so the plug-ins are tested with a tree that
        // none of the file format code has touched.
        ZuITrcTree tree;
        EXPECT_TRUE(tree.CreateDispatch(L"Vantrix.TrcTree"));
        ZuITrcNode root;
        EXPECT_TRUE(root.CreateDispatch(L"Vantrix.TrcNode"));
        tree.SetRootNode(root.m_lpDispatch);
        ZuITrcNodes children(root.GetChildNodes());
        VARIANT name = Text("g");
        ZuITrcNode group(children.Add(name));
        // The variant owns its string and is used again for the element name, so it is cleared in
        // between.
        VariantClear(&name);
        ZuITrcElements elements(group.GetElements());
        name = Text("s");
        ZuITrcElement element(elements.Add(name));
        VariantClear(&name);
        ZuIValueStoreInterface x, y;
        for (ZuIValueStoreInterface* store : {&x, &y}) {
            EXPECT_TRUE(store->CreateDispatch(L"ZuPandrel.ValueStore"));
            store->SetAbsoluteNoOfItems(3);
            store->SetDataType(4);
            ZuTValueStoreBuffer* buffer = store->GetBuffer();
            buffer->lNoOfItems = 3;
            // Type 4 was set above, so pData points to doubles. The loop gives x the values 0,
            // 0.5, 1 and y the values 0, 10, 20.
            auto* data = static_cast<double*>(buffer->pData);
            for (int i = 0; i < 3; ++i)
                data[i] = (store == &x ? 0.5 : 10.0) * i;
        }
        VARIANT axis = Object(x.m_lpDispatch);
        y.SetSafeExtraBuffer(axis);
        VariantClear(&axis);
        // The element takes over the reference to y, and y in turn refers to its x-axis.
        element.SetClientData(y.DetachDispatch());
        return tree.DetachDispatch();
    }

    std::string File(const std::string& name) const { return (dir / name).string(); }

    std::filesystem::path dir;
};

TEST_P(PluginTest, RegistrationWritesItsKeysOnceAndMarksBothCategories) {
    const Plugin& plugin = GetParam();
    const std::string classKey = std::string("CLSID\\") + plugin.clsid;
    // The dump shows what SetUp's registration wrote. Registering once more must leave it
    // unchanged, neither doubling a key nor altering a value.
    const std::string first = korvant::DumpRegistry(HKEY_CLASSES_ROOT, classKey.c_str());
    ASSERT_EQ(CallExport(plugin.library, "DllRegisterServer"), S_OK);
    EXPECT_EQ(korvant::DumpRegistry(HKEY_CLASSES_ROOT, classKey.c_str()), first);
    EXPECT_NE(first.find(std::string("\"Filter\"=\"") + plugin.filter + "\""), std::string::npos)
        << first;
    EXPECT_NE(first.find(std::string("\"Ext\"=\"") + plugin.extension + "\""), std::string::npos);
    EXPECT_NE(first.find("\"LoadSupport\"=\"true\""), std::string::npos);
    EXPECT_NE(first.find("\"StreamSupport\"=\"false\""), std::string::npos);

    ICatInformation* info = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_INPROC_SERVER,
                               IID_ICatInformation, reinterpret_cast<void**>(&info)),
              S_OK);
    // Read before unregistration, because the category check further down still needs the CLSID
    // when the ProgID can no longer be resolved.
    CLSID clsid;
    ASSERT_EQ(CLSIDFromProgID(plugin.progId, &clsid), S_OK);
    for (const CATID& category : {CATID_ReferenceDataFileTypes, CATID_TableEditorFileTypes})
        EXPECT_EQ(info->IsClassOfCategories(clsid, 1, &category, 0, nullptr), S_OK);
    LPWSTR description = nullptr;
    ASSERT_EQ(info->GetCategoryDesc(CATID_ReferenceDataFileTypes, 1033, &description), S_OK);
    // The space at the end is part of the expected description.
    EXPECT_EQ(std::wstring(description), L"Reference Data File Types ");
    // GetCategoryDesc allocates the text with the COM allocator, so the caller frees it with
    // CoTaskMemFree.
    CoTaskMemFree(description);

    // Unregistering must remove the class key, the category entry and the ProgID; each is checked
    // on its own. CLSIDFromProgID comes last because it may overwrite clsid.
    ASSERT_EQ(CallExport(plugin.library, "DllUnregisterServer"), S_OK);
    EXPECT_EQ(korvant::DumpRegistry(HKEY_CLASSES_ROOT, classKey.c_str()), "");
    EXPECT_NE(info->IsClassOfCategories(clsid, 1, &CATID_ReferenceDataFileTypes, 0, nullptr), S_OK);
    EXPECT_EQ(CLSIDFromProgID(plugin.progId, &clsid), CO_E_CLASSSTRING);
    // Once more with everything gone.
    EXPECT_EQ(CallExport(plugin.library, "DllUnregisterServer"), S_OK);
    info->Release();
}

TEST_P(PluginTest, RegistrationFailsWhenTheRegistryCannotBeWritten) {
    // A plain file stands where the registry path needs a folder, so nothing can be created below
    // it. Unlike missing write permission, this also stops a test that runs as root.
    const std::string blocked = (dir / "blocked").string();
    std::FILE* file = std::fopen(blocked.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    ::setenv("KORVANT_REGISTRY", (blocked + "/registry").c_str(), 1);
    // The variable is set back right after this check, so that nothing later in the test meets the
    // blocked path.
    EXPECT_NE(CallExport(GetParam().library, "DllRegisterServer"), S_OK);
    ::setenv("KORVANT_REGISTRY", (dir / "registry").c_str(), 1);
}

TEST_P(PluginTest, SaveLoadAndGetTrcTreeThroughDispatch) {
    IDispatch* fileType = Create();
    ASSERT_NE(fileType, nullptr);
    // Before a load the answer is an object variant with a null pointer, not an empty variant; a
    // caller has to test the pointer.
    VARIANT none = Call(fileType, L"GetTrcTree", {});
    EXPECT_EQ(none.vt, VT_DISPATCH);
    EXPECT_EQ(none.pdispVal, nullptr);

    const std::string path = File(std::string("data.") + GetParam().extension);
    IDispatch* tree = SmallTree();
    VARIANT saved = Call(fileType, L"Save", {Text(path), Object(tree)});
    EXPECT_EQ(saved.vt, VT_I4);
    EXPECT_EQ(saved.lVal, 0);
    // Save worked with the reference that Object added, so the test's own reference is still there
    // to release.
    tree->Release();

    VARIANT loaded = Call(fileType, L"Load", {Text(path)});
    EXPECT_EQ(loaded.lVal, 0);
    VARIANT first = Call(fileType, L"GetTrcTree", {});
    VARIANT second = Call(fileType, L"GetTrcTree", {});
    ASSERT_NE(first.pdispVal, nullptr);
    // Both calls must return the one tree the plug-in holds, not a fresh copy for each caller.
    EXPECT_EQ(first.pdispVal, second.pdispVal);
    // The wrapper takes over the reference in first. That is why only second is cleared at the end
    // of the test.
    ZuITrcTree back(first.pdispVal);
    ZuITrcNode root(back.GetRootNode());
    ZuITrcNodes children(root.GetChildNodes());
    ASSERT_EQ(children.GetCount(), 1);
    VARIANT index;
    VariantInit(&index);
    index.vt = VT_I4;
    index.lVal = 0;
    ZuITrcNode group(children.Item(index));
    EXPECT_EQ(group.GetGroupName(), L"g");
    ZuITrcElements elements(group.GetElements());
    ZuITrcElement element(elements.Item(index));
    ZuIValueStoreInterface store(element.GetClientData());
    ZuTValueStoreBuffer* buffer = store.GetBuffer();
    ASSERT_NE(buffer, nullptr);
    ASSERT_EQ(buffer->lNoOfItems, 3);
    // The third y value of SmallTree is 10.0 * 2 = 20. Finding it at index 2 shows that type,
    // count and order survived the round trip.
    EXPECT_EQ(static_cast<double*>(buffer->pData)[2], 20.0);

    // A failed load lets the held tree go.
    VARIANT failed = Call(fileType, L"Load", {Text(File("missing"))});
    EXPECT_NE(failed.lVal, 0);
    VARIANT after = Call(fileType, L"GetTrcTree", {});
    EXPECT_EQ(after.pdispVal, nullptr);
    VariantClear(&second);
    fileType->Release();
}

TEST_P(PluginTest, TableEditorHandsTheLoadedTableOver) {
    IDispatch* fileType = Create();
    ZuITableEditorFileType* editor = nullptr;
    ASSERT_EQ(
        fileType->QueryInterface(IID_ZuITableEditorFileType, reinterpret_cast<void**>(&editor)),
        S_OK);
    SAFEARRAY* outer = SafeArrayCreateVector(VT_VARIANT, 0, 3);
    // The sizes have to fit each other: parts of two and one items span a grid of 2 * 1 = 2
    // values, the size of the third part.
    const std::vector<std::vector<double>> parts = {{1, 2}, {5}, {7, 8}};
    for (LONG p = 0; p < 3; ++p) {
        SAFEARRAY* inner =
            SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(parts[p].size()));
        for (LONG i = 0; i < static_cast<LONG>(parts[p].size()); ++i) {
            VARIANT v;
            VariantInit(&v);
            v.vt = VT_R8;
            v.dblVal = parts[p][static_cast<size_t>(i)];
            SafeArrayPutElement(inner, &i, &v);
        }
        VARIANT part;
        VariantInit(&part);
        part.vt = VT_ARRAY | VT_R8;
        part.parray = inner;
        // SafeArrayPutElement copies the variant together with its array, so inner can be
        // destroyed straight afterwards.
        SafeArrayPutElement(outer, &p, &part);
        SafeArrayDestroy(inner);
    }
    VARIANT table;
    VariantInit(&table);
    table.vt = VT_ARRAY | VT_VARIANT;
    table.parray = outer;
    const std::string path = File(std::string("table.") + GetParam().extension);
    BSTR bpath = korvant::BstrFromUtf8(path);
    EXPECT_EQ(editor->SaveTable(bpath, table), S_OK);
    // The variant owns outer by now, so this frees the outer array with the three copies inside
    // it.
    VariantClear(&table);
    EXPECT_EQ(editor->LoadTable(bpath), S_OK);
    EXPECT_EQ(editor->GetTableInfo(&table), S_OK);
    EXPECT_EQ(table.vt, VT_ARRAY | VT_VARIANT);
    ASSERT_NE(table.parray, nullptr);
    VARIANT again;
    // GetTableInfo hands the table over and keeps nothing, so a second call without another load
    // finds an empty variant.
    EXPECT_EQ(editor->GetTableInfo(&again), S_OK);
    EXPECT_EQ(again.vt, VT_EMPTY);
    // The caller owns the table it was given.
    VariantClear(&table);
    SysFreeString(bpath);

    BSTR missing = korvant::BstrFromUtf8(File("missing"));
    // A load that fails still returns S_OK here; the failure shows only in the empty table that
    // follows.
    EXPECT_EQ(editor->LoadTable(missing), S_OK);
    EXPECT_EQ(editor->GetTableInfo(&table), S_OK);
    EXPECT_EQ(table.vt, VT_EMPTY);
    SysFreeString(missing);
    editor->Release();
    fileType->Release();
}

TEST_P(PluginTest, PluginStaysLoadedWhileAnObjectLives) {
    IDispatch* fileType = Create();
    // The test takes its own hold on the library, so that DllCanUnloadNow can still be called
    // after the last object has gone.
    HMODULE module = LoadLibraryA(GetParam().library);
    auto canUnload =
        reinterpret_cast<DllCanUnloadNowFunction>(GetProcAddress(module, "DllCanUnloadNow"));
    ASSERT_NE(canUnload, nullptr);
    // The living object must keep the answer at S_FALSE; releasing it below turns the answer to
    // S_OK.
    EXPECT_EQ(canUnload(), S_FALSE);
    fileType->Release();
    EXPECT_EQ(canUnload(), S_OK);
    FreeLibrary(module);
}

INSTANTIATE_TEST_SUITE_P(Plugins, PluginTest, ::testing::ValuesIn(kPlugins),
                         [](const ::testing::TestParamInfo<Plugin>& info) {
                             // The extension becomes the suffix of the test name. Such suffixes
                             // must be unique and made of letters, digits or underscores, which a
                             // new entry in kPlugins has to respect too.
                             return std::string(info.param.extension);
                         });

} // namespace
