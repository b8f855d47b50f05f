/*
 * Moves motion frames between one file channel and the base class's frame buffer. The channel is
 * made for the first accepted type, kept until destruction, and does the file work. When reading,
 * m_bBufferPlayback decides where GetSimulationData takes its frames: from the channel until a
 * read fails, then from the buffer. StreamToBuffer fills the buffer in one go and sets the flag
 * itself, while new channel properties or a changed source file clear it. An error arriving
 * through OnError waits there for GetLastError.
 */
#include "ZuCKesrana.h"
#include "ZuCSimulationDataCustomizePropertyPageFile.h"

#include "ZuCChannelMDF.h"
#include "ZuCDlgProgress.h"
#include "ZuCSimulationDataTracker.h"

#include "mfc/resources.h"

#include <algorithm>

namespace {

CString LoadText(UINT id, LPCTSTR fallback) {
    CString text;
    if (!KorvantLoadString(text, id))
        text = fallback;
    return text;
}

} // namespace

ZuCKesrana::ZuCKesrana(IDispatch* pOwner, const CString& strChannelType)
    : ZuCSimulationDataPoint(pOwner, CString(_T("File"))) {
    CreateChannelOfType(strChannelType);
}

ZuCKesrana::~ZuCKesrana() {
    CloseConnection();
    delete m_pChannel;
}

BOOL ZuCKesrana::VerifyChannelType(const CString& strType) const {
    return !strType.IsEmpty() && strType.CompareNoCase(_T("MDF")) == 0;
}

BOOL ZuCKesrana::CreateChannelOfType(const CString& strType) {
    // An existing channel is kept, not replaced: the call then only tells whether the type fits,
    // so "mdf" gives TRUE and "xyz" FALSE.
    if (m_pChannel)
        return VerifyChannelType(strType);
    if (!VerifyChannelType(strType))
        return FALSE;
    m_pChannel = static_cast<ZuCChannelMDF*>(RUNTIME_CLASS(ZuCChannelMDF)->CreateObject());
    if (m_pChannel)
        m_pChannel->SetSimulationDataPoint(this);
    return m_pChannel != nullptr;
}

void ZuCKesrana::CloseConnection() {
    if (m_pChannel)
        m_pChannel->Close();
}

BOOL ZuCKesrana::OpenConnection() {
    m_pPendingError = nullptr;
    if (!m_pChannel)
        return FALSE;
    // HasFileChanged reports a change once and answers FALSE on the next call, so its answer is
    // kept for both tests below.
    const BOOL bChanged = m_pChannel->HasFileChanged();
    const BOOL bSource = m_pChannel->IsSource();
    if (bSource && bChanged) {
        ResetFrameBuffer();
        m_bBufferPlayback = FALSE;
    }
    // StreamToBuffer closes the channel when it is done, which matters because Open below fails on
    // a channel that is already open.
    if (bSource && bChanged && GetInitialStreamMode() && !StreamToBuffer())
        return FALSE;
    if (!m_pChannel->Open())
        return FALSE;
    if (bSource) {
        SetNumberOfBodiesForFrameBufferSizeCalculation(
            static_cast<int>(m_pChannel->GetNumberOfBodies()));
        unsigned long n = 0;
        // The base version is named because this class's override returns the buffered frame count
        // instead.
        if (!ZuCSimulationDataPoint::GetFrameBufferSize(n) || n == 0)
            ResetFrameBuffer();
    }
    return TRUE;
}

long ZuCKesrana::GetVersion() {
    return 1;
}

CString ZuCKesrana::GetType() {
    return m_pChannel ? m_pChannel->GetType() : CString();
}

CString ZuCKesrana::GetStream() {
    return m_pChannel ? m_pChannel->GetStream() : CString();
}

long ZuCKesrana::GetCommunicationMode() {
    return m_pChannel ? m_pChannel->GetCommunicationMode() : 0;
}

BOOL ZuCKesrana::SetChannelProperties(const CString& strType, const CString& strStream,
                                      long lMode) {
    m_pPendingError = nullptr;
    m_bBufferPlayback = FALSE;
    if (!CreateChannelOfType(strType) || !m_pChannel)
        return FALSE;
    BOOL bResult = FALSE;
    // SetProperties returns TRUE only for a real change. FALSE also covers the same file set
    // again, so CheckConsistency then decides, and the buffered frames stay.
    if (m_pChannel->SetProperties(strStream, lMode)) {
        SetFrameBufferSize(0);
        ResetFrameBuffer();
        bResult = TRUE;
    } else {
        bResult = m_pChannel->CheckConsistency();
    }
    unsigned long n = 0;
    GetBufferedFrames(n);
    if (bResult && GetInitialStreamMode() && IsSource() && n == 0)
        bResult = StreamToBuffer();
    return bResult;
}

BOOL ZuCKesrana::CheckConsistency() {
    return m_pChannel ? m_pChannel->CheckConsistency() : FALSE;
}

BOOL ZuCKesrana::IsSource() {
    return m_pChannel ? m_pChannel->IsSource() : FALSE;
}

BOOL ZuCKesrana::IsSink() {
    return m_pChannel ? m_pChannel->IsSink() : FALSE;
}

BOOL ZuCKesrana::CanBeSource() {
    return TRUE;
}

BOOL ZuCKesrana::CanBeSink() {
    return TRUE;
}

BOOL ZuCKesrana::IsStreamSource() {
    return FALSE;
}

BOOL ZuCKesrana::IsBulkSource() {
    return IsSource();
}

BOOL ZuCKesrana::GetBodies(CString* pNames) {
    if (!m_pChannel || IsSink())
        return FALSE;
    if (!m_pChannel->GetBodies(pNames))
        return FALSE;
    SetNumberOfBodiesForFrameBufferSizeCalculation(
        static_cast<int>(m_pChannel->GetNumberOfBodies()));
    return TRUE;
}

long ZuCKesrana::GetTypes(CStringList* pTypes) {
    if (pTypes) {
        pTypes->RemoveAll();
        pTypes->AddTail(CString(_T("MDF")));
    }
    return 1;
}

// Reads the source until it ends or the buffer is full, and leaves the channel closed. TRUE needs
// at least one frame.
BOOL ZuCKesrana::StreamToBuffer() {
    if (!m_pChannel || !m_pChannel->Open())
        return FALSE;
    ZuCDlgProgress progress(nullptr);
    ResetFrameBuffer();
    long a = m_pChannel->GetFrameCount();
    const int b = static_cast<int>(m_pChannel->GetNumberOfBodies());
    SetNumberOfBodiesForFrameBufferSizeCalculation(b);
    // The frame count is 0 when the header gives none. The buffer size is then derived from the
    // maximum, and 1500 serves only as an estimate for the progress range.
    if (a != 0) {
        SetFrameBufferSize(static_cast<unsigned long>(a));
    } else {
        SetFrameBufferSize(static_cast<unsigned long>(GetMaxFrameBufferSize(0)) + 1);
        a = 1500;
    }
    const CString strFrame = LoadText(38755, _T("Frame #"));
    progress.ShowDialog(LoadText(38754, _T("Loading Simulation Data...")), 0);
    progress.SetProgressText(strFrame);
    // The bar moves once per three frames, hence the division: 1500 expected frames give 500
    // steps.
    progress.SetRange(static_cast<int>(std::min<long>(GetMaxFrameBufferSize(b), a) / 3));
    long count = 0;
    int full = 0;
    for (;;) {
        unsigned long index = 0;
        int isNew = 0;
        full = 0;
        ZuCSimulationDataFrame* pFrame = GetNewFrameObject(index, isNew, &full);
        if (!pFrame)
            break;
        ++count;
        if (!m_pChannel->ReadFrame(pFrame)) {
            // A new frame is not in the buffer yet and has to be deleted here; a reused one still
            // belongs to the buffer.
            if (isNew)
                delete pFrame;
            --count;
            full = 0;
            break;
        }
        if (isNew) {
            unsigned long n = 0;
            Append(pFrame, n);
        }
        if (count % 3 == 0) {
            CString text;
            text.Format(_T("%s%d"), strFrame.GetString(), static_cast<int>(count));
            progress.SetProgressText(text);
            progress.IncrementPos();
        }
        if (full)
            break;
    }
    // A full buffer alone does not mean lost frames, so one more read is tried: with room for 100
    // frames, a file of 100 gives no warning and one of 101 does.
    if (full) {
        ZuCSimulationDataFrame extra;
        if (m_pChannel->ReadFrame(&extra))
            NotifyStreamFrameBufferFull();
    }
    // Shrinks the buffer to what was read, so a header promising 10 frames over 7 real ones leaves
    // a size of 7.
    SetFrameBufferSize(static_cast<unsigned long>(count));
    progress.CloseDialog();
    CloseConnection();
    m_bBufferPlayback = TRUE;
    return count > 0;
}

BOOL ZuCKesrana::GetFrameBufferSize(unsigned long& n) {
    return GetBufferedFrames(n);
}

ZuCSimulationDataFrame* ZuCKesrana::GetNext(unsigned long& index, int* wrapped) {
    return ZuCSimulationDataPoint::GetNext(index, wrapped);
}

ZuCSimulationDataFrame* ZuCKesrana::GetPrevious(unsigned long& index, int* wrapped) {
    return ZuCSimulationDataPoint::GetPrevious(index, wrapped);
}

// Stops at the first null or failed frame; the ones before it are already written. An empty
// tracker gives TRUE.
BOOL ZuCKesrana::SetSimulationData(ZuCSimulationDataTracker& tracker) {
    if (!m_pChannel)
        return FALSE;
    for (POSITION pos = tracker.GetHeadPosition(); pos;) {
        ZuCSimulationDataFrame* pFrame = tracker.GetNext(pos);
        if (!pFrame || !m_pChannel->WriteFrame(pFrame))
            return FALSE;
    }
    return TRUE;
}

ZuCSimulationDataFrame* ZuCKesrana::GetSimulationData(unsigned long& index) {
    if (!m_pChannel)
        return nullptr;
    if (m_bBufferPlayback) {
        int wrap = 1;
        return ZuCSimulationDataPoint::GetNext(index, &wrap);
    }
    int isNew = 0;
    int full = 0;
    unsigned long frameIndex = 0;
    unsigned long recentIndex = 0;
    // Noted before GetNewFrameObject so that the recent position can be put back when the read
    // fails.
    GetRecent(recentIndex);
    ZuCSimulationDataFrame* pFrame = GetNewFrameObject(frameIndex, isNew, &full);
    if (!pFrame)
        return nullptr;
    // A reused buffered frame is filled only once the read succeeded, so the
    // end of the file leaves it (and the recent frame) intact.
    ZuCSimulationDataFrame spare;
    ZuCSimulationDataFrame* pTarget = isNew ? pFrame : &spare;
    if (m_pChannel->ReadFrame(pTarget)) {
        if (isNew) {
            unsigned long n = 0;
            Append(pFrame, n);
            index = n;
            if (full)
                NotifySimulationFrameBufferFull();
            return pFrame;
        }
        // The poses are moved by pointer: the old ones are deleted first, then each leaves spare
        // as it enters pFrame, so no pose has two owners.
        while (!pFrame->IsEmpty())
            delete pFrame->RemoveHead();
        while (!spare.IsEmpty())
            pFrame->AddTail(spare.RemoveHead());
        pFrame->SetTimestamp(spare.GetTimestamp());
        index = frameIndex;
        return pFrame;
    }
    if (isNew)
        delete pFrame;
    else if (recentIndex > 0)
        SetRecent(recentIndex);
    // Reached by any failed read, a syntax error as well as the end of the file. The size is cut
    // to the frames held and this call returns the most recent one; later calls take the branch at
    // the top.
    m_bBufferPlayback = TRUE;
    unsigned long n = 0;
    if (GetBufferedFrames(n) && n > 0)
        SetFrameBufferSize(n);
    return GetRecent(index);
}

// Hands the error over once; a second call returns null until OnError stores another.
ZuTErrorDefEx* ZuCKesrana::GetLastError() {
    ZuTErrorDefEx* pError = m_pPendingError;
    m_pPendingError = nullptr;
    return pError;
}

void ZuCKesrana::OnError(ZuTErrorDefEx* pError) {
    m_pPendingError = pError;
}

ZuPOINT_StateEnum ZuCKesrana::HandleNotification(long lCode, unsigned int uValue, long lValue) {
    if (!m_pChannel)
        return ZuPOINT_STATE_UNCHANGED;
    return static_cast<ZuPOINT_StateEnum>(m_pChannel->HandleNotification(lCode, uValue, lValue));
}

CPropertyPage* ZuCKesrana::GetPropertyPage() {
    return new ZuCSimulationDataCustomizePropertyPageFile(this);
}

void ZuCKesrana::NotifyStreamFrameBufferFull() {
    unsigned long n = 0;
    GetBufferedFrames(n);
    CString frames, bodies;
    frames.Format(_T("%d"), static_cast<int>(n));
    bodies.Format(_T("%d"), GetNumberOfBodies());
    OnErrorEx(1, ZuERR_CLASS_WARNING, ZuERR_DIALOG_MESSAGEBOX, 357, frames, bodies);
}

// Called only after a new frame was appended with the full flag set, so frames read into reused
// objects do not repeat the warning. It goes to the log, not to a message box.
void ZuCKesrana::NotifySimulationFrameBufferFull() {
    unsigned long n = 0;
    GetBufferedFrames(n);
    CString frames, bodies;
    frames.Format(_T("%d"), static_cast<int>(n));
    bodies.Format(_T("%d"), GetNumberOfBodies());
    OnErrorEx(1, ZuERR_CLASS_WARNING, ZuERR_DIALOG_LOG, 358, frames, bodies);
}
