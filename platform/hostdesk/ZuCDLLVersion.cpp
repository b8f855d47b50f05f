/*
 * Reads a library's version record once, while the object is constructed, and formats it as text
 * later without going back to the file. A file without a readable record still yields an object
 * that knows its file name, so the collector keeps one entry per added module. The collector
 * stores copies and builds a new string array from them on each request.
 */
#include "ZuCDLLVersion.h"

#include "com/bstr.h"
#include "com/safearray.h"
#include "win32/version.h"

#include <vector>

namespace {

std::string FileNameOf(const std::string& path) {
    const size_t at = path.find_last_of("/\\");
    return at == std::string::npos ? path : path.substr(at + 1);
}

// Searches only the one string table named in the path; a record whose texts lie under another
// language or code page gives an empty text.
std::string QueryText(const std::vector<char>& block, const char* name) {
    LPVOID value = nullptr;
    UINT length = 0;
    const std::string sub = std::string("\\StringFileInfo\\040904B0\\") + name;
    if (!VerQueryValueA(block.data(), sub.c_str(), &value, &length) || !value)
        return std::string();
    // The value points into the block, so it is copied out here, before the caller's block goes
    // away.
    return static_cast<const char*>(value);
}

} // namespace

ZuCDLLVersion::ZuCDLLVersion(LPCSTR lpszPath) {
    const std::string path = lpszPath ? lpszPath : "";
    m_strFileName = FileNameOf(path);
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &handle);
    if (size == 0)
        return;
    std::vector<char> block(size);
    if (!GetFileVersionInfoA(path.c_str(), handle, size, block.data()))
        return;
    LPVOID fixed = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(block.data(), "\\", &fixed, &length) || length < sizeof(VS_FIXEDFILEINFO))
        return;
    const auto* info = static_cast<const VS_FIXEDFILEINFO*>(fixed);
    m_strFileVersion = std::to_string(info->dwFileVersionMS >> 16) + "." +
                       std::to_string(info->dwFileVersionMS & 0xFFFF) + "." +
                       std::to_string(info->dwFileVersionLS >> 16) + "." +
                       std::to_string(info->dwFileVersionLS & 0xFFFF);
    m_strDescription = QueryText(block, "FileDescription");
    m_bHasVersion = true;
}

std::string ZuCDLLVersion::GetText() const {
    if (!m_bHasVersion)
        return m_strFileName + ": no version information";
    return m_strFileName + ": " + m_strFileVersion + " (" + m_strDescription + ")";
}

ZuCDLLVersionCollector& ZuCDLLVersionCollector::operator+=(const ZuCDLLVersion& version) {
    m_Versions.push_back(version);
    return *this;
}

HRESULT ZuCDLLVersionCollector::GetVersionsAsArray(VARIANT* pResult) const {
    if (!pResult)
        return E_POINTER;
    SAFEARRAY* array = SafeArrayCreateVector(VT_BSTR, 0, static_cast<ULONG>(m_Versions.size()));
    if (!array)
        return E_OUTOFMEMORY;
    LONG at = 0;
    for (const ZuCDLLVersion& version : m_Versions) {
        BSTR text = korvant::BstrFromUtf8(version.GetText());
        // The array stores its own copy of the text, so the local BSTR is freed on every turn.
        SafeArrayPutElement(array, &at, text);
        SysFreeString(text);
        ++at;
    }
    pResult->vt = VT_ARRAY | VT_BSTR;
    pResult->parray = array;
    return S_OK;
}
