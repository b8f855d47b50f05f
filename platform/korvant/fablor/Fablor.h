// The host's error module.
//
// Stands in for the maker's closed error module that the component, its
// router and the data-model library report to: an instance is created for a
// main module and a sub-module, errors are set in it as numbered records and
// shown by their id. The text of a number comes from the component's
// error-text library, found through the registry value "ErrStringDll<main>"
// under HKEY_LOCAL_MACHINE "SOFTWARE\Korvant\Drayne\Fablor\" (the library
// exports its table, see FablorTextTable.h); "%1" and "%2" in the text take
// the two argument texts. A displayed error always goes to the error log;
// dialog kind ZuERR_DIALOG_MESSAGEBOX also shows it as a message box through
// the Win32 stand-in's message sink, so tests see what a user would see.
// The log is kept in the process (korvant::fablor::LogEntries) and, when the
// environment variable KORVANT_FABLOR_LOG names a file, appended to it.
// Left out: the module's own dialogs (help, details, error history) and the
// host's output window.
#pragma once

#include "mfc/afx.h"

#include <string>
#include <vector>

struct IDispatch;

// Main-module numbers of the components that report here.
enum ZuERR_MainModEnum {
    ZuERR_MAINMOD_NONE = 0,
    ZuERR_MAINMOD_ORBANE = 31,
};

enum ZuERR_ClassEnum {
    ZuERR_CLASS_NONE = 0,
    ZuERR_CLASS_INFORMATION = 1,
    ZuERR_CLASS_WARNING = 2,
    ZuERR_CLASS_ERROR = 3,
};

// How a displayed error reaches the user.
enum ZuERR_DialogEnum {
    ZuERR_DIALOG_LOG = 0,        // the error log only (the host's output)
    ZuERR_DIALOG_MESSAGEBOX = 1, // the log and a message box
};

// An error as a data point or channel leaves it for the host; see
// ZuTErrorDefEx.h of the data model for the packed word's bits.
struct ZuTErrorDefEx {
    DWORD dwErrorDef = 0;
    DWORD dwErrorNumber = 0;
    CString strText1;
    CString strText2;
};

class ZuCFablor : public CObject {
public:
    ZuCFablor();
    ~ZuCFablor() override;

    // Nonzero on success; afterwards errors can be set. Creating again
    // replaces the previous registration of the object.
    BOOL Create(ZuERR_MainModEnum eMainModule, long lSubModule, long lFlags, IDispatch* pHost,
                LPCTSTR lpszName);
    void Destroy();
    BOOL IsCreated() const;
    // Writes the text to the error log; FALSE for a null text.
    BOOL WriteLogEntry(LPCTSTR lpszText);

protected:
    int m_nMainModule;
    long m_lSubModule;
    std::string m_Name; // UTF-8
    BOOL m_bCreated;
};

class ZuCTvFablor : public ZuCFablor {
public:
    ZuCTvFablor();
    ~ZuCTvFablor() override;

    // Keeps the error and returns its id: the low 16 bits name it for
    // TvDisplayLastError, the high 16 bits hold the main module. 0 when the
    // object was not created. uRelated is the low 16 bits of an earlier id
    // that this error follows from, or 0.
    DWORD TvSetError(ZuERR_ClassEnum eClass, ZuERR_DialogEnum eDialog, UINT uFirst, UINT uNumber,
                     UINT uRelated, LPCTSTR lpszText1, LPCTSTR lpszText2);
    // Shows the error with these low 16 bits of its id; FALSE when there is
    // no such error or the object was not created. nShow 0 only logs it.
    BOOL TvDisplayLastError(UINT uId, int nShow);
};

namespace korvant::fablor {

// One error as it is kept after TvSetError.
struct ErrorEntry {
    UINT id = 0; // low 16 bits
    int mainModule = 0;
    long subModule = 0;
    ZuERR_ClassEnum errorClass = ZuERR_CLASS_NONE;
    ZuERR_DialogEnum dialog = ZuERR_DIALOG_LOG;
    UINT first = 0;
    UINT number = 0;
    UINT related = 0;
    std::string text1; // UTF-8
    std::string text2;
};

// The error kept under the low 16 bits of an id; false when there is none.
bool FindError(UINT id, ErrorEntry& entry);
// The message of an error as the user sees it: its text from the error-text
// library with the argument texts in place.
std::string FormatMessageOf(const ErrorEntry& entry);
// The registry value, under the error module's key, that names the
// error-text library of a main module ("ErrStringDll31").
std::string TextLibraryValueName(int mainModule);
// The numbered text of a main module's error-text library; false (with the
// reason in *why) when the library is not registered, cannot be loaded, or
// has no text of that number.
bool LoadErrorText(int mainModule, UINT number, std::string& text, std::string* why = nullptr);

std::vector<std::string> LogEntries();
void ClearLog();

} // namespace korvant::fablor
