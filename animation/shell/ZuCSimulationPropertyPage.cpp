/*
 * Carries one Boolean, the InitialStreamMode property, between check box 6503 and the automation
 * objects held in m_Objects. The framework's data exchange calls the CDataExchange overload, which
 * moves the value between control and m_bInitialStreamMode and calls the BOOL overload to move it
 * between that member and the objects through IDispatch. Objects without the property are passed
 * over in both directions. The factory at the end writes or removes the page's class key in the
 * registry, and a namespace-level reference creates it during static initialisation.
 */
#include "ZuCSimulationPropertyPage.h"

#include "ZuCAbstractComponentApp.h"

#include "com/guid.h"
#include "com/variant.h"
#include "mfc/resources.h"
#include "win32/registry.h"

IMPLEMENT_DYNCREATE(ZuCSimulationPropertyPage, CDialog)

const CLSID CLSID_ZuCSimulationPropertyPage = {
    0x6FA5D0E6, 0xA73F, 0x4F91, {0x86, 0x11, 0x18, 0xD3, 0xCF, 0x4D, 0x83, 0x28}};

namespace {

// Resolves the property by name for each object, since the dispatch id may differ between them. A
// null pointer or an unknown name gives false, and id must then not be used.
bool FindMember(IDispatch* pObject, DISPID& id) {
    if (!pObject)
        return false;
    OLECHAR name[] = L"InitialStreamMode";
    LPOLESTR names[] = {name};
    return SUCCEEDED(pObject->GetIDsOfNames(IID_NULL, names, 1, 0, &id));
}

std::string ClassKey() {
    return "CLSID\\" + korvant::GuidToString(CLSID_ZuCSimulationPropertyPage);
}

// Creates the key if it is absent and writes its unnamed default value. The size passed includes
// the terminating zero, as REG_SZ requires.
bool SetDefault(const std::string& key, const std::string& value) {
    HKEY h = nullptr;
    if (RegCreateKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h,
                        nullptr) != ERROR_SUCCESS)
        return false;
    const bool ok =
        RegSetValueExA(h, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>(value.size() + 1)) == ERROR_SUCCESS;
    RegCloseKey(h);
    return ok;
}

} // namespace

ZuCSimulationPropertyPage::ZuCSimulationPropertyPage() : COlePropertyPage(6221, 6240) {
    if (m_strCaption.IsEmpty())
        m_strCaption = _T("Simulation");
    SetHelpInfo(_T("Test"), _T("TestHelpFile"), 0);
}

// Order matters here: when saving, the check box must reach the member before the objects are
// written. When loading, the objects change the member only after the first transfer, so a second
// one shows the fresh value.
void ZuCSimulationPropertyPage::DoDataExchange(CDataExchange* pDX) {
    if (GetDlgItem(6503))
        DDX_Check(pDX, 6503, m_bInitialStreamMode);
    DoDataExchange(pDX->m_bSaveAndValidate);
    if (!pDX->m_bSaveAndValidate && GetDlgItem(6503))
        DDX_Check(pDX, 6503, m_bInitialStreamMode);
}

LRESULT ZuCSimulationPropertyPage::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_HELP)
        OnHelp();
    return COlePropertyPage::WindowProc(message, wParam, lParam);
}

ZuCSimulationPropertyPage::~ZuCSimulationPropertyPage() = default;

void ZuCSimulationPropertyPage::DoDataExchange(BOOL bSaveAndValidate) {
    if (bSaveAndValidate) {
        for (IDispatch* pObject : m_Objects) {
            DISPID id = 0;
            if (!FindMember(pObject, id))
                continue;
            VARIANT value;
            VariantInit(&value);
            value.vt = VT_BOOL;
            value.boolVal = m_bInitialStreamMode ? VARIANT_TRUE : VARIANT_FALSE;
            // A property put must name its single argument DISPID_PROPERTYPUT.
            DISPID named = DISPID_PROPERTYPUT;
            DISPPARAMS params = {&value, &named, 1, 1};
            pObject->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr,
                            nullptr);
        }
        return;
    }
    // If no object yields a readable value, m_bInitialStreamMode keeps what it held before.
    bool found = false;
    for (IDispatch* pObject : m_Objects) {
        DISPID id = 0;
        if (!FindMember(pObject, id))
            continue;
        VARIANT result;
        VariantInit(&result);
        DISPPARAMS none = {nullptr, nullptr, 0, 0};
        if (FAILED(pObject->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr,
                                   nullptr)))
            continue;
        // The property may arrive as another type; a VT_I4 of 1, for instance, converts to
        // VARIANT_TRUE and so to TRUE.
        VARIANT asBool;
        VariantInit(&asBool);
        const bool ok = SUCCEEDED(VariantChangeType(&asBool, &result, 0, VT_BOOL));
        VariantClear(&result);
        if (!ok)
            continue;
        const BOOL value = asBool.boolVal != VARIANT_FALSE;
        if (!found) {
            m_bInitialStreamMode = value;
            found = true;
            continue;
        }
        // Objects that disagree keep the first one's value.
        if (value != m_bInitialStreamMode)
            break;
    }
}

void ZuCSimulationPropertyPage::OnHelp() {
    if (ZuCAbstractComponentApp* app = ZuGetComponentApp())
        app->ShowHelp(_T(""), 6221, this);
}

ZuCSimulationPropertyPageFactory::ZuCSimulationPropertyPageFactory()
    : COleObjectFactory(CLSID_ZuCSimulationPropertyPage, RUNTIME_CLASS(ZuCSimulationPropertyPage),
                        FALSE, _T("Simulation.PropPage.1")) {}

BOOL ZuCSimulationPropertyPageFactory::UpdateRegistry(BOOL bRegister) {
    // Deleting the tree takes the InprocServer32 subkey along.
    if (!bRegister)
        return RegDeleteTreeA(HKEY_CLASSES_ROOT, ClassKey().c_str()) == ERROR_SUCCESS;
    CString name;
    if (!KorvantLoadString(name, 6240))
        name = _T("Simulation");
    char path[1024] = {};
    const DWORD length = GetModuleFileNameA(KorvantThisModule(), path, sizeof path);
    // A truncated path returns the full buffer size, 1024, so it is rejected rather than
    // registered.
    if (length == 0 || length >= sizeof path)
        return FALSE;
    return SetDefault(ClassKey(), std::string(CStringA(name).GetString())) &&
           SetDefault(ClassKey() + "\\InprocServer32", path);
}

ZuCSimulationPropertyPageFactory& ZuGetSimulationPropertyPageFactory() {
    // Built on the first call, so callers don't depend on initialisation order between source
    // files.
    static ZuCSimulationPropertyPageFactory factory;
    return factory;
}

namespace {
// The one instance; it joins the module's factories when the library loads,
// so that registration and the class-object export find it.
ZuCSimulationPropertyPageFactory& g_SimulationPageFactory = ZuGetSimulationPropertyPageFactory();
} // namespace
