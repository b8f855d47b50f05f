// Saves a reference data set through every registered reference-data file
// type and loads it back, as the experiment desk does: the plug-ins are
// registered, found by their component category, created from the registry
// and driven through IDispatch.
//
//   filetypes_demo <folder>
//
// The plug-ins and the trace-tree server are registered from the build's
// library folder (bin/../lib); the registry is the one KORVANT_REGISTRY names.
// Writes <folder>/reference.<ext> per file type and prints what came back;
// the folder must exist.
#include "Estrane.h"
#include "cli.h"
#include "selfregister.h"

#include "com/categories.h"
#include "com/com.h"
#include "win32/modules.h"
#include "win32/registry.h"
#include "win32/textconv.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

const char* const kUsage =
    "usage: filetypes_demo FOLDER\n"
    "  FOLDER       an existing folder: reference.<ext> is written there per file type\n"
    "  -h, --help   this text\n"
    "The plug-ins are registered from the build's lib/ folder into the registry\n"
    "KORVANT_REGISTRY names (default ~/.config/korvant/registry).\n";

// The category by which main finds the file types; a class that is not listed under it is not
// tried at all.
DEFINE_GUID(CATID_ReferenceDataFileTypes, 0xA9940380, 0x3C2D, 0x11d2, 0x95, 0x78, 0x00, 0x60, 0x97,
            0x77, 0x26, 0x9C);

// Reads the value Ext below CLSID\{...}\Extension. A class without that key yields an empty
// string, and main then builds the path "reference." with nothing after the dot.
std::string ExtensionOf(const CLSID& clsid) {
    const std::string key = "CLSID\\" + korvant::GuidToString(clsid) + "\\Extension";
    HKEY handle = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS)
        return std::string();
    // Starts as an empty string, because the result of the query is not looked at: a key without
    // the value Ext gives the same empty text as an absent key.
    char text[64] = "";
    DWORD size = sizeof text;
    RegQueryValueExA(handle, "Ext", nullptr, nullptr, reinterpret_cast<LPBYTE>(text), &size);
    RegCloseKey(handle);
    return text;
}

// Calls a method by name and takes over the arguments: they are cleared here even when the name is
// unknown, so the caller must not clear them again. The result belongs to the caller and stays
// VT_EMPTY when the name cannot be resolved.
VARIANT Call(IDispatch* object, const wchar_t* name, std::vector<VARIANT> arguments) {
    std::wstring copy = name;
    LPOLESTR names[] = {copy.data()};
    DISPID id = 0;
    VARIANT result;
    VariantInit(&result);
    if (SUCCEEDED(object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_SYSTEM_DEFAULT, &id))) {
        // IDispatch::Invoke expects the last argument first, so {path, tree} is passed as tree,
        // path. The reversed vector holds plain copies of the same variants; only the originals
        // are cleared below, since clearing both would free each string twice.
        std::vector<VARIANT> reversed(arguments.rbegin(), arguments.rend());
        DISPPARAMS params = {reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
        object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &result,
                       nullptr, nullptr);
    }
    for (VARIANT& argument : arguments)
        VariantClear(&argument);
    return result;
}

// The variant owns the new BSTR. It is freed either by VariantClear or by handing the variant to
// Call.
VARIANT Text(const std::string& text) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = korvant::BstrFromUtf8(text);
    return v;
}

// Returns a store with one reference that the caller owns, or null when the class cannot be
// created. Type 4 is written as doubles and everything else as 32-bit integers, so only types with
// those item sizes may be passed; the demo uses 4 and 6.
LPDISPATCH NewStore(long type, const std::vector<double>& values) {
    ZuIValueStoreInterface store;
    if (!store.CreateDispatch(L"ZuPandrel.ValueStore"))
        return nullptr;
    // Count and type are set before the buffer is fetched, because the loop below writes that many
    // items of that type straight through pData.
    store.SetAbsoluteNoOfItems(static_cast<long>(values.size()));
    store.SetDataType(type);
    ZuTValueStoreBuffer* buffer = store.GetBuffer();
    buffer->lNoOfItems = static_cast<LONG>(values.size());
    for (size_t i = 0; i < values.size(); ++i) {
        if (type == 4)
            static_cast<double*>(buffer->pData)[i] = values[i];
        else
            static_cast<int32_t*>(buffer->pData)[i] = static_cast<int32_t>(values[i]);
    }
    return store.DetachDispatch();
}

// One trace to save and later to look for. A null group puts it directly below the root. The
// values are kept as doubles whatever the type, so Compare can subtract them from either kind of
// stored sample.
struct Signal {
    const char* group;
    const char* name;
    const char* unit;
    long type;
    std::vector<double> values;
};

// A sine and a cosine in group "Model", a step counter at the top, on 101
// time steps of 10 ms.
LPDISPATCH ReferenceData(std::vector<Signal>& signals) {
    std::vector<double> time, sine, cosine, steps;
    for (int i = 0; i <= 100; ++i) {
        time.push_back(i * 0.01);
        sine.push_back(std::sin(2 * M_PI * i / 100.0));
        cosine.push_back(std::cos(2 * M_PI * i / 100.0));
        // Integer division makes a staircase: i = 57 gives 5, and the last sample, i = 100, gives
        // 10. The values are whole numbers, so storing them as type 6 loses nothing.
        steps.push_back(i / 10);
    }
    // The list goes back to main through the parameter, because every tree loaded later is
    // compared with it.
    signals = {{"Model", "cosine", "V", 4, cosine},
               {"Model", "sine", "V", 4, sine},
               {nullptr, "steps", "", 6, steps}};
    ZuITrcTree tree;
    ZuITrcNode root;
    if (!tree.CreateDispatch(L"Vantrix.TrcTree") || !root.CreateDispatch(L"Vantrix.TrcNode"))
        return nullptr;
    tree.SetRootNode(root.m_lpDispatch);
    // One x store serves all three signals, so the saved tree has a single time axis.
    ZuIValueStoreInterface x(NewStore(4, time));
    VARIANT name;
    VariantInit(&name);
    for (const Signal& signal : signals) {
        ZuITrcNode group;
        if (signal.group) {
            ZuITrcNodes children(root.GetChildNodes());
            // The first grouped signal creates the group and later ones reuse the existing child:
            // "cosine" adds "Model" and "sine" finds it. The group name is not compared, so this
            // works for one group only.
            if (children.GetCount() == 0) {
                name = Text(signal.group);
                group.AttachDispatch(children.Add(name));
                VariantClear(&name);
            } else {
                VARIANT index;
                VariantInit(&index);
                index.vt = VT_I4;
                group.AttachDispatch(children.Item(index));
            }
        }
        ZuITrcElements elements(signal.group ? group.GetElements() : root.GetElements());
        name = Text(signal.name);
        ZuITrcElement element(elements.Add(name));
        VariantClear(&name);
        ZuIValueStoreInterface store(NewStore(signal.type, signal.values));
        VARIANT axis;
        VariantInit(&axis);
        // The variant only borrows the pointer and is not cleared here; x keeps its own reference
        // until the function ends.
        axis.vt = VT_DISPATCH;
        axis.pdispVal = x.m_lpDispatch;
        store.SetSafeExtraBuffer(axis);
        element.SetPhysicalUnit(korvant::ToWide(signal.unit));
        element.SetClientData(store.DetachDispatch());
    }
    return tree.DetachDispatch();
}

// Walks a loaded tree and compares it with the signals saved.
int Compare(LPDISPATCH treeDispatch, const std::vector<Signal>& signals) {
    ZuITrcTree tree(treeDispatch, FALSE);
    ZuITrcNode root(tree.GetRootNode());
    int matching = 0;
    for (const Signal& signal : signals) {
        ZuITrcNode node;
        if (signal.group) {
            ZuITrcNodes children(root.GetChildNodes());
            VARIANT index;
            VariantInit(&index);
            index.vt = VT_I4;
            node.AttachDispatch(children.Item(index));
        } else {
            // FALSE leaves the reference with root. Otherwise both wrappers would release the same
            // pointer.
            node.AttachDispatch(root.m_lpDispatch, FALSE);
        }
        ZuITrcElements elements(node.GetElements());
        for (long i = 0; i < elements.GetCount(); ++i) {
            VARIANT index;
            VariantInit(&index);
            index.vt = VT_I4;
            index.lVal = static_cast<LONG>(i);
            ZuITrcElement element(elements.Item(index));
            if (element.GetName() != korvant::ToWide(signal.name))
                continue;
            ZuIValueStoreInterface store(element.GetClientData());
            const ZuTValueStoreBuffer* buffer = store.GetBuffer();
            // The equal count is what allows the loop below to index the buffer by the signal's
            // own length.
            if (buffer == nullptr || buffer->lNoOfItems != static_cast<LONG>(signal.values.size()))
                continue;
            double worst = 0;
            for (size_t k = 0; k < signal.values.size(); ++k) {
                const double value = buffer->lDataType == 4
                                         ? static_cast<const double*>(buffer->pData)[k]
                                         : static_cast<const int32_t*>(buffer->pData)[k];
                worst = std::max(worst, std::fabs(value - signal.values[k]));
            }
            std::printf("  %s%s%s [%s] type %d, %d samples, largest difference %g\n",
                        signal.group ? signal.group : "", signal.group ? "/" : "", signal.name,
                        korvant::ToUtf8(element.GetPhysicalUnit()).c_str(),
                        static_cast<int>(buffer->lDataType), static_cast<int>(buffer->lNoOfItems),
                        worst);
            // The tolerance leaves room for file types that write a limited number of digits:
            // 0.50004 for 0.5 passes, 0.5002 does not.
            if (worst < 1e-4 && buffer->lDataType == signal.type)
                ++matching;
        }
    }
    return matching;
}

} // namespace

int main(int argc, char** argv) {
    if (int status = 0;
        !korvant::cli::SingleOperand(argc, argv, "filetypes_demo", "FOLDER", kUsage, &status))
        return status;
    const std::string folder = argv[1];
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) {
        std::fprintf(stderr, "filetypes_demo: %s is not a folder\n", folder.c_str());
        return 1;
    }
    if (FAILED(CoInitialize(nullptr)))
        return 1;
    std::string error;
    // Registration has to precede the category query and the creation of the trace tree, since
    // both look their classes up in the registry.
    if (!korvant::tools::RegisterOwnLibraries({"EstraneServer", "Vorlisk", "Tabrelle"}, error)) {
        std::fprintf(stderr, "filetypes_demo: %s\n", error.c_str());
        return 1;
    }

    ICatInformation* categories = nullptr;
    IEnumGUID* classes = nullptr;
    if (FAILED(CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_INPROC_SERVER,
                                IID_ICatInformation, reinterpret_cast<void**>(&categories))) ||
        FAILED(categories->EnumClassesOfCategories(1, &CATID_ReferenceDataFileTypes, 0, nullptr,
                                                   &classes))) {
        std::fprintf(stderr, "filetypes_demo: no component categories\n");
        return 1;
    }
    std::vector<Signal> signals;
    // The tree is built once and saved by each file type in turn, so all of them start from the
    // same data.
    LPDISPATCH data = ReferenceData(signals);
    if (data == nullptr) {
        std::fprintf(stderr, "filetypes_demo: the trace-tree server is not registered\n");
        return 1;
    }
    int failures = 0;
    int fileTypes = 0;
    CLSID clsid;
    ULONG fetched = 0;
    // Asked for one class at a time, Next returns S_OK only when it delivered one, so S_FALSE at
    // the end of the list stops the loop.
    while (classes->Next(1, &clsid, &fetched) == S_OK && fetched == 1) {
        const std::string extension = ExtensionOf(clsid);
        IDispatch* fileType = nullptr;
        if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                                    reinterpret_cast<void**>(&fileType)))) {
            std::fprintf(stderr, "filetypes_demo: %s cannot be created\n",
                         korvant::GuidToString(clsid).c_str());
            ++failures;
            continue;
        }
        ++fileTypes;
        const std::string path = folder + "/reference." + extension;
        VARIANT tree;
        VariantInit(&tree);
        tree.vt = VT_DISPATCH;
        tree.pdispVal = data;
        // Call clears its arguments and thereby releases one reference to the tree. This extra one
        // pays for that, so data survives for the next file type and for the Release at the end.
        data->AddRef();
        VARIANT saved = Call(fileType, L"Save", {Text(path), tree});
        VARIANT loaded = Call(fileType, L"Load", {Text(path)});
        // GetTrcTree comes after Load, because the tree to compare is the one read back from the
        // file.
        VARIANT back = Call(fileType, L"GetTrcTree", {});
        std::printf("%s: saved %s (result %d), loaded (result %d)\n", extension.c_str(),
                    path.c_str(), static_cast<int>(saved.lVal), static_cast<int>(loaded.lVal));
        const int matching =
            back.vt == VT_DISPATCH && back.pdispVal ? Compare(back.pdispVal, signals) : 0;
        std::printf("%s: %d of %zu traces came back unchanged\n", extension.c_str(), matching,
                    signals.size());
        // A file type counts as one failure at most, whether the save, the load or the comparison
        // went wrong; two of three traces found again is already a failure.
        if (saved.lVal != 0 || loaded.lVal != 0 || matching != static_cast<int>(signals.size()))
            ++failures;
        // Compare only borrowed the tree, so the reference is given back here, after its last use.
        VariantClear(&back);
        fileType->Release();
    }
    // The remaining interfaces are released before CoUninitialize, after which their libraries may
    // no longer be loaded.
    classes->Release();
    categories->Release();
    data->Release();
    CoUninitialize();
    // Finding fewer than two file types fails the run even if those found worked, so a plug-in
    // that dropped out of the category is noticed.
    if (fileTypes < 2) {
        std::fprintf(stderr, "filetypes_demo: expected two reference-data file types, found %d\n",
                     fileTypes);
        return 1;
    }
    return failures == 0 ? 0 : 1;
}
