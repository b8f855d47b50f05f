#include "ZuCDlgProgress.h"

#include <mutex>

namespace {

std::mutex g_lock;
std::vector<std::shared_ptr<korvant::dialogs::ProgressRecord>> g_records;

std::string Utf8(LPCTSTR text) {
    return text ? std::string(CStringA(CString(text)).GetString()) : std::string();
}

} // namespace

namespace korvant::dialogs {

std::vector<ProgressRecord> ProgressWindows() {
    std::lock_guard<std::mutex> hold(g_lock);
    std::vector<ProgressRecord> out;
    out.reserve(g_records.size());
    for (const auto& record : g_records)
        out.push_back(*record);
    return out;
}

void ClearProgressWindows() {
    std::lock_guard<std::mutex> hold(g_lock);
    g_records.clear();
}

} // namespace korvant::dialogs

void ZuCDialogTextCtrl::SetWindowText(LPCTSTR lpszText) {
    m_strText = lpszText ? lpszText : _T("");
    if (m_pRecord) {
        std::lock_guard<std::mutex> hold(g_lock);
        m_pRecord->objectLines.push_back(Utf8(lpszText));
    }
}

ZuCDlgProgress::ZuCDlgProgress(CWnd* pParent) : m_pParent(pParent) {
    m_hWnd = nullptr;
}

ZuCDlgProgress::~ZuCDlgProgress() {
    CloseDialog();
}

void ZuCDlgProgress::ShowDialog(LPCTSTR lpszText, int nRange) {
    CloseDialog();
    m_strCaption = lpszText ? lpszText : _T("");
    m_strProgressText.Empty();
    m_nRange = nRange;
    m_nPos = 0;
    m_hWnd = reinterpret_cast<HWND>(this);
    m_wndText.m_hWnd = reinterpret_cast<HWND>(&m_wndText);
    m_wndText.m_strText.Empty();
    auto record = std::make_shared<korvant::dialogs::ProgressRecord>();
    record->caption = Utf8(lpszText);
    record->initialRange = nRange;
    record->range = nRange;
    record->open = true;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        g_records.push_back(record);
    }
    m_pRecord = record;
    m_wndText.m_pRecord = record;
}

void ZuCDlgProgress::SetProgressText(LPCTSTR lpszText) {
    m_strProgressText = lpszText ? lpszText : _T("");
    if (!m_pRecord)
        return;
    std::lock_guard<std::mutex> hold(g_lock);
    m_pRecord->texts.push_back(Utf8(lpszText));
}

void ZuCDlgProgress::SetRange(int nRange) {
    m_nRange = nRange;
    if (m_nPos > nRange)
        m_nPos = nRange;
    if (!m_pRecord)
        return;
    std::lock_guard<std::mutex> hold(g_lock);
    m_pRecord->range = nRange;
    m_pRecord->position = m_nPos;
}

void ZuCDlgProgress::IncrementPos() {
    // The bar stops at its end, as a progress control does.
    if (m_nPos < m_nRange)
        ++m_nPos;
    if (!m_pRecord)
        return;
    std::lock_guard<std::mutex> hold(g_lock);
    m_pRecord->position = m_nPos;
    ++m_pRecord->steps;
}

void ZuCDlgProgress::CloseDialog() {
    if (m_hWnd == nullptr)
        return;
    m_hWnd = nullptr;
    m_wndText.m_hWnd = nullptr;
    m_wndText.m_pRecord.reset();
    if (m_pRecord) {
        std::lock_guard<std::mutex> hold(g_lock);
        m_pRecord->open = false;
    }
    m_pRecord.reset();
}
