/*
 * Packs and unpacks mode words, configuration texts and separator-joined lists. The generating and
 * extracting methods mirror each other, so the separator, the placeholders and the mode bits must
 * be changed on both sides together. The list methods work on plain substrings and know no
 * escaping, so an element cannot contain the separator.
 */
#include "ZuCSimulationDataPointHelper.h"

namespace {

const TCHAR kInfoSeparator[] = _T(" : ");
// Must equal the number of characters in kInfoSeparator, since the extraction uses it to skip past
// each separator.
constexpr int kInfoSeparatorLength = 3;

} // namespace

ZuCSimulationDataPointHelper::~ZuCSimulationDataPointHelper() = default;

void ZuCSimulationDataPointHelper::ExtractSimulationDataPointMode(long lMode, int* pSource,
                                                                  int* pSink, int* pThird) const {
    if (pSource)
        *pSource = (lMode & ZuPOINT_MODE_SOURCE) != 0;
    if (pSink)
        *pSink = (lMode & ZuPOINT_MODE_SINK) != 0;
    if (pThird) {
        // Both bits have to be set: 0x9 gives 1, while 0x8 alone gives 0.
        constexpr long kSourceAndThird = ZuPOINT_MODE_SOURCE | ZuPOINT_MODE_THIRD;
        *pThird = (lMode & kSourceAndThird) == kSourceAndThird;
    }
}

long ZuCSimulationDataPointHelper::GenerateSimulationDataPointMode(int bSource, int bSink) const {
    long lMode = 0;
    if (bSource)
        lMode |= ZuPOINT_MODE_SOURCE;
    if (bSink)
        lMode |= ZuPOINT_MODE_SINK;
    return lMode;
}

// A nonzero bThird overrides the other two flags: the result is 0x9 even with bSource 0 and bSink
// 1.
long ZuCSimulationDataPointHelper::GenerateSimulationDataPointMode(int bSource, int bSink,
                                                                   int bThird) const {
    if (bThird)
        return ZuPOINT_MODE_SOURCE | ZuPOINT_MODE_THIRD;
    return GenerateSimulationDataPointMode(bSource, bSink);
}

CString ZuCSimulationDataPointHelper::GenerateConfigurationInfoText(
    const CString& strName, const CString& strType, const CString& strStream) const {
    // Placeholders keep both separators and a non-empty type in the text, which the extraction
    // depends on. With type and stream empty, "Scene3D" becomes "Scene3D : <Type> : <Stream>".
    CString strText = strName;
    strText += kInfoSeparator;
    strText += strType.IsEmpty() ? CString(_T("<Type>")) : strType;
    strText += kInfoSeparator;
    strText += strStream.IsEmpty() ? CString(_T("<Stream>")) : strStream;
    return strText;
}

int ZuCSimulationDataPointHelper::ExtractConfigurationInfoText(const CString& strText,
                                                               CString* pName, CString* pType,
                                                               CString* pStream) const {
    if (strText.IsEmpty())
        return 0;
    int nFirst = strText.Find(kInfoSeparator);
    // Without any separator nFirst is -1, this search finds nothing either, and the method returns
    // 0.
    int nSecond = strText.Find(kInfoSeparator, nFirst + 2);
    // A text that begins with the separator names no point: nothing is
    // written, and the caller must not take its stale texts as parsed.
    if (nFirst == 0)
        return 0;
    // The name ends at the first separator, so a name that contains " : " itself would be split.
    // In "Scene3D : MDF : C:\run.mdf" nFirst is 7 and nSecond 13: the name is "Scene3D", the type
    // 3 characters from 10, the stream everything from 16.
    if (pName)
        *pName = strText.Left(nFirst);
    // The stream is everything after the second separator, so a path with a
    // drive letter ("C:\data") or even " : " in it stays whole.
    if (nSecond >= 0 && nSecond > nFirst + kInfoSeparatorLength) {
        if (pType) {
            int nStart = nFirst + kInfoSeparatorLength;
            *pType = strText.Mid(nStart, nSecond - nStart);
            // Turns the generator's placeholder back into the empty text it stood for.
            if (pType->CompareNoCase(_T("<Type>")) == 0)
                pType->Empty();
        }
        if (pStream) {
            *pStream = strText.Mid(nSecond + kInfoSeparatorLength);
            if (pStream->CompareNoCase(_T("<Stream>")) == 0)
                pStream->Empty();
        }
    }
    return nFirst >= 0 && nSecond >= 0;
}

long ZuCSimulationDataPointHelper::GetPosition(const CString& strList, const CString& strItem,
                                               const CString& strSeparator) const {
    if (strList.IsEmpty() || strSeparator.IsEmpty())
        return -1;
    int nLength = strSeparator.GetLength();
    int nStart = 0;
    for (long lIndex = 0;; ++lIndex) {
        int nEnd = strList.Find(strSeparator, nStart);
        CString strElement = nEnd < 0 ? strList.Mid(nStart) : strList.Mid(nStart, nEnd - nStart);
        // The comparison comes before the end test so that the last element, which has no
        // separator after it, is checked too. In "a|b|c" the item "B" gives 1.
        if (strElement.CompareNoCase(strItem) == 0)
            return lIndex;
        if (nEnd < 0)
            return -1;
        nStart = nEnd + nLength;
    }
}

// Counts separators rather than elements, so its index does not match GetPosition: in "a|b|c"
// GetPosition finds "b" at 1, but here index 0 returns "b" and index 1 returns an empty text, as
// no separator follows "c".
CString ZuCSimulationDataPointHelper::GetAt(const CString& strList, long lIndex,
                                            const CString& strSeparator) const {
    if (strSeparator.IsEmpty())
        return CString();
    int nLength = strSeparator.GetLength();
    int nPos = strList.Find(strSeparator);
    for (long i = 0; i < lIndex && nPos >= 0; ++i)
        nPos = strList.Find(strSeparator, nPos + nLength);
    if (nPos < 0)
        return CString();
    int nEnd = strList.Find(strSeparator, nPos + nLength);
    if (nEnd < 0)
        return CString();
    // For "|a|b|" at index 1, nPos is 2 and nEnd is 4, which leaves the single character at 3.
    return strList.Mid(nPos + nLength, nEnd - nPos - nLength);
}

// A null list pointer just counts. "a||b" gives 3 pieces, and "a|" gives 2, the last one empty.
long ZuCSimulationDataPointHelper::GetElements(const CString& strList, CStringList* pElements,
                                               const CString& strSeparator) const {
    if (strList.IsEmpty() || strSeparator.IsEmpty())
        return 0;
    int nLength = strSeparator.GetLength();
    long lCount = 0;
    int nStart = 0;
    for (;;) {
        int nEnd = strList.Find(strSeparator, nStart);
        CString strPiece = nEnd < 0 ? strList.Mid(nStart) : strList.Mid(nStart, nEnd - nStart);
        if (pElements)
            pElements->AddTail(strPiece);
        ++lCount;
        if (nEnd < 0)
            return lCount;
        nStart = nEnd + nLength;
    }
}
