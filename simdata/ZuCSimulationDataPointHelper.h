// Conversions every user of data points needs: the communication mode word
// to flags and back, the configuration text of a point ("name : type :
// stream", as the component shows and stores it) and element access to
// separator-joined lists such as the body names "a|b|c". Stateless: callers
// make one on the stack for each conversion.
#pragma once

#include "mfc/afx.h"

// Bits of the communication mode word of a data point and its channel.
#define ZuPOINT_MODE_SOURCE 0x1L
#define ZuPOINT_MODE_SINK 0x4L
// Counts only together with the source bit.
#define ZuPOINT_MODE_THIRD 0x8L

class ZuCSimulationDataPointHelper {
public:
    ZuCSimulationDataPointHelper() = default;
    ZuCSimulationDataPointHelper(const ZuCSimulationDataPointHelper&) = default;
    ZuCSimulationDataPointHelper& operator=(const ZuCSimulationDataPointHelper&) = default;
    virtual ~ZuCSimulationDataPointHelper();

    // Each flag pointer may be null.
    void ExtractSimulationDataPointMode(long lMode, int* pSource, int* pSink, int* pThird) const;
    long GenerateSimulationDataPointMode(int bSource, int bSink) const;
    long GenerateSimulationDataPointMode(int bSource, int bSink, int bThird) const;

    CString GenerateConfigurationInfoText(const CString& strName, const CString& strType,
                                          const CString& strStream) const;
    // Nonzero when the text held both separators; each out pointer may be null.
    int ExtractConfigurationInfoText(const CString& strText, CString* pName, CString* pType,
                                     CString* pStream) const;

    // 0-based index of the first element equal to the item (ignoring case),
    // -1 when there is none or the list or the separator is empty.
    long GetPosition(const CString& strList, const CString& strItem,
                     const CString& strSeparator) const;
    // The element enclosed by the separators after the index-th separator
    // ("|a|b|" at 1 is "b"); empty when there is none.
    CString GetAt(const CString& strList, long lIndex, const CString& strSeparator) const;
    // Appends every piece between separators (empty ones too) to the list
    // when given and returns their number; 0 for an empty list or separator.
    long GetElements(const CString& strList, CStringList* pElements,
                     const CString& strSeparator) const;
};
