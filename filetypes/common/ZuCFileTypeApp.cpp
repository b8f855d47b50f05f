/*
 * Counts the users of one shared error module and forwards error reports to it. Calls to
 * AddFablorUser and ReleaseFablorUser must be paired, because the module lives from the first to
 * the last.
 */
#include "ZuCFileTypeApp.h"

#include "Fablor.h"
#include "win32/textconv.h"

ZuCFileTypeApp::ZuCFileTypeApp(const ZuTFileTypePluginInfo& info) : m_Info(info) {}

ZuCFileTypeApp::~ZuCFileTypeApp() {
    delete m_pFablor;
}

void ZuCFileTypeApp::AddFablorUser() {
    if (m_pFablor == nullptr) {
        auto* fablor = new ZuCTvFablor;
        if (fablor->Create(static_cast<ZuERR_MainModEnum>(ZuFILETYPES_MAINMODULE),
                           m_Info.errorSubModule, 1, nullptr, m_Info.errorModuleName))
            m_pFablor = fablor;
        else
            delete fablor;
    }
    // Counted even when creation failed, so the matching release stays balanced; the next user
    // tries the creation again.
    ++m_nUseCount;
}

void ZuCFileTypeApp::ReleaseFablorUser() {
    if (--m_nUseCount > 0)
        return;
    // Brings the count back to 0 after a surplus release.
    m_nUseCount = 0;
    delete m_pFablor;
    m_pFablor = nullptr;
}

int ZuCFileTypeApp::ReportError(int number, const std::wstring& text1, const std::wstring& text2) {
    if (m_pFablor == nullptr)
        return 1;
    // Named strings keep the character pointers valid throughout the call below.
    const std::string first = korvant::ToUtf8(text1);
    const std::string second = korvant::ToUtf8(text2);
    const DWORD result = m_pFablor->TvSetError(ZuERR_CLASS_ERROR, ZuERR_DIALOG_MESSAGEBOX, 1,
                                               static_cast<UINT>(number), 0, first.c_str(),
                                               second.empty() ? nullptr : second.c_str());
    // The callers take any nonzero result as failure; the module gives 0 only
    // when it was not created, which must still read as a failure.
    return result != 0 ? static_cast<int>(result) : 1;
}
