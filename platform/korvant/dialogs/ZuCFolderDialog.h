// The dialog library's folder dialog, headless: QueryFolder answers the next
// folder a test or tool queued (an empty text, as when the user cancels,
// once the queue is empty) and records the start folder it was given.
#pragma once

#include "mfc/wnd.h"

#include <string>
#include <vector>

class ZuCFolderDialog {
public:
    ZuCFolderDialog(CWnd* pParentWnd, LPCTSTR lpszTitle);
    virtual ~ZuCFolderDialog();

    // The chosen folder, or empty when cancelled.
    virtual CString QueryFolder(const CString& strStartFolder);

    CWnd* GetParent() const { return m_pParentWnd; }
    const CString& GetTitle() const { return m_strTitle; }

    // What the next QueryFolder calls answer, in order.
    static void QueueAnswer(LPCTSTR lpszFolder);
    static void ClearAnswers();
    // Title and start folder of every query, oldest first, as "title|start".
    static std::vector<std::string>& Queries();

private:
    CWnd* m_pParentWnd;
    CString m_strTitle;
};
