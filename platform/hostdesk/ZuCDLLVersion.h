// The kernel library's version records: ZuCDLLVersion reads the version
// record of one library file (win32/version.h); ZuCDLLVersionCollector
// gathers records for the host, which lists them as texts, one per module,
// in the order they were added: "<file name>: <file version> (<description>)",
// or "<file name>: no version information" for a file without a record.
#pragma once

#include "com/variant.h"
#include "win32/wintypes.h"

#include <string>
#include <vector>

class ZuCDLLVersion {
public:
    explicit ZuCDLLVersion(LPCSTR lpszPath);
    bool HasVersion() const { return m_bHasVersion; }
    const std::string& GetFileVersion() const { return m_strFileVersion; }
    const std::string& GetDescription() const { return m_strDescription; }
    std::string GetText() const;

private:
    std::string m_strFileName;
    std::string m_strFileVersion;
    std::string m_strDescription;
    bool m_bHasVersion = false;
};

class ZuCDLLVersionCollector {
public:
    ZuCDLLVersionCollector& operator+=(const ZuCDLLVersion& version);
    ZuCDLLVersionCollector& operator+=(LPCSTR lpszPath) { return *this += ZuCDLLVersion(lpszPath); }
    size_t GetCount() const { return m_Versions.size(); }
    // A new array of BSTR (VT_ARRAY | VT_BSTR) into *pResult, which the
    // caller clears; E_OUTOFMEMORY when it cannot be made.
    HRESULT GetVersionsAsArray(VARIANT* pResult) const;

private:
    std::vector<ZuCDLLVersion> m_Versions;
};
