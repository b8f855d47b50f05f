// The progress window of the maker's dialog library (KorvantDialogs).
//
// Stands in for the modeless progress dialog the component and its data
// points show while they load scenes, stream motion data or store frames: a
// window of the dialog layer with a caption, a progress text line, a text
// control below it, a range and a position. Headless, it draws nothing. What
// the windows showed over their lives is kept only while a
// korvant::dialogs::ProgressRecorder lives (tests), so that tests see what a
// user would have seen, also of windows that were local objects of the code
// that showed them; without one nothing is kept.
// Left out: the dialog template, the progress bar's look, cancelling.
#pragma once

#include "mfc/winapp.h"

#include <memory>
#include <string>
#include <vector>

namespace korvant::dialogs {

// What one progress window showed over its life.
struct ProgressRecord {
    std::string caption;                  // UTF-8, from ShowDialog
    std::vector<std::string> texts;       // every progress text, in order
    std::vector<std::string> objectLines; // every text of the text control, in order
    int initialRange = 0;                 // the range ShowDialog gave
    int range = 0;                        // the last range
    int position = 0;                     // steps taken
    int steps = 0;                        // IncrementPos calls
    bool open = false;                    // shown and not yet closed
};

// Records every progress window shown while it lives.
class ProgressRecorder {
public:
    ProgressRecorder();
    ~ProgressRecorder();
    ProgressRecorder(const ProgressRecorder&) = delete;
    ProgressRecorder& operator=(const ProgressRecorder&) = delete;
    // The windows shown since the recorder started, oldest first.
    std::vector<ProgressRecord> Windows() const;
    void Add(std::shared_ptr<ProgressRecord> record);

private:
    std::vector<std::shared_ptr<ProgressRecord>> m_records;
};

} // namespace korvant::dialogs

// A text control of the dialog: keeps its text.
class ZuCDialogTextCtrl : public CWnd {
public:
    ZuCDialogTextCtrl() : CWnd(NotCreated{}) {}
    void SetWindowText(LPCTSTR lpszText);
    CString GetWindowText() const { return m_strText; }

private:
    friend class ZuCDlgProgress;
    CString m_strText;
    std::shared_ptr<korvant::dialogs::ProgressRecord> m_pRecord;
};

class ZuCDlgProgress : public CWnd {
public:
    explicit ZuCDlgProgress(CWnd* pParent = nullptr);
    ~ZuCDlgProgress() override;
    ZuCDlgProgress(const ZuCDlgProgress&) = delete;
    ZuCDlgProgress& operator=(const ZuCDlgProgress&) = delete;

    // Creates and shows the modeless window; a second call starts it anew.
    void ShowDialog(LPCTSTR lpszText, int nRange);
    void SetProgressText(LPCTSTR lpszText);
    void SetRange(int nRange);
    void IncrementPos();
    // Harmless when the window is not open.
    void CloseDialog();

    BOOL IsOpen() const { return IsWindow(m_hWnd); }
    CString GetCaptionText() const { return m_strCaption; }
    CString GetProgressText() const { return m_strProgressText; }
    int GetRange() const { return m_nRange; }
    int GetPos() const { return m_nPos; }

protected:
    // The control that shows the line below the progress text.
    ZuCDialogTextCtrl m_wndText;

private:
    CWnd* m_pParent;
    ZuCDialogTextCtrl m_wndProgressLine;
    CString m_strCaption;
    CString m_strProgressText;
    int m_nRange = 0;
    int m_nPos = 0;
    std::shared_ptr<korvant::dialogs::ProgressRecord> m_pRecord;
};
