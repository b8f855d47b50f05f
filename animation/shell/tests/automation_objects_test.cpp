// The component's automation objects and toolbars through the desk: the
// properties object created by its ProgID, its values before the component
// starts, the library path through the registry, its property-page list; the
// component interface's documents; the three toolbars and button groups.
#include "component_fixture.h"

#include "dispatchtools.h"

#include "com/bstr.h"
#include "com/proppages.h"
#include "com/runtime.h"
#include "win32/registry.h"

#include <cstring>

namespace {

using korvant::hostdesk::CallByName;
using korvant::hostdesk::LongArg;
using korvant::hostdesk::RefArg;
using korvant::hostdesk::TextArg;

// The class that the ProgID must resolve to. CreateProperties compares against it before creating
// the object.
const GUID kPropertiesClass = {
    0xCC516470, 0x6A0C, 0x11D4, {0x87, 0x9E, 0x00, 0x90, 0x27, 0xA2, 0xF7, 0x88}};
// Must be the first page in the list. The same identifier appears in text form in the class key
// checked by the property frame test.
const GUID kGeneralPage = {
    0xFED9C7B9, 0xDDAF, 0x11D0, {0xB1, 0xB8, 0x00, 0x60, 0x97, 0x77, 0x27, 0xFB}};
const GUID kSimulationPage = {
    0x6FA5D0E6, 0xA73F, 0x4F91, {0x86, 0x11, 0x18, 0xD3, 0xCF, 0x4D, 0x83, 0x28}};
class AutomationObjectsTest : public ComponentTest {
public:
    // Returns one reference that the caller releases. It needs RegisterAll first, for the ProgID,
    // and CoInitialize. Its checks don't stop the test, so a failed creation comes back as null
    // and the caller has to assert on it.
    IDispatch* CreateProperties() {
        CLSID clsid{};
        EXPECT_EQ(CLSIDFromProgID(L"Orbane.Properties", &clsid), S_OK);
        EXPECT_TRUE(IsEqualGUID(clsid, kPropertiesClass));
        IDispatch* properties = nullptr;
        EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                                   reinterpret_cast<void**>(&properties)),
                  S_OK);
        return properties;
    }
    // The call's result code is dropped, so callers check vt before they read the value. The
    // caller owns the result and must clear it if it holds a string.
    static VARIANT Get(IDispatch* target, const char* name) {
        VARIANT result;
        VariantInit(&result);
        CallByName(target, name, {}, &result, DISPATCH_PROPERTYGET);
        return result;
    }
};

// Load is never called here, so the properties object has to answer without a running component.
TEST_F(AutomationObjectsTest, PropertiesBeforeTheComponentStartsAndTheLibraryPathInTheRegistry) {
    RegisterAll();
    CoInitialize(nullptr);
    IDispatch* properties = CreateProperties();
    ASSERT_NE(properties, nullptr);
    VARIANT sensitivity = Get(properties, "MouseSensitivity");
    EXPECT_EQ(sensitivity.vt, VT_I4);
    EXPECT_EQ(sensitivity.lVal, 5);
    VARIANT stream = Get(properties, "InitialStreamMode");
    EXPECT_EQ(stream.vt, VT_BOOL);
    EXPECT_EQ(stream.boolVal, VARIANT_FALSE);
    // A property put returns no value, hence the null result pointer.
    ASSERT_EQ(CallByName(properties, "LibraryPath3D", {TextArg("/data/Gostrel")}, nullptr,
                         DISPATCH_PROPERTYPUT),
              S_OK);
    VARIANT path = Get(properties, "LibraryPath3D");
    ASSERT_EQ(path.vt, VT_BSTR);
    EXPECT_EQ(korvant::Utf8FromBstr(path.bstrVal), "/data/Gostrel");
    VariantClear(&path);
    HKEY key = nullptr;
    // Reading the key directly shows that the put reached the registry, which the property get
    // above could not tell from a value merely kept in the object.
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Korvant\\Vistrel\\Main Options\\", 0,
                            KEY_READ, &key),
              0);
    char value[100] = {};
    // One byte less than the buffer, 99 of 100, so the zeroed last byte ends the text even if the
    // stored data fills the rest.
    DWORD size = sizeof value - 1, type = 0;
    EXPECT_EQ(
        RegQueryValueExA(key, "3DLibPath", nullptr, &type, reinterpret_cast<BYTE*>(value), &size),
        0);
    RegCloseKey(key);
    EXPECT_STREQ(value, "/data/Gostrel");

    // Two requests, two blocks, the same two pages in order.
    ISpecifyPropertyPages* pages = nullptr;
    ASSERT_EQ(
        properties->QueryInterface(IID_ISpecifyPropertyPages, reinterpret_cast<void**>(&pages)),
        S_OK);
    EXPECT_EQ(pages->GetPages(nullptr), E_POINTER);
    CAUUID first{}, second{};
    ASSERT_EQ(pages->GetPages(&first), S_OK);
    ASSERT_EQ(pages->GetPages(&second), S_OK);
    ASSERT_EQ(first.cElems, 2u);
    ASSERT_EQ(second.cElems, 2u);
    // The caller frees each list with CoTaskMemFree, so a shared block would be freed twice.
    EXPECT_NE(first.pElems, second.pElems);
    EXPECT_TRUE(IsEqualGUID(first.pElems[0], kGeneralPage));
    EXPECT_TRUE(IsEqualGUID(first.pElems[1], kSimulationPage));
    EXPECT_EQ(std::memcmp(first.pElems, second.pElems, 2 * sizeof(GUID)), 0);
    CoTaskMemFree(first.pElems);
    CoTaskMemFree(second.pElems);
    // Both interfaces have to be released before CoUninitialize.
    pages->Release();
    properties->Release();
    CoUninitialize();
}

TEST_F(AutomationObjectsTest, TheHostsPropertyFrameCreatesBothPages) {
    RegisterAll();
    // Registration wrote the class key of each page.
    for (const char* key : {"CLSID\\{FED9C7B9-DDAF-11D0-B1B8-0060977727FB}",
                            "CLSID\\{6FA5D0E6-A73F-4F91-8611-18D3CF4D8328}"}) {
        // The dump covers the key as text; finding InprocServer32 in it shows that the page can be
        // created in process. The whole dump is printed on failure.
        const std::string dump = korvant::DumpRegistry(HKEY_CLASSES_ROOT, key);
        EXPECT_NE(dump.find("InprocServer32"), std::string::npos) << key << "\n" << dump;
    }
    Load();
    std::vector<std::string> titles;
    std::string error;
    EXPECT_TRUE(m_desk->OpenProperties("Orbane.Properties", titles, error)) << error;
    // Comparing whole vectors also fixes the order of the pages and rules out a third.
    EXPECT_EQ(titles, (std::vector<std::string>{"Orbane", "Simulation"}));
}

TEST_F(AutomationObjectsTest, ThreeToolBarsAndThreeButtonGroupsWithTheirCommands) {
    RegisterAll();
    Load();
    struct Bar {
        std::string name;
        std::vector<UINT> ids;
    };
    // These lists hold only command identifiers, in display order. An added or moved button must
    // be changed here too.
    const std::vector<Bar> toolBars = {
        {"Orbane", {38715, 38714}},
        {"Scene Viewer", {38709, 38706, 38707, 38708, 38738}},
        {"Motion Player", {38745, 38746, 38747, 38750, 38751, 38748, 38749}}};
    // Two groups hold more than the toolbar of the same name: Orbane begins with 57600, and Motion
    // Player adds 38744 in front and 38743 at the end. Scene Viewer is the same in both.
    const std::vector<Bar> buttonGroups = {
        {"Orbane", {57600, 38715, 38714}},
        {"Scene Viewer", {38709, 38706, 38707, 38708, 38738}},
        {"Motion Player", {38744, 38745, 38746, 38747, 38750, 38751, 38748, 38749, 38743}}};
    // 19 is QueryDefaultToolBar and 21 is QueryBtnGroup. They take the same four arguments, so one
    // loop serves both.
    for (const auto& [dispid, expected] : {std::pair{19, toolBars}, std::pair{21, buttonGroups}}) {
        for (std::size_t i = 0; i < expected.size(); ++i) {
            // A failure is labelled with member and index: "21 2" is the Motion Player button
            // group.
            SCOPED_TRACE(std::to_string(dispid) + " " + std::to_string(i));
            LONG_PTR ids = 0;
            SHORT count = 0;
            BSTR name = nullptr;
            // The variant types must match the variables behind them: the array's address travels
            // as a 64-bit integer and the count as a 16-bit one.
            ASSERT_EQ(Invoke(dispid, {LongArg(static_cast<LONG_PTR>(i)), RefArg(VT_I8, &ids),
                                      RefArg(VT_I2, &count), RefArg(VT_BSTR, &name)}),
                      S_OK);
            EXPECT_EQ(korvant::Utf8FromBstr(name), expected[i].name);
            SysFreeString(name);
            // The integer is the address of count UINTs. The array stays with the component and is
            // not freed here, unlike the name, which is the caller's string.
            const auto* data = reinterpret_cast<const UINT*>(ids);
            ASSERT_NE(data, nullptr);
            EXPECT_EQ(std::vector<UINT>(data, data + count), expected[i].ids);
            // Asked again: the same manager hands out the same array.
            LONG_PTR again = 0;
            Invoke(dispid, {LongArg(static_cast<LONG_PTR>(i)), RefArg(VT_I8, &again),
                            RefArg(VT_I2, &count), RefArg(VT_BSTR, &name)});
            SysFreeString(name);
            EXPECT_EQ(again, ids);
        }
    }
}

} // namespace
