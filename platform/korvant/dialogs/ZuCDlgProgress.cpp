/*
 * Drives a modeless window and mirrors what it shows into a ProgressRecord. ShowDialog makes one
 * record per showing and shares it between the dialog, its text control and the recorders alive at
 * that moment, so the record outlives the window. Later calls update the dialog's own members
 * first and then, if there is a record, the record. CloseDialog marks it closed and lets go of it.
 * One mutex, g_lock, guards both the recorder list and the contents of the records.
 */
#include "ZuCDlgProgress.h"

#include <algorithm>
#include <mutex>

namespace {

// The recorders that live now (tests); the windows report to each.
std::mutex g_lock;
// Plain pointers: a recorder enters itself when constructed and must leave the list before its
// memory goes.
std::vector<korvant::dialogs::ProgressRecorder*> g_recorders;

constexpr int kProgressText = 1000;
constexpr int kObjectLine = 1001;

std::string Utf8(LPCTSTR text) {
    return text ? std::string(CStringA(CString(text)).GetString()) : std::string();
}

} // namespace

namespace korvant::dialogs {

ProgressRecorder::ProgressRecorder() {
    std::lock_guard<std::mutex> hold(g_lock);
    g_recorders.push_back(this);
}

ProgressRecorder::~ProgressRecorder() {
    std::lock_guard<std::mutex> hold(g_lock);
    g_recorders.erase(std::remove(g_recorders.begin(), g_recorders.end(), this), g_recorders.end());
}

// Copies the records by value under the lock, so a caller's result stays as it was while open
// windows go on writing.
std::vector<ProgressRecord> ProgressRecorder::Windows() const {
    std::lock_guard<std::mutex> hold(g_lock);
    std::vector<ProgressRecord> out;
    out.reserve(m_records.size());
    for (const auto& record : m_records)
        out.push_back(*record);
    return out;
}

// Takes no lock itself: ShowDialog calls it with g_lock already held, and std::mutex cannot be
// locked twice by one thread.
void ProgressRecorder::Add(std::shared_ptr<ProgressRecord> record) {
    m_records.push_back(std::move(record));
}

} // namespace korvant::dialogs

void ZuCDialogTextCtrl::SetWindowText(LPCTSTR lpszText) {
    m_strText = lpszText ? lpszText : _T("");
    if (IsWindow(m_hWnd))
        CWnd::SetWindowText(m_strText);
    // Without a recorder at ShowDialog time there is no record, and the text is kept only in the
    // control.
    if (m_pRecord) {
        std::lock_guard<std::mutex> hold(g_lock);
        m_pRecord->objectLines.push_back(Utf8(lpszText));
    }
}

ZuCDlgProgress::ZuCDlgProgress(CWnd* pParent) : CWnd(NotCreated{}), m_pParent(pParent) {}

ZuCDlgProgress::~ZuCDlgProgress() {
    CloseDialog();
}

// CloseDialog comes first and outside the lock, because it takes g_lock itself when it ends the
// earlier record. A repeated call therefore leaves a closed record behind and starts a fresh one.
void ZuCDlgProgress::ShowDialog(LPCTSTR lpszText, int nRange) {
    CloseDialog();
    m_strCaption = lpszText ? lpszText : _T("");
    m_strProgressText.Empty();
    m_nRange = nRange;
    m_nPos = 0;
    CreateEx(0, _T("#32770"), m_strCaption, WS_POPUP | WS_VISIBLE | WS_CAPTION,
             RECT{200, 200, 500, 300}, nullptr, 0);
    // The progress text line and the text control below it.
    m_wndProgressLine.CreateEx(0, _T("STATIC"), _T(""), WS_CHILD | WS_VISIBLE,
                               RECT{10, 10, 290, 30}, this, kProgressText);
    m_wndText.CreateEx(0, _T("STATIC"), _T(""), WS_CHILD | WS_VISIBLE, RECT{10, 40, 290, 60}, this,
                       kObjectLine);
    // The control object is reused between showings, so the text of the last one must be dropped.
    m_wndText.m_strText.Empty();
    std::lock_guard<std::mutex> hold(g_lock);
    if (g_recorders.empty())
        return;
    auto record = std::make_shared<korvant::dialogs::ProgressRecord>();
    record->caption = Utf8(lpszText);
    record->initialRange = nRange;
    record->range = nRange;
    record->open = true;
    // The recorders share this one record, so a later change needs to be written only once. A
    // recorder started after this point does not see this window.
    for (korvant::dialogs::ProgressRecorder* recorder : g_recorders)
        recorder->Add(record);
    m_pRecord = record;
    m_wndText.m_pRecord = record;
}

void ZuCDlgProgress::SetProgressText(LPCTSTR lpszText) {
    m_strProgressText = lpszText ? lpszText : _T("");
    if (IsOpen())
        SetDlgItemText(kProgressText, m_strProgressText);
    if (!m_pRecord)
        return;
    std::lock_guard<std::mutex> hold(g_lock);
    m_pRecord->texts.push_back(Utf8(lpszText));
}

// Lowering the range pulls the position down with it: at position 7, a new range of 5 gives
// position 5. Raising it again does not bring the 7 back.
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
    // Counts calls, not movement: with range 3, four calls leave position 3 and steps 4.
    ++m_pRecord->steps;
}

void ZuCDlgProgress::CloseDialog() {
    if (!IsOpen())
        return;
    // The text control holds its own share of the record and must drop it too, or text set after
    // closing would still be recorded.
    m_wndText.m_pRecord.reset();
    m_wndText.DestroyWindow();
    m_wndProgressLine.DestroyWindow();
    DestroyWindow();
    if (m_pRecord) {
        std::lock_guard<std::mutex> hold(g_lock);
        m_pRecord->open = false;
    }
    m_pRecord.reset();
}
