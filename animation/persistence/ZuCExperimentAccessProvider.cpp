/*
 * Wraps the COM calls to the host's experiment in plain C++ types and reports their failures. An
 * operation creates an ExperimentCall, tests it, converts its CString arguments to BSTRs, makes
 * the call and frees the strings; the interface reference goes when the guard leaves scope. Host
 * error ids and settings-file result codes both end in m_Fablor, which InitErrorReporting sets up.
 * The relative and absolute path methods build on GetRootDirectory. A file-level holder keeps the
 * shared provider, and the supporter class supplies default answers that a derived class can
 * override.
 */
#include "ZuCExperimentAccessProvider.h"

#include "ZuCAbstractComponentApp.h"
#include "korvantini.h"

#include "com/bstr.h"
#include "mfc/resources.h"

#include <cstdlib>
#include <memory>

namespace {

constexpr const char* kComponentProgId = "Orbane.Component";

// The caller owns the returned BSTR and must pass it to SysFreeString once the COM call is over.
BSTR Bstr(const CString& text) {
    return korvant::BstrFromUtf8(CStringA(text).GetString());
}

CString FromBstr(BSTR text) {
    return CString(CStringA(korvant::Utf8FromBstr(text).c_str()));
}

// Holds the experiment interface for one call and releases it after.
class ExperimentCall {
public:
    ExperimentCall() : experiment_(ZuCExperimentAccessProvider::GetExperimentInterface()) {}
    ~ExperimentCall() {
        if (experiment_)
            experiment_->Release();
    }
    // A copied guard would release the same reference twice, so copying is ruled out.
    ExperimentCall(const ExperimentCall&) = delete;
    ExperimentCall& operator=(const ExperimentCall&) = delete;
    // There is no null check here, so a caller must test the guard as a bool before using the
    // arrow.
    IKorvantExperiment* operator->() const { return experiment_; }
    explicit operator bool() const { return experiment_ != nullptr; }
    IKorvantExperiment* get() const { return experiment_; }

private:
    IKorvantExperiment* experiment_;
};

// The process's one provider; deleted with the library that holds it.
struct SingletonHolder {
    bool owns = false;
    ZuCSingletonExperimentAccessProvider* instance = nullptr;
    // The old instance is deleted only if it is owned and differs from the new one. Assigning the
    // same pointer again therefore just changes the ownership flag and leaves the object alive.
    void Assign(ZuCSingletonExperimentAccessProvider* provider, bool own) {
        if (owns && instance != provider)
            delete instance;
        instance = provider;
        owns = own;
    }
    ~SingletonHolder() { Assign(nullptr, false); }
} holder;

} // namespace

// Walks the host's components from index 0 and stops at the first one that offers the experiment
// component interface. From there every outcome returns: a missing provider or a failed
// GetExperiment gives null and does not resume the search. The caller must release a non-null
// result, which ExperimentCall does in its destructor.
IKorvantExperiment* ZuCExperimentAccessProvider::GetExperimentInterface() {
    ZuCAbstractComponentApp* app = ZuGetComponentApp();
    if (app == nullptr || app->GetRemoteInterface().m_lpDispatch == nullptr)
        return nullptr;
    ZuIComponents components;
    components.AttachDispatch(app->GetRemoteInterface().GetComponents());
    if (components.m_lpDispatch == nullptr)
        return nullptr;
    const long count = components.GetCount();
    for (long index = 0; index < count; ++index) {
        ZuIComponent component;
        component.AttachDispatch(components.ItemByIndex(index));
        if (component.m_lpDispatch == nullptr)
            continue;
        IDispatch* componentInterface =
            component.GetComponentInterface(IID_KorvantExperimentComponentInterface);
        if (componentInterface == nullptr)
            continue;
        // The first component that has the interface is the one asked.
        IKorvantExperimentProvider* provider = nullptr;
        // Success is judged by the pointer, which COM sets to null when the interface is not
        // supported. The provider carries its own reference, so componentInterface can be released
        // straight after the query.
        componentInterface->QueryInterface(IID_IKorvantExperimentProvider,
                                           reinterpret_cast<void**>(&provider));
        componentInterface->Release();
        if (provider == nullptr)
            return nullptr;
        IKorvantExperiment* experiment = nullptr;
        // After a failed call the out pointer is not relied on; it is reset so that the caller
        // sees null.
        if (FAILED(provider->GetExperiment(&experiment)))
            experiment = nullptr;
        provider->Release();
        return experiment;
    }
    return nullptr;
}

CString ZuCExperimentAccessProvider::GetRootDirectory() {
    // The environment variable stands in only when there is no experiment at all. If an experiment
    // exists but its call fails, the result is empty and KORVANT_ROOT is not consulted.
    ExperimentCall experiment;
    if (!experiment) {
        const char* root = std::getenv("KORVANT_ROOT");
        return root ? CString(CStringA(root)) : CString();
    }
    BSTR root = nullptr;
    if (FAILED(experiment->GetRootDirectory(&root)))
        return CString();
    // The text is copied into a CString before the BSTR is freed, because the caller of the COM
    // method owns that string.
    CString text = FromBstr(root);
    SysFreeString(root);
    return text;
}

bool ZuCExperimentAccessProvider::IsFileInExperiment(const CString& strPath) {
    ExperimentCall experiment;
    if (!experiment)
        return false;
    BSTR path = Bstr(strPath);
    LONG result = 0;
    const HRESULT hr = experiment->IsFileInExperiment(path, &result);
    SysFreeString(path);
    // False covers both a failed call and a host answer of 0; the caller cannot tell them apart.
    return SUCCEEDED(hr) && result != 0;
}

// Only the low 16 bits hold the error number. For example, 0x00050007 displays error 7 and returns
// true, while 0x00050000 counts as no error and returns false.
bool ZuCExperimentAccessProvider::ShowHostError(LONG lErrorId) {
    if ((lErrorId & 0xFFFF) == 0)
        return false;
    m_Fablor.TvDisplayLastError(static_cast<UINT>(lErrorId & 0xFFFF), 1);
    return true;
}

bool ZuCExperimentAccessProvider::AddFileToExperiment(const CString& strPath,
                                                      const CString& strSecondPath, DWORD dwFlags) {
    ExperimentCall experiment;
    if (!experiment)
        return false;
    BSTR path = Bstr(strPath);
    BSTR progId = korvant::BstrFromUtf8(kComponentProgId);
    BSTR second = Bstr(strSecondPath);
    LONG errorId = 0;
    const HRESULT hr =
        experiment->AddFile(path, progId, second, static_cast<LONG>(dwFlags), &errorId);
    SysFreeString(path);
    SysFreeString(progId);
    SysFreeString(second);
    // A failed HRESULT returns false without showing anything, since errorId is only meaningful
    // after a successful call. With success and errorId 0 the result is true; with errorId 7 the
    // error is shown and the result is false.
    if (FAILED(hr))
        return false;
    return !ShowHostError(errorId);
}

CString ZuCExperimentAccessProvider::GetRelativePath(const CString& strPath) {
    // The root is fetched anew on each call, so a change of experiment takes effect at once, at
    // the price of another component lookup.
    return ZuCFileHelper::GetRelativePath(GetRootDirectory(), strPath);
}

CString ZuCExperimentAccessProvider::GetAbsolutePath(const CString& strPath) {
    return ZuCFileHelper::GetAbsolutePath(GetRootDirectory(), strPath);
}

bool ZuCExperimentAccessProvider::QueryExperimentFile(const CString& strPath) {
    ExperimentCall experiment;
    if (!experiment)
        return false;
    BSTR path = Bstr(strPath);
    LONG result = 0;
    const HRESULT hr = experiment->QueryFile(path, &result);
    SysFreeString(path);
    return SUCCEEDED(hr) && result != 0;
}

void ZuCExperimentAccessProvider::ExperimentPathOperation(const CString& strPath) {
    ExperimentCall experiment;
    if (!experiment)
        return;
    BSTR path = Bstr(strPath);
    LONG errorId = 0;
    // The id is looked at only if the call itself succeeded; a failed HRESULT passes silently.
    if (SUCCEEDED(experiment->OnePath(path, &errorId)))
        ShowHostError(errorId);
    SysFreeString(path);
}

void ZuCExperimentAccessProvider::ExperimentPathsOperation(const CString& strPath,
                                                           const CString& strSecondPath) {
    ExperimentCall experiment;
    if (!experiment)
        return;
    BSTR path = Bstr(strPath);
    BSTR second = Bstr(strSecondPath);
    LONG errorId = 0;
    if (SUCCEEDED(experiment->TwoPaths(path, second, &errorId)))
        ShowHostError(errorId);
    SysFreeString(path);
    SysFreeString(second);
}

void ZuCExperimentAccessProvider::ExperimentExtensionOperation(const CString& strPath) {
    ExperimentCall experiment;
    if (!experiment)
        return;
    // The extension is a second interface on the experiment object, with a reference of its own.
    // It is released here in addition to the one the guard holds, and the early return needs no
    // release because no pointer was obtained.
    IKorvantExperimentExtension* extension = nullptr;
    if (FAILED(experiment->QueryInterface(IID_IKorvantExperimentExtension,
                                          reinterpret_cast<void**>(&extension))) ||
        extension == nullptr)
        return;
    BSTR path = Bstr(strPath);
    extension->ExtensionPath(path);
    SysFreeString(path);
    extension->Release();
}

// Result codes without a case, such as korvant::ini::kSectionNotFound, share 1014. So would 0,
// which is why ReportIniResult filters success out before it asks for a number.
UINT ZuCExperimentAccessProvider::IniErrorNumber(long lResult) {
    switch (lResult) {
    case korvant::ini::kAlreadyOpen:
        return 1001;
    case korvant::ini::kCannotOpen:
        return 1002;
    case korvant::ini::kOutOfMemory:
        return 1003;
    case korvant::ini::kEndOfFile:
        return 1004;
    case korvant::ini::kReadError:
        return 1005;
    case korvant::ini::kLineTooLong:
        return 1006;
    case korvant::ini::kEmptySectionName:
        return 1007;
    case korvant::ini::kMissingBracket:
        return 1008;
    case korvant::ini::kKeyNotFound:
        return 1010;
    default:
        return 1014;
    }
}

DWORD ZuCExperimentAccessProvider::ReportIniResult(long lResult, DWORD dwPreviousId) {
    // Returning the previous id lets a caller thread one id through several settings-file steps
    // without a success wiping out an earlier error.
    if (lResult == 0)
        return dwPreviousId;
    // The previous error is passed on by its low word only: a previous id of 0x00020007 goes in as
    // 7.
    return m_Fablor.TvSetError(ZuERR_CLASS_INFORMATION, ZuERR_DIALOG_LOG, 0,
                               IniErrorNumber(lResult), dwPreviousId & 0xFFFF, nullptr, nullptr);
}

void ZuCExperimentAccessProvider::ReportNumberOutOfRange(const CString& strFile,
                                                         const CString& strSection,
                                                         const CString& strKey,
                                                         const CString& strValue,
                                                         const CString& strRange) {
    CString strMessage;
    // Format takes variable arguments, so each CString is cast to a plain string pointer. The key
    // Width with value 70000 and range 0-65535 gives "Width=70000 is out of range (0-65535)".
    strMessage.Format(_T("Settings file '%s', section [%s]: %s=%s is out of range (%s); the value ")
                      _T("is not used."),
                      static_cast<LPCTSTR>(strFile), static_cast<LPCTSTR>(strSection),
                      static_cast<LPCTSTR>(strKey), static_cast<LPCTSTR>(strValue),
                      static_cast<LPCTSTR>(strRange));
    // Text 19 of the error texts is the message itself.
    const DWORD dwId =
        m_Fablor.TvSetError(ZuERR_CLASS_WARNING, ZuERR_DIALOG_LOG, 0, 19, 0, strMessage, nullptr);
    // An id of 0 means there is nothing to display; the output window still gets the message
    // below, provided a host is connected.
    if (dwId)
        m_Fablor.TvDisplayLastError(static_cast<UINT>(dwId & 0xFFFF), 1);
    ZuCAbstractComponentApp* app = ZuGetComponentApp();
    if (app && app->GetRemoteInterface().m_lpDispatch)
        app->GetRemoteInterface().PrintToOutputWindow(strMessage);
}

void ZuCExperimentAccessProvider::InitErrorReporting(int nMainModule, long lSubModule,
                                                     IDispatch* pHost) {
    CString strName;
    if (!KorvantLoadString(strName, 6203))
        strName = _T("Experiment");
    // Once Create succeeds, the work is done. The rest is the fallback for a failed Create, which
    // writes to the host's output window because the error module cannot be used to report its own
    // failure.
    if (m_Fablor.Create(static_cast<ZuERR_MainModEnum>(nMainModule), lSubModule, 1, pHost, strName))
        return;
    CString strFormat;
    if (!KorvantLoadString(strFormat, 6202))
        strFormat = _T("%s:\tSEVERE ERROR\tUnable to initialize error module !");
    CString strMessage;
    // The name is the only argument, so the text loaded for 6202 must contain exactly one %s and
    // no other placeholder that takes an argument.
    strMessage.Format(strFormat, static_cast<LPCTSTR>(strName));
    ZuCAbstractComponentApp* app = ZuGetComponentApp();
    if (app && app->GetRemoteInterface().m_lpDispatch)
        app->GetRemoteInterface().PrintToOutputWindow(strMessage);
}

ZuCSingletonExperimentAccessProvider* ZuCSingletonExperimentAccessProvider::GetInstance() {
    // The first call creates the provider and hands ownership to the holder, so callers must not
    // delete the pointer they get.
    if (holder.instance == nullptr)
        holder.Assign(new ZuCSingletonExperimentAccessProvider, true);
    return holder.instance;
}

long ZuCExperimentSupporter::IsModified() {
    return 0;
}
long ZuCExperimentSupporter::GetSecondStateFlag() {
    return 0;
}
long ZuCExperimentSupporter::CanHandleFile(const CString&, const CString&) {
    return 0;
}
long ZuCExperimentSupporter::InsertFile(const CString&, const CString&, long) {
    return 0;
}
// The default is 1 here, unlike the 0 of the neighbouring file operations, so these bodies are not
// interchangeable.
long ZuCExperimentSupporter::DeleteFile(const CString&) {
    return 1;
}
long ZuCExperimentSupporter::OpenFile(const CString&, const CString&) {
    return 0;
}
long ZuCExperimentSupporter::CloseFile(const CString&, const CString&) {
    return 0;
}
void ZuCExperimentSupporter::OnFileNotification(const CString&) {}
long ZuCExperimentSupporter::ExtendContextMenu(HMENU, long, const CString&) {
    return 0;
}
void ZuCExperimentSupporter::GetSceneFiles(const CString&, CStringArrayT<TCHAR>&) {}
void ZuCExperimentSupporter::SaveFile(const CString&) {}
void ZuCExperimentSupporter::OnHostValue12(LONG_PTR) {}
void ZuCExperimentSupporter::OnHostValue13(LONG_PTR) {}
long ZuCExperimentSupporter::QueryFileFirst(const CString&) {
    return 0;
}
long ZuCExperimentSupporter::QueryFileSecond(const CString&) {
    return 2;
}

// Both queries are virtual, so overrides feed into the word. Each nonzero answer is reduced to its
// one bit: -1 and 0 give 1, and two nonzero answers give 3. With the defaults the word is 0.
long ZuCExperimentSupporter::GetStateWord() {
    return (IsModified() ? 1 : 0) | (GetSecondStateFlag() ? 2 : 0);
}
