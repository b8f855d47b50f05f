/*
 * Keeps a settings file in memory as a doubly linked list of sections, each with its own linked
 * list of raw text lines. Open takes the lock, reads the file and builds the lists; lookups and
 * edits then work on them, and Write turns them back into text. Close optionally writes, frees the
 * lists and gives the lock back. Values are cut out of the raw lines on demand, so an edit
 * replaces or unlinks whole lines. Because the lock is a recursive mutex, Close must run on the
 * thread that called Open.
 */
#include "ZuCIniAccessObject.h"

#include <cstdlib>
#include <new>
#include <string>

namespace {

std::string Narrow(const CString& text) {
    return std::string(CStringA(text).GetString());
}

CString Wide(const std::string& text) {
    return CString(CStringA(text.c_str()));
}

} // namespace

ZuCIniAccessObject::ZuCIniAccessObject() = default;

ZuCIniAccessObject::~ZuCIniAccessObject() {
    // The lists are owned through raw pointers and have to be freed by hand; edits not yet written
    // are dropped.
    RemoveAllSections();
    // An object destroyed while open still holds its own lock; a mutex must
    // not be destroyed while held.
    if (m_nOpen != 0) {
        m_nOpen = 0;
        m_Lock.unlock();
    }
}

long ZuCIniAccessObject::Open(const CString& strPath) {
    // Another thread waits here until the current user closes the object. The same thread gets
    // through, because the mutex is recursive, and is then turned away by the m_nOpen test. Every
    // failing exit undoes exactly this one lock; a successful one keeps it for Close.
    m_Lock.lock();
    m_nLineCounter = 0;
    if (m_nOpen != 0) {
        m_Lock.unlock();
        return korvant::ini::kAlreadyOpen;
    }
    const std::string path = Narrow(strPath);
    if (path.size() > korvant::ini::kMaxPathLength) {
        m_Lock.unlock();
        return korvant::ini::kCannotOpen;
    }
    RemoveAllSections();
    std::vector<korvant::ini::Section> sections;
    long code =
        korvant::ini::ReadFile(path, korvant::ini::ReadPolicy::FailOnError, sections, &m_Problem);
    m_nLineCounter = m_Problem.line;
    if (code == korvant::ini::kOk) {
        try {
            for (const korvant::ini::Section& read : sections) {
                auto* pSection = new ZuTIniSection;
                pSection->strName = Wide(read.name);
                // The section is linked in before its lines are added, so if memory runs out
                // halfway, RemoveAllSections below still reaches it. pPrev must be read before
                // m_pLastSection moves on.
                pSection->pPrev = m_pLastSection;
                (m_pLastSection ? m_pLastSection->pNext : m_pFirstSection) = pSection;
                m_pLastSection = pSection;
                for (const korvant::ini::Line& line : read.lines)
                    AppendLine(pSection, new ZuTIniLine{Wide(line.text)});
            }
        } catch (const std::bad_alloc&) {
            code = korvant::ini::kOutOfMemory;
        }
    }
    if (code != korvant::ini::kOk) {
        RemoveAllSections();
        m_Lock.unlock();
        return code;
    }
    // The object counts as open only from here, after everything that can fail with a result code,
    // and the lock stays held.
    m_nOpen = 1;
    m_strPath = strPath;
    return 0;
}

long ZuCIniAccessObject::Close(BYTE bWrite) {
    // Closing what was never opened writes nothing and releases no lock that
    // this object does not hold.
    if (m_nOpen == 0)
        return bWrite == 1 ? korvant::ini::kNotOpen : 0;
    // Write needs both the lists and m_nOpen, so it has to run before they are cleared. Only the
    // value 1 asks for writing. The lists and the lock are released even if writing fails, and the
    // caller learns of it from the returned code.
    const long code = bWrite == 1 ? Write() : 0;
    RemoveAllSections();
    m_nOpen = 0;
    m_Lock.unlock();
    return code;
}

long ZuCIniAccessObject::Write() {
    if (m_nOpen == 0 || m_strPath.IsEmpty())
        return korvant::ini::kCannotWrite;
    std::string content;
    try {
        for (ZuTIniSection* pSection = m_pFirstSection; pSection; pSection = pSection->pNext) {
            // A blank line separates sections but does not precede the first. Section A with the
            // line k=1 followed by an empty section B becomes "[A]", "k=1", a blank line and
            // "[B]".
            if (pSection != m_pFirstSection)
                content += '\n';
            content += '[';
            content += Narrow(pSection->strName);
            content += "]\n";
            for (ZuTIniLine* pLine = pSection->pFirstLine; pLine; pLine = pLine->pNext) {
                content += Narrow(pLine->strText);
                content += '\n';
            }
        }
    } catch (const std::bad_alloc&) {
        return korvant::ini::kOutOfMemory;
    }
    return korvant::ini::ReplaceFile(Narrow(m_strPath), content);
}

long ZuCIniAccessObject::OpenKorvantIni() {
    const char* root = std::getenv("KORVANT_ROOT");
    // Fails before Open is reached, so neither the lock nor the open state is touched.
    if (root == nullptr)
        return korvant::ini::kRootNotSet;
    CString strPath = CString(root) + _T("\\") + _T("Config") + _T("\\") + _T("Korvant.ini");
    return Open(strPath);
}

// The name is compared without regard to case and the first match wins. On failure pSection is
// null, never a leftover from the caller.
long ZuCIniAccessObject::FindSection(const CString& strName, ZuTIniSection*& pSection) {
    for (pSection = m_pFirstSection; pSection; pSection = pSection->pNext)
        if (pSection->strName.CompareNoCase(strName) == 0)
            return 0;
    pSection = nullptr;
    return korvant::ini::kSectionNotFound;
}

// Inserts after pAfter, or at the front when pAfter is null. In an empty list both ends come to
// point at the new section.
long ZuCIniAccessObject::AddSection(ZuTIniSection* pAfter, const CString& strName) {
    ZuTIniSection* pSection = new (std::nothrow) ZuTIniSection;
    if (pSection == nullptr)
        return korvant::ini::kOutOfMemory;
    pSection->strName = strName;
    pSection->pPrev = pAfter;
    // The new section takes its neighbours first; the two conditional assignments below then
    // redirect either the neighbour's link or the matching end of the list.
    pSection->pNext = pAfter ? pAfter->pNext : m_pFirstSection;
    (pSection->pNext ? pSection->pNext->pPrev : m_pLastSection) = pSection;
    (pAfter ? pAfter->pNext : m_pFirstSection) = pSection;
    return 0;
}

long ZuCIniAccessObject::FindOrAddSection(ZuTIniSection*& pSection, const CString& strName) {
    if (FindSection(strName, pSection) == 0)
        return 0;
    const long code = AddSection(m_pLastSection, strName);
    // The section was added behind the last one, so on success m_pLastSection is the new section.
    pSection = code == 0 ? m_pLastSection : nullptr;
    return code;
}

long ZuCIniAccessObject::GetFirstSection(ZuTIniSection*& pSection) {
    // An open file without sections gives a null pointer together with the success code 0, so
    // callers must test the pointer too.
    pSection = m_nOpen ? m_pFirstSection : nullptr;
    return m_nOpen ? 0 : korvant::ini::kNotOpen;
}

long ZuCIniAccessObject::GetLastSection(ZuTIniSection*& pSection) {
    pSection = m_nOpen ? m_pLastSection : nullptr;
    return m_nOpen ? 0 : korvant::ini::kNotOpen;
}

long ZuCIniAccessObject::RemoveAllSections() {
    while (m_pFirstSection) {
        // The successor is saved first, because FreeSection deletes the node that holds the link.
        ZuTIniSection* pNext = m_pFirstSection->pNext;
        FreeSection(m_pFirstSection);
        m_pFirstSection = pNext;
    }
    m_pLastSection = nullptr;
    return 0;
}

long ZuCIniAccessObject::GetValue(const CString& strSection, const CString& strKey, int nOccurrence,
                                  CString& strValue) {
    ZuTIniSection* pSection = nullptr;
    const long code = FindSection(strSection, pSection);
    if (code != 0)
        return code;
    return GetSectionValue(pSection, strKey, nOccurrence, strValue);
}

long ZuCIniAccessObject::GetSectionValue(ZuTIniSection* pSection, const CString& strKey,
                                         int nOccurrence, CString& strValue) {
    if (pSection == nullptr)
        return korvant::ini::kSectionNotFound;
    ZuTIniLine* pLine = FindLine(pSection, strKey, nOccurrence);
    if (pLine == nullptr)
        return korvant::ini::kKeyNotFound;
    // Skips the key and the one separator after it: for the key Speed and the line "Speed=12",
    // Mid(6) gives "12". On failure strValue keeps what the caller had in it.
    strValue = pLine->strText.Mid(strKey.GetLength() + 1);
    return 0;
}

long ZuCIniAccessObject::SetValue(const CString& strSection, const CString& strKey,
                                  const CString& strValue, BYTE bReplace) {
    // The line is allocated before the section is looked up, so running out of memory here cannot
    // leave a new empty section behind.
    ZuTIniLine* pNew = new (std::nothrow) ZuTIniLine;
    if (pNew == nullptr)
        return korvant::ini::kOutOfMemory;
    pNew->strText = strKey + _T("=") + strValue;
    ZuTIniSection* pSection = nullptr;
    const long code = FindOrAddSection(pSection, strSection);
    if (code != 0) {
        delete pNew;
        return code;
    }
    // Only the first matching line is removed, and the new one goes to the end of the section:
    // a=1, b=2 with a set to 3 becomes b=2, a=3. Any other value of bReplace adds a further line
    // with the same key.
    if (bReplace == 1) {
        if (ZuTIniLine* pOld = FindLine(pSection, strKey, 1)) {
            (pOld->pPrev ? pOld->pPrev->pNext : pSection->pFirstLine) = pOld->pNext;
            if (pOld->pNext)
                pOld->pNext->pPrev = pOld->pPrev;
            delete pOld;
        }
    }
    AppendLine(pSection, pNew);
    return 0;
}

long ZuCIniAccessObject::RemoveValue(const CString& strSection, const CString& strKey,
                                     const CString& strValue) {
    ZuTIniSection* pSection = nullptr;
    const long code = FindSection(strSection, pSection);
    if (code != 0)
        return code;
    // Tries the matching lines in turn until the value agrees, ignoring case; an empty strValue
    // accepts the first. The loop ends because FindLine returns null once the occurrences run out.
    // At most one line is removed per call.
    for (int nOccurrence = 1;; ++nOccurrence) {
        ZuTIniLine* pLine = FindLine(pSection, strKey, nOccurrence);
        if (pLine == nullptr)
            return korvant::ini::kKeyNotFound;
        if (!strValue.IsEmpty() &&
            pLine->strText.Mid(strKey.GetLength() + 1).CompareNoCase(strValue) != 0)
            continue;
        (pLine->pPrev ? pLine->pPrev->pNext : pSection->pFirstLine) = pLine->pNext;
        if (pLine->pNext)
            pLine->pNext->pPrev = pLine->pPrev;
        delete pLine;
        return 0;
    }
}

ZuTIniLine* ZuCIniAccessObject::FindLine(ZuTIniSection* pSection, const CString& strKey,
                                         int nOccurrence) const {
    const std::string key = Narrow(strKey);
    int nFound = 0;
    for (ZuTIniLine* pLine = pSection->pFirstLine; pLine; pLine = pLine->pNext) {
        if (!korvant::ini::KeyMatches(Narrow(pLine->strText), key))
            continue;
        // Occurrences count from 1, and anything below 2 means the first, so 0 and 1 find the same
        // line.
        if (++nFound >= (nOccurrence < 2 ? 1 : nOccurrence))
            return pLine;
    }
    return nullptr;
}

void ZuCIniAccessObject::FreeSection(ZuTIniSection* pSection) {
    for (ZuTIniLine* pLine = pSection->pFirstLine; pLine;) {
        ZuTIniLine* pNext = pLine->pNext;
        delete pLine;
        pLine = pNext;
    }
    delete pSection;
}

// Takes over pLine, which FreeSection later deletes. The section stores no tail pointer, so the
// end is found by walking the list.
void ZuCIniAccessObject::AppendLine(ZuTIniSection* pSection, ZuTIniLine* pLine) {
    ZuTIniLine* pLast = pSection->pFirstLine;
    while (pLast && pLast->pNext)
        pLast = pLast->pNext;
    pLine->pPrev = pLast;
    pLine->pNext = nullptr;
    (pLast ? pLast->pNext : pSection->pFirstLine) = pLine;
}
