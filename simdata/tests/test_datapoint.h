// A small data point for the tests: its "stream" is a list of time stamps
// in memory (a source delivers one frame of two bodies per time stamp, the
// pose's translation x is the time stamp), and as a sink it records the
// frames the tracker hands it, by point name.
#pragma once

#include "ZuCSimulationDataPoint.h"
#include "ZuCSimulationDataPointHelper.h"
#include "ZuCSimulationDataTracker.h"

#include <string>
#include <utility>
#include <vector>

// Serves as an in-memory source and sink for exercising the data point base class and the tracker.
// SetChannelProperties must succeed first, since an empty type makes the point neither source nor
// sink and keeps OpenConnection from succeeding. Opening rewinds the read position; after that
// both StreamToBuffer and GetSimulationData advance it through ReadNext, so they consume the same
// list. As a sink it appends name and time stamp pairs that a test can inspect, and errors wait in
// a single slot until GetLastError fetches them.
class TestDataPoint : public ZuCSimulationDataPoint {
public:
    using ZuCSimulationDataPoint::OnError;

    TestDataPoint(IDispatch* pOwner, const CString& strName, bool canSource, bool canSink)
        : ZuCSimulationDataPoint(pOwner, strName), m_canSource(canSource), m_canSink(canSink) {}

    void CloseConnection() override { m_open = false; }
    BOOL OpenConnection() override {
        if (m_type.IsEmpty())
            return FALSE;
        m_open = true;
        m_next = 0;
        unsigned long n = 0;
        GetBufferedFrames(n);
        // In initial stream mode a source with an empty buffer reads its whole list now, which
        // leaves the position at the end. GetSimulationData then returns null until the connection
        // is opened again.
        if (GetInitialStreamMode() && IsSource() && n == 0)
            return StreamToBuffer();
        return TRUE;
    }
    long GetVersion() override { return 1; }
    CString GetType() override { return m_type; }
    CString GetStream() override { return m_stream; }
    long GetCommunicationMode() override { return m_type.IsEmpty() ? 0 : m_mode; }
    BOOL SetChannelProperties(const CString& strType, const CString& strStream,
                              long lMode) override {
        // A wrong type is reported through OnErrorEx, whereas a mode the point does not support
        // below just returns FALSE.
        if (strType.CompareNoCase(_T("TEST")) != 0) {
            OnErrorEx(1, ZuERR_CLASS_ERROR, ZuERR_DIALOG_MESSAGEBOX, 354, strStream, strType);
            return FALSE;
        }
        int source = 0, sink = 0;
        ZuCSimulationDataPointHelper().ExtractSimulationDataPointMode(lMode, &source, &sink,
                                                                      nullptr);
        // Both checks come before the first assignment, so a refused call leaves the previous
        // channel settings in force.
        if ((source && !m_canSource) || (sink && !m_canSink))
            return FALSE;
        m_type = strType;
        m_stream = strStream;
        m_mode = lMode;
        // Frames of the former channel must not be taken for the new one. The read position stays
        // where it is until OpenConnection rewinds it.
        ResetFrameBuffer();
        return TRUE;
    }
    BOOL CheckConsistency() override { return !m_stream.IsEmpty(); }
    BOOL IsSource() override { return !m_type.IsEmpty() && (m_mode & ZuPOINT_MODE_SOURCE) != 0; }
    BOOL IsSink() override { return !m_type.IsEmpty() && (m_mode & ZuPOINT_MODE_SINK) != 0; }
    BOOL CanBeSource() override { return m_canSource; }
    BOOL CanBeSink() override { return m_canSink; }
    BOOL IsStreamSource() override { return FALSE; }
    BOOL IsBulkSource() override { return IsSource(); }
    BOOL GetBodies(CString* pNames) override {
        if (!IsSource() || pNames == nullptr)
            return FALSE;
        *pNames = _T("Chassis|Wheel");
        // The count must match the two bodies that ReadNext puts into a new frame, because the
        // base sizes its buffer by it.
        SetNumberOfBodiesForFrameBufferSizeCalculation(2);
        return TRUE;
    }
    long GetTypes(CStringList* pTypes) override {
        if (pTypes) {
            pTypes->RemoveAll();
            pTypes->AddTail(CString(_T("TEST")));
        }
        return 1;
    }
    BOOL StreamToBuffer() override {
        if (!IsSource())
            return FALSE;
        // The buffer is emptied but the position is not rewound, so streaming continues from the
        // next unread time stamp and a second call in a row leaves the buffer empty.
        ResetFrameBuffer();
        while (ReadNext() != nullptr) {
        }
        return TRUE;
    }
    BOOL SetSimulationData(ZuCSimulationDataTracker& tracker) override {
        if (!IsSink())
            return FALSE;
        ZuCSimulationDataPointHelper helper;
        CString names = tracker.GetSimulationDataPoints();
        long i = 0;
        // Frames and names are parallel lists, so the index advances even for a null frame;
        // otherwise the names after it would shift to the wrong frames.
        for (POSITION pos = tracker.GetHeadPosition(); pos; ++i) {
            ZuCSimulationDataFrame* pFrame = tracker.GetNext(pos);
            // The added separators enclose the first and last names as well: "A|B" becomes
            // "|A|B|".
            CString name = helper.GetAt(_T("|") + names + _T("|"), i, _T("|"));
            if (pFrame)
                m_received.emplace_back(std::string(CStringA(name)), pFrame->GetTimestamp());
        }
        return TRUE;
    }
    ZuCSimulationDataFrame* GetSimulationData(unsigned long& index) override {
        index = 0;
        if (!IsSource() || !m_open)
            return nullptr;
        return ReadNext(&index);
    }
    // Hands out the pending error once: a second call returns null until OnError stores another. A
    // newer error replaces one that was not fetched.
    ZuTErrorDefEx* GetLastError() override {
        ZuTErrorDefEx* pError = m_pPending;
        m_pPending = nullptr;
        return pError;
    }
    void OnError(ZuTErrorDefEx* pError) override { m_pPending = pError; }
    // Codes 0 to 3 are returned as the state of the same value, which lets a test choose the
    // answer.
    ZuPOINT_StateEnum HandleNotification(long lCode, unsigned int, long) override {
        if (lCode < 0 || lCode > 3)
            return ZuPOINT_STATE_UNCHANGED;
        return static_cast<ZuPOINT_StateEnum>(lCode);
    }
    CPropertyPage* GetPropertyPage() override { return nullptr; }

    // Exposed for the tests of the base's protected members.
    using ZuCSimulationDataPoint::GetNewFrameObject;
    using ZuCSimulationDataPoint::IsFrameBufferAtLimit;
    using ZuCSimulationDataPoint::OnErrorEx;
    using ZuCSimulationDataPoint::SetNumberOfBodiesForFrameBufferSizeCalculation;

    std::vector<double> m_data;                             // the source's stream
    std::vector<std::pair<std::string, double>> m_received; // what the sink got

private:
    ZuCSimulationDataFrame* ReadNext(unsigned long* pIndex = nullptr) {
        if (m_next >= m_data.size())
            return nullptr;
        unsigned long index = 0, count = 0;
        int isNew = 0;
        ZuCSimulationDataFrame* pFrame = GetNewFrameObject(index, isNew);
        // A recycled frame already has its two bodies and its place in the buffer, so adding or
        // appending again would duplicate them. For a new frame, the index comes from Append
        // instead.
        if (isNew) {
            pFrame->AddTail(new ZuCSimulationData);
            pFrame->AddTail(new ZuCSimulationData);
            Append(pFrame, count);
            index = count;
        }
        double t = m_data[m_next++];
        pFrame->SetTimestamp(t);
        float m[4][4];
        // The matrix is read, changed in one element and written back, so the rest of the pose
        // survives. The translation is a float and may round a time stamp that the frame itself
        // keeps as a double.
        pFrame->GetSimulationData(0)->GetMatrix4x4(m);
        m[0][3] = static_cast<float>(t);
        pFrame->GetSimulationData(0)->SetMatrix4x4(m);
        if (pIndex)
            *pIndex = index;
        return pFrame;
    }

    bool m_canSource;
    bool m_canSink;
    bool m_open = false;
    // Position of the next unread time stamp in m_data; once it equals the list's size, ReadNext
    // returns null.
    std::size_t m_next = 0;
    CString m_type;
    CString m_stream;
    long m_mode = 0;
    ZuTErrorDefEx* m_pPending = nullptr;
};
