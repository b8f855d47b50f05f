// What the format and plug-in tests share: a private registry with the
// trace-tree server registered, a captured message sink, the error module in
// use, and helpers that build a trace tree and read one back as plain values.
#pragma once

#include "Estrane.h"
#include "Fablor.h"
#include "ZuCAbstractDataFileAccessObject.h"
#include "ZuCFileTypeApp.h"
#include "datatypes.h"

#include "korvant_test_paths.h"
#include "win32/messagebox.h"
#include "win32/modules.h"
#include "win32/registry.h"
#include "win32/textconv.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace filetypestest {

// Records each message box request and answers it with IDOK, so that code which shows a box runs
// on without a user and a test can look at the box afterwards.
class CapturingSink : public korvant::MessageSink {
public:
    int ShowMessageBox(const korvant::MessageBoxRequest& request) override {
        boxes.push_back(request);
        return IDOK;
    }
    void Beep(UINT) override {}
    std::vector<korvant::MessageBoxRequest> boxes;
};

// One trace as a test sees it.
struct Trace {
    std::wstring path; // quoted path syntax, as elements report it
    std::wstring unit;
    // Data type of the value store that MakeStore builds; 4 is the 64-bit float, the type in which
    // values are given here.
    long type = 4;
    std::vector<double> values;
    int xAxis = 0; // index into the x-axes of the tree; -1: none
};

// xAxes and xTypes run in parallel, in the order CollectElements found the axes. Trace::xAxis is
// an index into both, so neither may be sorted without renumbering the traces.
struct TreeContents {
    std::vector<std::vector<double>> xAxes;
    std::vector<long> xTypes;
    std::vector<Trace> traces; // sorted by path
};

// A null buffer gives an empty vector, because the loop condition tests it first. The values pass
// through double, so 64-bit integers beyond 2^53 come back rounded.
inline std::vector<double> ValuesOf(const ZuTValueStoreBuffer* buffer) {
    std::vector<double> values;
    for (LONG i = 0; buffer && i < buffer->lNoOfItems; ++i)
        values.push_back(
            zufiletypes::ItemAsDouble(buffer->pData, buffer->lDataType, static_cast<size_t>(i)));
    return values;
}

class FileTypesTest : public ::testing::Test {
protected:
    // The order matters: the registry variable must point into the new folder before the server
    // registers itself, and the server must be registered before a test creates trees or value
    // stores through it.
    void SetUp() override {
        std::random_device random;
        // The process number and a random number keep test processes that run side by side out of
        // each other's folder and registry.
        dir = std::filesystem::temp_directory_path() /
              ("korvant-filetypes-" + std::to_string(::getpid()) + "-" + std::to_string(random()));
        std::filesystem::create_directories(dir);
        ::setenv("KORVANT_REGISTRY", (dir / "registry").c_str(), 1);
        ::unsetenv("KORVANT_FABLOR_LOG");
        ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
        HMODULE server = LoadLibraryA(KORVANT_ESTRANE_SERVER);
        ASSERT_NE(server, nullptr);
        auto registerServer = reinterpret_cast<DllRegisterServerFunction>(
            GetProcAddress(server, "DllRegisterServer"));
        ASSERT_NE(registerServer, nullptr);
        ASSERT_EQ(registerServer(), S_OK);
        ZuGetFileTypeApp().AddFablorUser();
    }
    // Undoes SetUp from the end: the error module user first, then COM, then the folder. The
    // error_code overload is used because a folder that cannot be removed must not throw out of
    // TearDown.
    void TearDown() override {
        ZuGetFileTypeApp().ReleaseFablorUser();
        CoUninitialize();
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }

    std::string File(const std::string& name) const { return (dir / name).string(); }
    std::wstring WFile(const std::string& name) const { return korvant::ToWide(File(name)); }

    // The error number behind a format's result (0 for success).
    static int ErrorNumber(int result) {
        if (result == 0)
            return 0;
        korvant::fablor::ErrorEntry entry;
        // The low 16 bits of the result select the entry, so 0x80040012 is looked up as 0x12. A
        // result without an entry gives -1, which keeps it apart from success.
        if (!korvant::fablor::FindError(static_cast<UINT>(result) & 0xFFFF, entry))
            return -1;
        return static_cast<int>(entry.number);
    }

    // Writes to the registry that SetUp selected, so it must be called after SetUp. A failing
    // ASSERT leaves this function only; the calling test goes on unless it checks for the failure.
    static void SetUseTraceFormat(DWORD value) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Korvant\\Pandrel\\Settings", 0,
                                  nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        RegSetValueExA(key, "UseTraceFormat", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                       sizeof value);
        RegCloseKey(key);
    }

    // A value store of the type holding the values.
    static LPDISPATCH MakeStore(long type, const std::vector<double>& values) {
        // The caller receives the one reference to the store, or null when the class cannot be
        // created.
        ZuIValueStoreInterface store;
        if (!store.CreateDispatch(L"ZuPandrel.ValueStore"))
            return nullptr;
        // Item count and type come before GetBuffer, since ConvertItems writes straight into pData
        // and needs memory that is already sized for both.
        store.SetAbsoluteNoOfItems(static_cast<long>(values.size()));
        store.SetDataType(type);
        ZuTValueStoreBuffer* buffer = store.GetBuffer();
        buffer->lNoOfItems = static_cast<LONG>(values.size());
        if (!values.empty())
            zufiletypes::ConvertItems(buffer->pData, type, values.data(), 4, values.size());
        return store.DetachDispatch();
    }

    // A tree with the x-axes (doubles unless types are given) and traces.
    LPDISPATCH BuildTree(ZuCAbstractDataFileAccessObject& access,
                         const std::vector<std::vector<double>>& xAxes,
                         const std::vector<Trace>& traces, const std::vector<long>& xTypes = {}) {
        // Failures are noted with EXPECT, since the ASSERT macros return without a value and
        // cannot be used in a function that returns one.
        ZuITrcTree tree;
        EXPECT_EQ(access.CreateTrcTree(tree, WFile("built")), 0);
        // One store per x-axis. Traces with the same xAxis index get the same object, which is
        // what makes the axis shared and not merely equal.
        std::vector<LPDISPATCH> xStores;
        for (size_t i = 0; i < xAxes.size(); ++i)
            xStores.push_back(MakeStore(i < xTypes.size() ? xTypes[i] : 4, xAxes[i]));
        for (const Trace& trace : traces) {
            ZuITrcElement element(access.AddElementByPath(trace.path, tree));
            EXPECT_NE(element.m_lpDispatch, nullptr);
            ZuIValueStoreInterface store(MakeStore(trace.type, trace.values));
            VARIANT axis;
            VariantInit(&axis);
            axis.vt = VT_DISPATCH;
            // The variant only borrows the pointer and is not cleared; the reference stays with
            // xStores until the end of the function.
            axis.pdispVal = trace.xAxis >= 0 ? xStores[static_cast<size_t>(trace.xAxis)] : nullptr;
            if (trace.xAxis < 0) {
                // A store without buffer record: an x-axis that was never typed.
                ZuIValueStoreInterface untyped;
                // SetSafeExtraBuffer has to be called inside this block, while untyped still holds
                // the object that axis borrows.
                untyped.CreateDispatch(L"ZuPandrel.ValueStore");
                axis.pdispVal = untyped.m_lpDispatch;
                store.SetSafeExtraBuffer(axis);
            } else {
                store.SetSafeExtraBuffer(axis);
            }
            element.SetPhysicalUnit(trace.unit);
            element.SetObjectType(trace.type);
            // Detaching hands the reference of the store over to the element, so the wrapper no
            // longer releases it.
            element.SetClientData(store.DetachDispatch());
        }
        // The references from MakeStore are dropped only after the last trace has been linked to
        // its axis.
        for (LPDISPATCH x : xStores)
            x->Release();
        return tree.DetachDispatch();
    }

    static TreeContents ReadTree(ZuCAbstractDataFileAccessObject& access, LPDISPATCH treeDispatch) {
        TreeContents contents;
        // FALSE makes the wrapper borrow the tree: the reference stays with the caller, who can go
        // on using it after the call.
        ZuITrcTree tree(treeDispatch, FALSE);
        ZuITrcNode root(tree.GetRootNode());
        ZuTTraceList traces;
        ZuTXAxisTable xAxes;
        access.CollectElements(root.m_lpDispatch, traces, xAxes);
        // Only the traces are sorted, so their xAxisIndex still fits the axis table. A stable sort
        // keeps traces with the same path in the order in which they were collected.
        std::stable_sort(traces.begin(), traces.end(),
                         [](const auto& a, const auto& b) { return a.pathName < b.pathName; });
        for (const ZuTStructSignalInfo& x : xAxes) {
            contents.xAxes.push_back(ValuesOf(x.buffer));
            contents.xTypes.push_back(x.buffer->lDataType);
        }
        for (const ZuTStructSignalInfo& t : traces)
            contents.traces.push_back(
                {t.pathName, t.unit, t.buffer->lDataType, ValuesOf(t.buffer), t.xAxisIndex});
        return contents;
    }

    // Adds a property object (registered name) to the tree and sets values.
    void AddProperties(ZuCAbstractDataFileAccessObject& access, LPDISPATCH treeDispatch,
                       const std::wstring& objectName,
                       const std::vector<std::pair<std::wstring, VARIANT>>& values) {
        ZuITrcTree tree(treeDispatch, FALSE);
        ZuIPropertyManager manager(tree.GetInterface(IID_ZuIPropertyManager));
        ZuCEstraneDriver object(access.CreatePropertyObject(manager, objectName));
        ASSERT_NE(object.m_lpDispatch, nullptr) << korvant::ToUtf8(objectName);
        // The variants stay with the caller: one made by Text still has to be cleared after this
        // call.
        for (const auto& [name, value] : values)
            access.SetDispatchProperty(object.m_lpDispatch, name, value);
    }

    // A property's value (empty variant when absent).
    VARIANT PropertyOf(ZuCAbstractDataFileAccessObject& access, LPDISPATCH treeDispatch,
                       const GUID& id, const std::wstring& name) {
        VARIANT value;
        VariantInit(&value);
        ZuITrcTree tree(treeDispatch, FALSE);
        ZuIPropertyManager manager(tree.GetInterface(IID_ZuIPropertyManager));
        ZuCEstraneDriver object(access.FindPropertyObject(manager, id));
        access.GetDispatchProperty(object.m_lpDispatch, name, &value);
        // The value passes to the caller, who clears it when it can hold a string.
        return value;
    }

    LPDISPATCH PropertyObjectNamed(ZuCAbstractDataFileAccessObject&, LPDISPATCH treeDispatch,
                                   const std::wstring& objectName) {
        // Walks the objects of the manager until one reports the name. The match is returned with
        // its reference, which the caller releases; objects passed over are released here, and no
        // match gives null.
        ZuITrcTree tree(treeDispatch, FALSE);
        ZuIPropertyManager manager(tree.GetInterface(IID_ZuIPropertyManager));
        for (long i = 0; i < manager.GetCount(); ++i) {
            LPDISPATCH object = manager.Item(i);
            void* out = nullptr;
            object->QueryInterface(IID_ZuIPropertyDescription, &out);
            auto* description = static_cast<ZuIPropertyDescription*>(out);
            BSTR name = description->GetObjectName();
            // ViewOf looks into the BSTR without copying it, so the comparison must come before
            // SysFreeString.
            const bool match = objectName == korvant::ViewOf(name);
            SysFreeString(name);
            description->Release();
            if (match)
                return object;
            object->Release();
        }
        return nullptr;
    }

    static std::string ReadAll(const std::string& path) {
        // A file that cannot be opened gives an empty string, just as an empty file does.
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    static void WriteAll(const std::string& path, const std::string& text) {
        // The temporary stream is closed at the end of the statement, so the file is complete when
        // the function returns.
        std::ofstream(path, std::ios::binary) << text;
    }

    // Runs a shell command in the test's folder; output in out.
    int Run(const std::string& command, std::string& out) const {
        const std::string log = File("command.log");
        // The status is the one std::system returns, not the plain exit code: on Linux a command
        // that exits with 1 gives 256, and 0 means success.
        const int status = std::system(
            ("cd '" + dir.string() + "' && " + command + " > '" + log + "' 2>&1").c_str());
        out = ReadAll(log);
        return status;
    }

    static VARIANT Double(double value) {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_R8;
        v.dblVal = value;
        return v;
    }
    static VARIANT Int(LONG value) {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_I4;
        v.lVal = value;
        return v;
    }
    static VARIANT Date(DATE value) {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_DATE;
        v.date = value;
        return v;
    }
    // The caller clears it.
    static VARIANT Text(const wchar_t* text) {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_BSTR;
        v.bstrVal = SysAllocString(text);
        return v;
    }

    std::filesystem::path dir;
    // The sink must be declared before scopedSink: members are destroyed in reverse order, so the
    // scope ends while the sink it refers to still exists.
    CapturingSink sink;
    korvant::ScopedMessageSink scopedSink{sink};
};

} // namespace filetypestest
