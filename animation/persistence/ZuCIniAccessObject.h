// The one reader and writer of the component's ini-style settings files.
//
// Loads a whole file into an ordered list of sections of raw entry lines
// (the syntax is korvantini.h's, failing the whole read on a malformed line),
// lets the caller look up, add, replace and remove key=value entries, and
// writes the list back on request. Results are the 32-bit codes 0x80044031 to
// 0x8004403C and 0x80045402 (see korvantini.h); 0 is success.
//
// The object is locked from a successful Open to its Close, so one
// Open-Close bracket at a time may use it. Writing goes through a temporary
// file renamed over the original, so a failed write leaves the old file.
#pragma once

#include "korvantini.h"

#include "mfc/afx.h"

#include <mutex>

struct ZuTIniLine {
    CString strText; // without line end
    ZuTIniLine* pPrev = nullptr;
    ZuTIniLine* pNext = nullptr;
};

struct ZuTIniSection {
    CString strName;
    ZuTIniLine* pFirstLine = nullptr;
    ZuTIniSection* pPrev = nullptr;
    ZuTIniSection* pNext = nullptr;
};

class ZuCIniAccessObject : public CObject {
public:
    ZuCIniAccessObject();
    // Closes an open object without writing it back.
    ~ZuCIniAccessObject() override;

    long Open(const CString& strPath);
    long Close(BYTE bWrite);
    long Write();
    long OpenKorvantIni();

    long FindSection(const CString& strName, ZuTIniSection*& pSection);
    long AddSection(ZuTIniSection* pAfter, const CString& strName);
    long FindOrAddSection(ZuTIniSection*& pSection, const CString& strName);
    long GetFirstSection(ZuTIniSection*& pSection);
    long GetLastSection(ZuTIniSection*& pSection);
    long RemoveAllSections();

    long GetValue(const CString& strSection, const CString& strKey, int nOccurrence,
                  CString& strValue);
    long GetSectionValue(ZuTIniSection* pSection, const CString& strKey, int nOccurrence,
                         CString& strValue);
    long SetValue(const CString& strSection, const CString& strKey, const CString& strValue,
                  BYTE bReplace);
    long RemoveValue(const CString& strSection, const CString& strKey, const CString& strValue);

    BOOL IsOpen() const { return m_nOpen != 0; }
    const CString& GetPath() const { return m_strPath; }
    // The line at which the last Open stopped, and why, for error messages.
    const korvant::ini::ReadProblem& GetLastReadProblem() const { return m_Problem; }

private:
    ZuTIniLine* FindLine(ZuTIniSection* pSection, const CString& strKey, int nOccurrence) const;
    static void FreeSection(ZuTIniSection* pSection);
    void AppendLine(ZuTIniSection* pSection, ZuTIniLine* pLine);

    std::recursive_mutex m_Lock;
    CString m_strPath;
    ZuTIniSection* m_pFirstSection = nullptr;
    ZuTIniSection* m_pLastSection = nullptr;
    int m_nOpen = 0;
    int m_nLineCounter = 0;
    korvant::ini::ReadProblem m_Problem;
};
