/*
 * Edits two properties on a set of automation objects and registers the page that does so.
 * DoDataExchange moves values between controls and members, and ExchangeWithObjects moves them
 * between members and objects, which it reaches by name through IDispatch. Flags set while loading
 * decide at save time whether a value the objects disagreed on is written, so a save relies on the
 * load before it. Clicks and the slider's release arrive through OnCommand and WindowProc. The
 * factory at the end writes and deletes the class's registry entries.
 */
#include "ZuCOrbanePropPage.h"

#include "ZuCAbstractComponentApp.h"
#include "ZuCFolderDialog.h"
#include "ZuCOrbaneApp.h"

#include "com/bstr.h"
#include "com/guid.h"
#include "com/variant.h"
#include "win32/registry.h"

#include <sys/stat.h>

#include <string>

IMPLEMENT_DYNCREATE(ZuCOrbanePropPage, CDialog)

const TCHAR* const ZuCOrbanePropPage::kLibraryName = _T("Gostrel");
const TCHAR* const ZuCOrbanePropPage::kBrowseTitle =
    _T("Please select directory with name: 'Gostrel' !");

namespace {

// {FED9C7B9-DDAF-11D0-B1B8-0060977727FB}
const CLSID kPageClsid = {
    0xFED9C7B9, 0xDDAF, 0x11D0, {0xB1, 0xB8, 0x00, 0x60, 0x97, 0x77, 0x27, 0xFB}};

const char kGalleryKey[] = "Software\\ParallelGraphics\\ISA\\Components\\Gallery";

// Looks the property up by name for each object, since two classes may give the same property
// different ids. id holds a usable value only when this returns true.
bool FindMember(IDispatch* pObject, const wchar_t* pszName, DISPID& id) {
    if (!pObject)
        return false;
    BSTR name = SysAllocString(pszName);
    LPOLESTR names[] = {name};
    const bool found = SUCCEEDED(pObject->GetIDsOfNames(IID_NULL, names, 1, 2048, &id));
    SysFreeString(name);
    return found;
}

void PutProperty(IDispatch* pObject, DISPID id, VARIANT& value) {
    // A property put must name its single argument DISPID_PROPERTYPUT, or IDispatch does not take
    // it as the new value.
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params = {&value, &named, 1, 1};
    pObject->Invoke(id, IID_NULL, 2048, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr, nullptr);
}

// Reads a property as the given type; false when the object cannot answer.
bool GetProperty(IDispatch* pObject, DISPID id, VARTYPE vt, VARIANT& out) {
    VARIANT result;
    VariantInit(&result);
    DISPPARAMS none = {nullptr, nullptr, 0, 0};
    if (FAILED(pObject->Invoke(id, IID_NULL, 2048, DISPATCH_PROPERTYGET, &none, &result, nullptr,
                               nullptr)))
        return false;
    // From here the caller owns out and must clear it if it holds a string. When Invoke fails, out
    // is left uninitialised, so callers must not read or clear it after false.
    VariantInit(&out);
    const bool ok = SUCCEEDED(VariantChangeType(&out, &result, 0, vt));
    VariantClear(&result);
    return ok;
}

std::string ClassKey() {
    return "CLSID\\" + korvant::GuidToString(kPageClsid);
}

// Creates the key if needed and writes its default value, which a null value name selects. The
// size + 1 counts the terminating null that REG_SZ data includes.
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

ZuCOrbanePropPage::ZuCOrbanePropPage() : COlePropertyPage(6222, 6222) {
    SetHelpInfo(_T("Test"), _T("TestHelpFile"), 0);
}

ZuCOrbanePropPage::~ZuCOrbanePropPage() = default;

BOOL ZuCOrbanePropPage::OnInitDialog() {
    COlePropertyPage::OnInitDialog();
    // The range comes before the position because the control clamps a position to its range: the
    // -1 of an indeterminate sensitivity shows as 0.
    m_Slider.SetRange(0, 10, FALSE);
    m_Slider.SetTipSide(TBTS_TOP);
    m_Slider.SetPos(m_nSensitivity);
    // FALSE tells Windows not to set the focus to the dialog's first control.
    return FALSE;
}

void ZuCOrbanePropPage::DoDataExchange(CDataExchange* pDX) {
    if (::GetDlgItem(m_hWnd, 6523))
        DDX_Text(pDX, 6523, m_strLibPath);
    // An indeterminate sensitivity stays so until the slider is moved (the
    // control shows it clamped).
    if (pDX->m_bSaveAndValidate && (!m_bSensitivityMixed || m_bSliderMoved))
        DDX_Slider(TRUE, m_Slider, m_nSensitivity);
    // The place of this call serves both directions. A save needs the members already filled from
    // the controls above; a load fills the members here, and only then can the controls below show
    // them.
    ExchangeWithObjects(pDX->m_bSaveAndValidate);
    if (!pDX->m_bSaveAndValidate) {
        DDX_Slider(FALSE, m_Slider, m_nSensitivity);
        if (CWnd* edit = GetDlgItem(6523))
            edit->SetWindowText(m_strLibPath);
    }
}

void ZuCOrbanePropPage::ExchangeWithObjects(BOOL bSaveAndValidate) {
    if (bSaveAndValidate) {
        // A value the objects disagreed on and the user left alone is not
        // theirs to take: writing it would put -1 or an empty path into all.
        const bool writeSensitivity = !m_bSensitivityMixed || m_bSliderMoved;
        // Loading a mixed path leaves both strings empty, so an edit field still empty means the
        // user did not touch it. A path the objects agreed on is written back even when unchanged.
        const bool writePath = !(m_bPathMixed && m_strLibPath == m_strLoadedPath);
        for (IDispatch* pObject : m_Objects) {
            DISPID id = 0;
            if (writeSensitivity && FindMember(pObject, L"MouseSensitivity", id)) {
                VARIANT value;
                VariantInit(&value);
                value.vt = VT_I4;
                value.lVal = m_nSensitivity;
                PutProperty(pObject, id, value);
            }
            if (writePath && FindMember(pObject, L"LibraryPath3D", id)) {
                VARIANT value;
                VariantInit(&value);
                value.vt = VT_BSTR;
                // The string stays ours after the call, so VariantClear below frees it. The
                // integer above owns no memory and needs no such step.
                value.bstrVal =
                    SysAllocString(std::wstring(CStringW(m_strLibPath).GetString()).c_str());
                PutProperty(pObject, id, value);
                VariantClear(&value);
            }
        }
        return;
    }
    // Loading starts afresh, so an earlier slider move no longer counts as a change to save.
    m_bSensitivityMixed = m_bPathMixed = m_bSliderMoved = false;
    bool first = true;
    for (IDispatch* pObject : m_Objects) {
        DISPID id = 0;
        VARIANT value;
        // An object that lacks the property or cannot give it as an integer is passed over and
        // does not count as a disagreement. If no object answers, the member keeps its former
        // value.
        if (!FindMember(pObject, L"MouseSensitivity", id) ||
            !GetProperty(pObject, id, VT_I4, value))
            continue;
        if (first)
            m_nSensitivity = value.lVal;
        else if (value.lVal != m_nSensitivity) {
            // One difference settles it: values 3, 3, 7 end the loop at the third object with -1
            // and the mixed flag set.
            m_nSensitivity = -1;
            m_bSensitivityMixed = true;
            break;
        }
        first = false;
    }
    first = true;
    for (IDispatch* pObject : m_Objects) {
        DISPID id = 0;
        VARIANT value;
        if (!FindMember(pObject, L"LibraryPath3D", id) || !GetProperty(pObject, id, VT_BSTR, value))
            continue;
        const CString text(value.bstrVal ? CString(CStringW(value.bstrVal)) : CString());
        // The text was copied into a CString above, so the object's string can be freed before the
        // comparison.
        VariantClear(&value);
        if (first)
            m_strLibPath = text;
        else if (text != m_strLibPath) {
            m_strLibPath.Empty();
            m_bPathMixed = true;
            break;
        }
        first = false;
    }
    // Kept for the next save, which compares the edited path with it to see whether a mixed value
    // was touched.
    m_strLoadedPath = m_strLibPath;
}

void ZuCOrbanePropPage::RefreshControls() {
    if (IsWindow(m_hWnd)) {
        if (CWnd* edit = GetDlgItem(6523))
            edit->SetWindowText(m_strLibPath);
    }
    m_Slider.SetPos(m_nSensitivity);
}

void ZuCOrbanePropPage::OnReleasedCaptureSlider() {
    m_nSensitivity = m_Slider.GetPos();
    // Allows the next save to write the sensitivity even if the objects disagreed when it was
    // loaded.
    m_bSliderMoved = true;
    RefreshControls();
    SetModifiedFlag(TRUE);
}

void ZuCOrbanePropPage::OnBrowse() {
    ZuCFolderDialog dialog(this, kBrowseTitle);
    m_strLibPath = ZuCOrbaneApp::Get3DLibPath();
    CString name(kLibraryName);
    name.MakeLower();
    for (;;) {
        CString chosen = dialog.QueryFolder(m_strLibPath);
        if (chosen.IsEmpty())
            return;
        CString lower = chosen;
        lower.MakeLower();
        // Only the end of the path is compared, in lower case, so D:\Lib\GOSTREL is accepted.
        // D:\Lib has 6 characters against the 7 of the name and fails the length test. A refusal
        // shows error 33 and asks again from the same starting folder.
        if (lower.GetLength() >= name.GetLength() && lower.Right(name.GetLength()) == name) {
            m_strLibPath = chosen;
            RefreshControls();
            return;
        }
        ShowError(33, nullptr);
    }
}

CString ZuCOrbanePropPage::DefaultLibraryPath() {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kGalleryKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return CString();
    char buffer[1024] = {};
    // One byte less than the zeroed buffer, so the text ends in a null even if the stored data has
    // none. A longer value makes the query fail, and the result stays empty.
    DWORD type = 0, size = sizeof buffer - 1;
    CString value;
    if (RegQueryValueExA(key, "Path", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) ==
            ERROR_SUCCESS &&
        type == REG_SZ)
        value = CString(buffer);
    RegCloseKey(key);
    return value;
}

void ZuCOrbanePropPage::OnSetDefaultPath() {
    const CString path = DefaultLibraryPath();
    struct stat status {};
    // The registered path is taken only if it exists on disk. Otherwise the member and the
    // controls stay as they are, and error 32 names the path, which may be empty.
    if (!path.IsEmpty() && ::stat(CStringA(path).GetString(), &status) == 0) {
        m_strLibPath = path;
        RefreshControls();
        return;
    }
    ShowError(32, path);
}

void ZuCOrbanePropPage::ShowError(unsigned int uNumber, LPCTSTR lpszText) {
    ZuShowOrbaneError(uNumber, lpszText);
}

BOOL ZuCOrbanePropPage::OnHelp(LPCTSTR) {
    if (ZuCAbstractComponentApp* app = ZuGetComponentApp())
        app->ShowHelp(_T(""), 6222, m_pParentWnd);
    return TRUE;
}

BOOL ZuCOrbanePropPage::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (HIWORD(wParam) == BN_CLICKED) {
        switch (LOWORD(wParam)) {
        case 6524:
            OnBrowse();
            return TRUE;
        case 6525:
            OnSetDefaultPath();
            return TRUE;
        default:
            break;
        }
    }
    return COlePropertyPage::OnCommand(wParam, lParam);
}

LRESULT ZuCOrbanePropPage::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_SYSCOMMAND:
        // System commands end here and do not reach the base class.
        return 1;
    case WM_HELP:
        // Help is shown here, and the message still goes on to the base class below.
        OnHelp(nullptr);
        break;
    case WM_NOTIFY: {
        const NMHDR* header = reinterpret_cast<const NMHDR*>(lParam);
        // The slider reports the end of a drag through its parent, so the control id and the code
        // are both checked before the position is taken over.
        if (header && header->idFrom == 6502 &&
            static_cast<int>(header->code) == NM_RELEASEDCAPTURE) {
            OnReleasedCaptureSlider();
            return 0;
        }
        break;
    }
    default:
        break;
    }
    return COlePropertyPage::WindowProc(message, wParam, lParam);
}

ZuCOrbanePropPage::ZuCOrbanePropPageFactory::ZuCOrbanePropPageFactory()
    : COleObjectFactory(kPageClsid, RUNTIME_CLASS(ZuCOrbanePropPage), FALSE,
                        _T("Orbane.PropPage.1")) {}

BOOL ZuCOrbanePropPage::ZuCOrbanePropPageFactory::UpdateRegistry(BOOL bRegister) {
    if (!bRegister)
        return RegDeleteTreeA(HKEY_CLASSES_ROOT, ClassKey().c_str()) == ERROR_SUCCESS;
    CString name;
    // The fallback keeps the class registered under a readable name when the string resource
    // cannot be loaded.
    if (!KorvantLoadString(name, 6222))
        name = _T("Orbane");
    char path[1024] = {};
    const DWORD length = GetModuleFileNameA(KorvantThisModule(), path, sizeof path);
    // GetModuleFileNameA returns the buffer size when it had to cut the path, so 1024 means
    // truncated and 1023 is the longest length accepted. Registering a cut path would point COM at
    // a file that is not there.
    if (length == 0 || length >= sizeof path)
        return FALSE;
    // The library path is written only after the class key itself was written, and either failure
    // makes the result FALSE.
    return SetDefault(ClassKey(), std::string(CStringA(name).GetString())) &&
           SetDefault(ClassKey() + "\\InprocServer32", path);
}

namespace {
// The one instance; it joins the module's factories when the library loads.
ZuCOrbanePropPage::ZuCOrbanePropPageFactory& g_PageFactory = ZuCOrbanePropPage::Factory();
} // namespace

// A local static is built at the first call, so any caller gets a finished factory whatever the
// order of static initialisation. g_PageFactory above makes that first call while the library
// loads.
ZuCOrbanePropPage::ZuCOrbanePropPageFactory& ZuCOrbanePropPage::Factory() {
    static ZuCOrbanePropPageFactory factory;
    return factory;
}
