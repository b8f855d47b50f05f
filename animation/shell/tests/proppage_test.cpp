/*
 * Drives two property pages against fake automation objects that live on the test's stack. A test
 * hands the objects to a page with SetObjects, loads their values through
 * ExchangeWithObjects(FALSE) or Activate, changes a control or a member, and saves through
 * ExchangeWithObjects(TRUE) or Apply; the fakes' fields then show what arrived. Errors raised on
 * the way are collected in g_Errors, which the fixture empties before a test together with the
 * queued folder answers. The fixture also points the registry at a file named after the process,
 * so registration and the default path start from an empty one.
 */
#include "ZuCOrbanePropPage.h"

#include "OrbaneRc.h"
#include "ZuCFolderDialog.h"
#include "ZuCOrbaneApp.h"
#include "ZuCSimulationPropertyPage.h"

#include "com/guid.h"
#include "com/hresult.h"
#include "com/variant.h"
#include "win32/registry.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// Number and text of the errors in the order they were reported. The list outlives a single test,
// so SetUp clears it, and loops that count errors per round clear it again.
std::vector<std::pair<unsigned, std::string>> g_Errors;

} // namespace

// The component application shows errors; here they are recorded.
void ZuShowOrbaneError(unsigned int uNumber, LPCTSTR lpszText) {
    g_Errors.emplace_back(uNumber,
                          lpszText ? std::string(CStringA(lpszText).GetString()) : "<none>");
}

namespace {

// An automation object with the page's two properties, or without them.
class SettingsObject : public IDispatch {
public:
    SettingsObject(bool knows, long sensitivity, std::wstring path)
        : m_knows(knows), sensitivity(sensitivity), path(std::move(path)) {}
    // Any interface asked for is answered with this same object, without looking at the identifier
    // and without counting a reference.
    STDMETHODIMP QueryInterface(REFIID, void** ppv) override {
        *ppv = this;
        return S_OK;
    }
    // The counts are constant because the objects are locals of a test and must not be deleted by
    // a Release. They are declared before the page, so they are destroyed after it.
    STDMETHODIMP_(ULONG) AddRef() override { return 1; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP GetTypeInfoCount(UINT* n) override {
        *n = 0;
        return S_OK;
    }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    // Hands out the ids that Invoke branches on, 1 for the sensitivity and 2 for the path, reading
    // only the first name. With m_knows false even these two names are refused, which is how an
    // object without the properties looks to the page.
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR* names, UINT, LCID, DISPID* id) override {
        const std::wstring name(names[0]);
        if (!m_knows)
            return DISP_E_UNKNOWNNAME;
        if (name == L"MouseSensitivity")
            *id = 1;
        else if (name == L"LibraryPath3D")
            *id = 2;
        else
            return DISP_E_UNKNOWNNAME;
        return S_OK;
    }
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                        EXCEPINFO*, UINT*) override {
        // The new value is the single argument rgvarg[0]. Its type tag is not looked at, so the
        // page has to send a long for id 1 and a BSTR for the path; a null BSTR counts as the
        // empty string.
        if (flags & DISPATCH_PROPERTYPUT) {
            ++puts;
            if (id == 1)
                sensitivity = params->rgvarg[0].lVal;
            else
                path = params->rgvarg[0].bstrVal ? params->rgvarg[0].bstrVal : L"";
            return S_OK;
        }
        // VariantInit marks the result empty without releasing anything, so whatever the caller
        // left in it is not read as a value.
        VariantInit(result);
        if (id == 1) {
            result->vt = VT_I4;
            result->lVal = sensitivity;
        } else {
            result->vt = VT_BSTR;
            // The string is a fresh allocation that passes to the caller, who has to free it, as
            // with any returned BSTR.
            result->bstrVal = SysAllocString(path.c_str());
        }
        return S_OK;
    }

    bool m_knows;
    long sensitivity;
    std::wstring path;
    // Counts writes of either property. It reveals a write even when the value written equals the
    // old one, which comparing the fields would miss.
    int puts = 0;
};

class OrbanePropPageTest : public ::testing::Test {
protected:
    // The process id in the file name keeps test programs running side by side from sharing a
    // registry. The variable is set before a test body can reach the registry.
    void SetUp() override {
        registry_ = std::filesystem::temp_directory_path() /
                    ("proppage-registry-" + std::to_string(::getpid()));
        ::setenv("KORVANT_REGISTRY", registry_.c_str(), 1);
        g_Errors.clear();
        ZuCFolderDialog::ClearAnswers();
    }
    void TearDown() override {
        // Removing a file that does not exist is no error here, so tests that never wrote to the
        // registry pass through as well.
        std::filesystem::remove(registry_);
        std::filesystem::remove(registry_.string() + ".lock");
        ::unsetenv("KORVANT_REGISTRY");
    }
    static std::string Text(const CString& s) { return CStringA(s).GetString(); }
    std::filesystem::path registry_;
};

TEST_F(OrbanePropPageTest, OneObjectLoadsAndSavesBothProperties) {
    // The object without the properties stands first, so the page has to pass over it to reach 7
    // and the path, and must not treat it as differing from the second.
    SettingsObject unaware(false, 0, L""), object(true, 7, L"/opt/lib/Gostrel");
    ZuCOrbanePropPage page;
    IDispatch* objects[] = {&unaware, &object};
    page.SetObjects(2, objects);
    page.ExchangeWithObjects(FALSE);
    EXPECT_EQ(page.m_nSensitivity, 7);
    EXPECT_EQ(Text(page.m_strLibPath), "/opt/lib/Gostrel");
    // No window has been created, so the test sets the range itself, and does so before the
    // position, because the control clamps positions to its range.
    page.m_Slider.SetRange(0, 10);
    page.m_Slider.SetPos(3);
    // Called directly in place of the slider's notification; it takes over position 3 and marks
    // the page modified.
    page.OnReleasedCaptureSlider();
    EXPECT_TRUE(page.IsModified());
    page.m_strLibPath = _T("/srv/gostrel");
    page.ExchangeWithObjects(TRUE);
    EXPECT_EQ(object.sensitivity, 3);
    EXPECT_EQ(object.path, L"/srv/gostrel");
    EXPECT_EQ(unaware.puts, 0);
}

TEST_F(OrbanePropPageTest, DifferingObjectsAreIndeterminateAndKeepTheirValuesUntilChanged) {
    SettingsObject a(true, 2, L"/a/Gostrel"), b(true, 9, L"/b/Gostrel");
    ZuCOrbanePropPage page;
    IDispatch* objects[] = {&a, &b};
    page.SetObjects(2, objects);
    page.ExchangeWithObjects(FALSE);
    // 2 and 9 differ, so the page holds -1, a value outside the slider's range of 0 to 10 that
    // cannot be mistaken for a setting. Differing paths become the empty string.
    EXPECT_EQ(page.m_nSensitivity, -1);
    EXPECT_EQ(Text(page.m_strLibPath), "");
    page.m_Slider.SetRange(0, 10);
    page.m_Slider.SetPos(page.m_nSensitivity);
    EXPECT_EQ(page.m_Slider.GetPos(), 0); // clamped by the control
    // Untouched: nothing indeterminate is written.
    page.ExchangeWithObjects(TRUE);
    // The slider now stands at 0, so a save that simply read the control would have written 0 to
    // both objects. The write counts show that it did not.
    EXPECT_EQ(a.puts + b.puts, 0);
    EXPECT_EQ(a.sensitivity, 2);
    EXPECT_EQ(b.path, L"/b/Gostrel");
    // Moving the slider writes the sensitivity to both; the path stays.
    page.m_Slider.SetPos(5);
    // The handler is what turns the slider's position into a value to save; the SetPos further up,
    // without it, led to no write.
    page.OnReleasedCaptureSlider();
    page.ExchangeWithObjects(TRUE);
    EXPECT_EQ(a.sensitivity, 5);
    EXPECT_EQ(b.sensitivity, 5);
    EXPECT_EQ(a.path, L"/a/Gostrel");
    EXPECT_EQ(b.path, L"/b/Gostrel");
}

TEST_F(OrbanePropPageTest, BrowsingRefusesFoldersNotNamedLikeTheLibraryAndAsksAgain) {
    struct Case {
        std::vector<const char*> answers;
        const char* expectedPath; // null: unchanged (the start path)
        // Expected number of errors 33, one for each refused answer.
        std::size_t errors33;
    };
    // The last folder of the answer must equal the library's name, ignoring case.
    // "/data/Gostrel/sub" ends in "sub" and is refused with one error, then "/x/gostrel" is taken.
    // "/data/Gostrelx" shows that a mere prefix is not enough. An empty answer, or none queued,
    // ends the browsing with the start path kept.
    const Case cases[] = {
        {{"/data/GOSTREL"}, "/data/GOSTREL", 0},
        {{"/data/Gostrel/sub", "/x/gostrel"}, "/x/gostrel", 1},
        {{"/data/other", "/data/Gostrelx", ""}, nullptr, 2},
        {{}, nullptr, 0},
    };
    for (const Case& c : cases) {
        g_Errors.clear();
        ZuCFolderDialog::ClearAnswers();
        for (const char* answer : c.answers)
            ZuCFolderDialog::QueueAnswer(answer);
        ZuCOrbanePropPage page;
        page.OnBrowse();
        const std::string start = Text(ZuCOrbaneApp::Get3DLibPath());
        EXPECT_EQ(Text(page.m_strLibPath), c.expectedPath ? c.expectedPath : start);
        EXPECT_EQ(g_Errors.size(), c.errors33);
        for (const auto& error : g_Errors)
            EXPECT_EQ(error, std::make_pair(33u, std::string("<none>")));
        // Stops the test here if no dialog was asked for, since front() on an empty list is
        // undefined.
        ASSERT_FALSE(ZuCFolderDialog::Queries().empty());
        // A query is recorded as the dialog's title and its start folder, joined by a bar.
        EXPECT_EQ(ZuCFolderDialog::Queries().front(),
                  "Please select directory with name: 'Gostrel' !|" + start);
    }
}

TEST_F(OrbanePropPageTest, DefaultPathComesFromTheGalleryKeyWhenTheFolderExists) {
    ZuCOrbanePropPage page;
    page.m_strLibPath = _T("/keep");
    // The gallery key does not exist yet: error 32 carries an empty text and the path already on
    // the page stays.
    page.OnSetDefaultPath();
    ASSERT_EQ(g_Errors.size(), 1u);
    EXPECT_EQ(g_Errors[0], std::make_pair(32u, std::string("")));
    EXPECT_EQ(Text(page.m_strLibPath), "/keep");

    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("proppage-gallery-" + std::to_string(::getpid()));
    // The order matters: the first round needs the folder to be missing, the second creates it.
    // The registry value is the same in both, so only the folder's existence decides the outcome.
    for (const bool exists : {false, true}) {
        if (exists)
            std::filesystem::create_directories(folder);
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER,
                                  "Software\\ParallelGraphics\\ISA\\Components\\Gallery", 0,
                                  nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        const std::string value = folder.string();
        // The size includes the terminating null, which belongs to the data of a REG_SZ value.
        RegSetValueExA(key, "Path", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>(value.size() + 1));
        RegCloseKey(key);
        g_Errors.clear();
        page.OnSetDefaultPath();
        if (exists) {
            EXPECT_TRUE(g_Errors.empty());
            EXPECT_EQ(Text(page.m_strLibPath), value);
        } else {
            ASSERT_EQ(g_Errors.size(), 1u);
            // This time the error names the folder that was looked for, unlike the empty text when
            // the key was missing.
            EXPECT_EQ(g_Errors[0], std::make_pair(32u, value));
        }
    }
    std::filesystem::remove_all(folder);
}

TEST_F(OrbanePropPageTest, FactoryRegistersThePageUnderItsProgId) {
    auto& factory = ZuCOrbanePropPage::Factory();
    EXPECT_EQ(Text(factory.GetProgID()), "Orbane.PropPage.1");
    ASSERT_TRUE(factory.UpdateRegistry(TRUE));
    const std::string key = "CLSID\\{FED9C7B9-DDAF-11D0-B1B8-0060977727FB}";
    const std::string dump = korvant::DumpRegistry(HKEY_CLASSES_ROOT, key.c_str());
    EXPECT_NE(dump.find("InprocServer32"), std::string::npos) << dump;
    EXPECT_TRUE(factory.UpdateRegistry(FALSE));
    // An empty dump means the whole class key is gone, not just its values.
    EXPECT_EQ(korvant::DumpRegistry(HKEY_CLASSES_ROOT, key.c_str()), "");
    ZuCOrbanePropPage page;
    EXPECT_EQ(Text(page.m_strDocString), "Test");
    EXPECT_EQ(Text(page.m_strHelpFile), "TestHelpFile");
}

} // namespace

namespace {

TEST_F(OrbanePropPageTest, ThePageWindowShowsTheObjectsAndAppliesTheSlider) {
    SettingsObject object(true, 4, L"/lib/Gostrel");
    ZuCOrbanePropPage page;
    IDispatch* objects[] = {&object};
    page.SetObjects(1, objects);
    // The resources have to be set up before the dialog template is looked up and the page's
    // window is created. The static keeps the call to one per process for this test.
    static CDynLinkLibrary* const resources = ZuInitComponentResources();
    ASSERT_NE(resources, nullptr);
    ASSERT_NE(KorvantLoadDialog(6222), nullptr);
    ASSERT_TRUE(page.Activate(nullptr));
    // Range and position now come from activating the page; the tests above had to set them by
    // hand.
    EXPECT_EQ(page.m_Slider.GetRangeMin(), 0);
    EXPECT_EQ(page.m_Slider.GetRangeMax(), 10);
    EXPECT_EQ(page.m_Slider.GetPos(), 4);
    CString shown;
    ASSERT_NE(page.GetDlgItem(6523), nullptr);
    page.GetDlgItem(6523)->GetWindowText(shown);
    EXPECT_EQ(Text(shown), "/lib/Gostrel");
    for (int id : {6502, 6524, 6525})
        EXPECT_NE(page.GetDlgItem(id), nullptr) << id;
    // The result 1 shows that the page handles the command itself; the simulation page below
    // answers 0.
    EXPECT_EQ(page.SendMessage(WM_SYSCOMMAND, 0, 0), 1);
    page.m_Slider.SetPos(8);
    // Setting the position by code does not report a release of the mouse, so the notification is
    // built and sent by hand. It travels through the page's message handling to the slider's
    // handler, rather than calling it directly.
    NMHDR released = {page.GetDlgItem(6502)->m_hWnd, 6502, static_cast<UINT>(NM_RELEASEDCAPTURE)};
    page.SendMessage(WM_NOTIFY, 6502, reinterpret_cast<LPARAM>(&released));
    EXPECT_TRUE(page.IsModified());
    // Apply writes the 8 to the object and clears the modified mark; the path comes out unchanged.
    ASSERT_TRUE(page.Apply());
    EXPECT_FALSE(page.IsModified());
    EXPECT_EQ(object.sensitivity, 8);
    EXPECT_EQ(object.path, L"/lib/Gostrel");
    page.DestroyWindow();
}

} // namespace

namespace {

// An object with the one setting of the simulation page.
class StreamModeObject : public SettingsObject {
public:
    // Name lookup and Invoke are both replaced below, so the base serves for identity and constant
    // reference counts. This Invoke does not raise puts; tests look at mode instead.
    explicit StreamModeObject(bool value) : SettingsObject(true, 0, L""), mode(value) {}
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR* names, UINT, LCID, DISPID* id) override {
        if (std::wstring(names[0]) != L"InitialStreamMode")
            return DISP_E_UNKNOWNNAME;
        *id = 3;
        return S_OK;
    }
    STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                        EXCEPINFO*, UINT*) override {
        if (flags & DISPATCH_PROPERTYPUT) {
            // VARIANT_TRUE is -1, not 1, so the comparison is with VARIANT_FALSE and any other
            // value counts as true.
            mode = params->rgvarg[0].boolVal != VARIANT_FALSE;
            return S_OK;
        }
        VariantInit(result);
        result->vt = VT_BOOL;
        result->boolVal = mode ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    bool mode;
};

TEST_F(OrbanePropPageTest, TheSimulationPageShowsTheFirstModeAndAppliesTheCheckBoxToAll) {
    static CDynLinkLibrary* const resources = ZuInitComponentResources();
    ASSERT_NE(resources, nullptr);
    StreamModeObject first(true), second(false);
    SettingsObject unaware(false, 0, L"");
    ZuCSimulationPropertyPage page;
    EXPECT_EQ(Text(page.m_strCaption), "Simulation");
    // The first object that knows the property decides the check box. The second one's differing
    // value does not make the box indeterminate, and the unaware object in front is passed over.
    IDispatch* objects[] = {&unaware, &first, &second};
    page.SetObjects(3, objects);
    ASSERT_TRUE(page.Activate(nullptr));
    CWnd* box = page.GetDlgItem(6503);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->SendMessage(BM_GETCHECK, 0, 0), BST_CHECKED);
    box->SendMessage(BM_SETCHECK, BST_UNCHECKED, 0);
    ASSERT_TRUE(page.Apply());
    EXPECT_FALSE(first.mode);
    EXPECT_FALSE(second.mode);
    EXPECT_EQ(unaware.puts, 0);
    EXPECT_EQ(page.SendMessage(WM_SYSCOMMAND, 0, 0), 0); // only the general page swallows it
    page.DestroyWindow();
}

} // namespace
