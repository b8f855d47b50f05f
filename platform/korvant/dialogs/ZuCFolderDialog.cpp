/*
 * Answers folder queries from a first-in, first-out queue and logs each query. Both the queue and
 * the log are static, so the dialogs of the process share them and they last until ClearAnswers
 * empties both.
 */
#include "ZuCFolderDialog.h"

#include <deque>

namespace {
std::deque<std::string>& Answers() {
    static std::deque<std::string> answers;
    return answers;
}
} // namespace

ZuCFolderDialog::ZuCFolderDialog(CWnd* pParentWnd, LPCTSTR lpszTitle)
    : m_pParentWnd(pParentWnd), m_strTitle(lpszTitle ? lpszTitle : _T("")) {}

ZuCFolderDialog::~ZuCFolderDialog() = default;

CString ZuCFolderDialog::QueryFolder(const CString& strStartFolder) {
    // Logged before the queue is looked at, so a query that ends as cancelled appears too.
    Queries().push_back(std::string(CStringA(m_strTitle).GetString()) + "|" +
                        CStringA(strStartFolder).GetString());
    if (Answers().empty())
        return CString();
    // A copy, not a reference: pop_front destroys the front element.
    const std::string answer = Answers().front();
    Answers().pop_front();
    return CString(answer.c_str());
}

// A null folder is queued as an empty text, which QueryFolder's caller reads as a cancel.
void ZuCFolderDialog::QueueAnswer(LPCTSTR lpszFolder) {
    Answers().push_back(CStringA(lpszFolder ? lpszFolder : _T("")).GetString());
}

void ZuCFolderDialog::ClearAnswers() {
    Answers().clear();
    Queries().clear();
}

std::vector<std::string>& ZuCFolderDialog::Queries() {
    static std::vector<std::string> queries;
    return queries;
}
