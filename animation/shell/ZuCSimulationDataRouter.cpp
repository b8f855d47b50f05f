/*
 * Moves motion frames from the active source to the sinks and to the change objects that display
 * them, and keeps track of which loaded points play which part. The points come from plug-in
 * libraries named in the registry; the loaded list owns them, while the source and sink lists only
 * borrow. A step or jump asks the source for a frame, puts it into the shared tracker, sends the
 * tracker to the registered and then the configured sinks, and informs the change objects last.
 * Connections are opened and closed as a set, and the chosen points are saved to and restored from
 * an ini file.
 */
#include "ZuCSimulationDataRouter.h"

#include "ZuCDlgProgress.h"

#include "PnKrnl.h"
#include "ZuCExperimentAccessProvider.h"
#include "ZuCIniAccessObject.h"
#include "ZuCSimulationDataChangeObject.h"
#include "ZuCSimulationDataPointHelper.h"

#include "mfc/dialogs.h"
#include "mfc/resources.h"
#include "mfc/winapp.h"
#include "win32/registry.h"

#include <cstdio>
#include <strings.h>
#include <vector>

IMPLEMENT_DYNCREATE(ZuCSimulationDataRouter, CObject)

namespace {

const char kDataPointsKey[] = "SOFTWARE\\Korvant\\Vistrel\\SimulationDataPoints\\";
// The position in this array is the kind number that LibraryOfKind takes: 0 is file, 1 is
// hardware, 2 is network. Reordering the names without changing LibraryOfKind would make
// StoreFrames create its recorder from the wrong library.
const char* const kKinds[3] = {"File.SimulationDataPoint", "Hardware.SimulationDataPoint",
                               "Network.SimulationDataPoint"};
// LoadConfiguration recovers a point's name as the text after the last dot of such a section name,
// so a point name must not contain a dot itself.
const TCHAR kPointSectionPrefix[] = _T("SIMULATIONDATAPOINT.");

using FactoryFn = ZuCSimulationDataPoint* (*)(IDispatch*);

// Null entries are skipped because the loaded list can hold them. GetNext moves the position on
// before the callback runs, so a callback must not remove the element that follows the current
// one.
template <class List, class Fn> void ForEachPoint(List& list, Fn fn) {
    for (POSITION pos = list.GetHeadPosition(); pos;) {
        ZuCSimulationDataPoint* pPoint = list.GetNext(pos);
        if (pPoint)
            fn(pPoint);
    }
}

// Names are compared without regard to case and the first match wins, so two points whose names
// differ only in case cannot both be reached by name.
template <class List> ZuCSimulationDataPoint* FindIn(const List& list, const CString& strName) {
    for (POSITION pos = list.GetHeadPosition(); pos;) {
        ZuCSimulationDataPoint* pPoint = list.GetNext(pos);
        if (pPoint && pPoint->GetName().CompareNoCase(strName) == 0)
            return pPoint;
    }
    return nullptr;
}

// Only unlinks the item and never deletes it; the answer tells whether it was in the list, which
// the callers use to decide on their own result.
template <class List, class T> bool RemoveFrom(List& list, T* pItem) {
    POSITION pos = list.Find(pItem);
    if (!pos)
        return false;
    list.RemoveAt(pos);
    return true;
}

// Shows the wait cursor for the lifetime of the object. The application counts the +1 and -1
// calls, so nested uses restore the pointer only when the outermost one ends, and an early return
// cannot leave it showing.
class WaitCursor {
public:
    WaitCursor() {
        if (CWinApp* app = AfxGetApp())
            app->DoWaitCursor(1);
    }
    ~WaitCursor() {
        if (CWinApp* app = AfxGetApp())
            app->DoWaitCursor(-1);
    }
};

// Builds the identity by which ShowErrorOnce recognises a repeated error. The separator character
// keeps the two texts apart: "ab" with "c" and "a" with "bc" give different keys, where plain
// joining would make them equal.
std::string ErrorKey(const ZuTErrorDefEx& error) {
    return std::to_string(error.dwErrorNumber) + "\x1f" + std::string(CStringA(error.strText1)) +
           "\x1f" + std::string(CStringA(error.strText2));
}

CString Decimal(long value) {
    CString text;
    text.Format(_T("%ld"), value);
    return text;
}

// The point sections start with the prefix; the name follows it.
CString PointSection(const CString& strName) {
    return CString(kPointSectionPrefix) + strName;
}

} // namespace

// The host pointer has to be set before the plug-ins load, because CreatePointFrom passes it to
// every factory. Without a host the error object is not created.
ZuCSimulationDataRouter::ZuCSimulationDataRouter(IDispatch* pHost) : m_pHost(pHost) {
    m_Tracker.RemoveAll();
    m_Tracker.SetSimulationDataPoints(CString());
    LoadDataPointPlugins();
    if (m_pHost)
        m_Fablor.Create(ZuERR_MAINMOD_ORBANE, 4, 1, m_pHost, _T("SimulationDataPointManager"));
    m_bModified = 0;
}

// The registered sinks and change objects belong to others, so they are dropped first and CloseAll
// no longer calls into them. The remaining connections are closed while the points and their
// libraries still exist, and the error object goes last.
ZuCSimulationDataRouter::~ZuCSimulationDataRouter() {
    m_RegisteredSinks.RemoveAll();
    m_ChangeObjects.RemoveAll();
    CloseAll();
    UnloadDataPointPlugins();
    m_Fablor.Destroy();
}

// Hands out a reference so that loading and unloading can assign the handle in place. Any kind
// other than 0 and 1 means the network library.
HMODULE& ZuCSimulationDataRouter::LibraryOfKind(int nKind) {
    if (nKind == 0)
        return m_hFileLibrary;
    return nKind == 1 ? m_hHardwareLibrary : m_hNetworkLibrary;
}

// Answers null when the library is missing or does not export the factory. The caller owns the new
// point: LoadDataPointPlugins puts it into the loaded list, StoreFrames deletes it itself.
ZuCSimulationDataPoint* ZuCSimulationDataRouter::CreatePointFrom(HMODULE hLibrary) {
    if (!hLibrary)
        return nullptr;
    auto factory = reinterpret_cast<FactoryFn>(
        GetProcAddress(hLibrary, "DllCreateSimulationDataPointFactory"));
    return factory ? factory(m_pHost) : nullptr;
}

// Starts by unloading, so a repeated call replaces the points instead of adding a second set. A
// kind without a registry key leaves no entry in the list, while a kind whose library or factory
// fails leaves a null one.
void ZuCSimulationDataRouter::LoadDataPointPlugins() {
    UnloadDataPointPlugins();
    for (int kind = 0; kind < 3; ++kind) {
        HKEY key = nullptr;
        const std::string subKey = std::string(kDataPointsKey) + kKinds[kind];
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, subKey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
            continue;
        char path[1024] = {};
        // One byte less than the buffer is offered, so the last byte stays zero from the
        // initialisation. A registry string need not be stored with a terminator, and this one
        // ends the path even when the value fills the buffer.
        DWORD type = 0, size = sizeof path - 1;
        if (RegQueryValueExA(key, "Path", nullptr, &type, reinterpret_cast<BYTE*>(path), &size) !=
                ERROR_SUCCESS ||
            type != REG_SZ)
            path[0] = 0;
        DWORD mode = 0;
        size = sizeof mode;
        RegQueryValueExA(key, "Mode", nullptr, &type, reinterpret_cast<BYTE*>(&mode), &size);
        RegCloseKey(key);
        HMODULE& library = LibraryOfKind(kind);
        library = path[0] ? LoadLibraryA(path) : nullptr;
        // A null result is added on purpose: IsLastLoadedPointMissing recognises a failed plug-in
        // by a null tail. Every walk over the loaded list therefore has to allow for null entries.
        m_LoadedPoints.AddTail(CreatePointFrom(library));
    }
}

// The borrowing lists are emptied first so that they never point at deleted points. The points are
// deleted before their libraries are freed, because the code of their destructors lives in those
// libraries. Setting each handle to null keeps a second call from freeing it again.
void ZuCSimulationDataRouter::UnloadDataPointPlugins() {
    m_ActiveSources.RemoveAll();
    m_ConfiguredSinks.RemoveAll();
    while (!m_LoadedPoints.IsEmpty())
        delete m_LoadedPoints.RemoveHead();
    for (int kind = 0; kind < 3; ++kind) {
        HMODULE& library = LibraryOfKind(kind);
        if (library)
            FreeLibrary(library);
        library = nullptr;
    }
}

// Looks at the tail only, which is the last kind that had a registry key; a null entry further
// forward does not count as missing here.
bool ZuCSimulationDataRouter::IsLastLoadedPointMissing() const {
    return m_LoadedPoints.IsEmpty() || m_LoadedPoints.GetTail() == nullptr;
}

ZuCSimulationDataPoint* ZuCSimulationDataRouter::FindDataPoint(const CString& strName) const {
    return FindIn(m_LoadedPoints, strName);
}

ZuCSimulationDataPoint* ZuCSimulationDataRouter::FindSource(const CString& strName) const {
    return FindIn(m_ActiveSources, strName);
}

// A configured sink hides a registered one of the same name. AddSink relies on both lists being
// searched to refuse a name that is already in use.
ZuCSimulationDataPoint* ZuCSimulationDataRouter::FindSink(const CString& strName) const {
    if (ZuCSimulationDataPoint* pSink = FindIn(m_ConfiguredSinks, strName))
        return pSink;
    return FindIn(m_RegisteredSinks, strName);
}

// An empty name stands for the first active source. A name that is given but not active yields
// null and does not fall back to the first one.
ZuCSimulationDataPoint* ZuCSimulationDataRouter::SourceOrFirst(const CString& strName) const {
    if (!strName.IsEmpty())
        return FindSource(strName);
    return m_ActiveSources.IsEmpty() ? nullptr : m_ActiveSources.GetHead();
}

// Mask bit 1 asks for sources and bit 4 for sinks; a point that can be both is counted once. Bits
// 8 and 1 together add "Scene3D", so mask 9 lists the sources and then that name, while mask 8
// alone lists nothing. The list may be null when only the count is wanted.
int ZuCSimulationDataRouter::GetDataPointNames(CStringList* pNames, long lMask) {
    if (pNames)
        pNames->RemoveAll();
    int count = 0;
    ForEachPoint(m_LoadedPoints, [&](ZuCSimulationDataPoint* p) {
        if (((lMask & 4) && p->CanBeSink()) || ((lMask & 1) && p->CanBeSource())) {
            if (pNames)
                pNames->AddTail(p->GetName());
            ++count;
        }
    });
    if ((lMask & 9) == 9) {
        if (pNames)
            pNames->AddTail(CString(_T("Scene3D")));
        ++count;
    }
    return count;
}

// Forgetting the errors already shown lets the same sink error appear once more after the
// configuration has changed, since it may now have a different cause.
void ZuCSimulationDataRouter::SetConfigurationModified() {
    m_bModified = 1;
    m_ShownSinkErrors.clear();
}

// An already active source counts as success and triggers neither the modified flag nor a
// notification. Otherwise the point must be loaded and able to be a source, or nothing changes.
int ZuCSimulationDataRouter::ActivateSource(const CString& strName) {
    if (FindSource(strName))
        return 1;
    ZuCSimulationDataPoint* pPoint = FindDataPoint(strName);
    if (!pPoint || !pPoint->CanBeSource())
        return 0;
    // The new source takes the place of the head instead of joining the list, so activation never
    // makes the list longer than one entry.
    if (m_ActiveSources.IsEmpty())
        m_ActiveSources.AddTail(pPoint);
    else
        m_ActiveSources.SetAt(m_ActiveSources.GetHeadPosition(), pPoint);
    SetConfigurationModified();
    m_Tracker.SetSimulationDataPoints(strName);
    unsigned long n = 0;
    // A bulk source with the initial stream mode on is read into its buffer right here, unless it
    // already answers that it has buffered frames. LoadConfiguration switches the mode off around
    // this step to avoid the reading.
    if (pPoint->IsBulkSource() && pPoint->GetInitialStreamMode() && !pPoint->GetBufferedFrames(n)) {
        pPoint->StreamToBuffer();
        ShowError(pPoint->GetLastError());
    }
    NotifyConfigurationText(pPoint->GetConfigurationInfoText(0));
    return 1;
}

// The point is looked up among all loaded points, so its connection is closed even if it was not
// active; the result is 1 only if it was. The tracker is emptied and the listeners are told of a
// cleared configuration in either case. Callers walking the active sources must work on a copy,
// since this removes an entry.
int ZuCSimulationDataRouter::DeactivateSource(const CString& strName) {
    ZuCSimulationDataPoint* pPoint = FindDataPoint(strName);
    int result = 0;
    if (pPoint) {
        pPoint->CloseConnection();
        result = RemoveFrom(m_ActiveSources, pPoint) ? 1 : 0;
    }
    m_Tracker.RemoveAll();
    m_Tracker.SetSimulationDataPoints(CString());
    NotifyConfigurationText(CString());
    SetConfigurationModified();
    return result;
}

// A configured or registered sink of that name counts as success and nothing is added, so one name
// never receives each frame twice through this call.
int ZuCSimulationDataRouter::AddSink(const CString& strName) {
    if (FindSink(strName))
        return 1;
    ZuCSimulationDataPoint* pPoint = FindDataPoint(strName);
    if (!pPoint || !pPoint->CanBeSink())
        return 0;
    m_ConfiguredSinks.AddTail(pPoint);
    SetConfigurationModified();
    return 1;
}

// Affects configured sinks only; a registered sink leaves through UnregisterSink. The connection
// is closed before the list is checked, so a loaded point is closed even when the answer is 0.
int ZuCSimulationDataRouter::RemoveSink(const CString& strName) {
    ZuCSimulationDataPoint* pPoint = FindDataPoint(strName);
    if (!pPoint)
        return 0;
    pPoint->CloseConnection();
    if (!RemoveFrom(m_ConfiguredSinks, pPoint))
        return 0;
    SetConfigurationModified();
    return 1;
}

// The router does not own registered sinks and never deletes them, so the owner has to unregister
// a sink before destroying it. Registering one twice has no effect.
void ZuCSimulationDataRouter::RegisterSink(ZuCSimulationDataPoint* pSink) {
    if (pSink && !m_RegisteredSinks.Find(pSink))
        m_RegisteredSinks.AddTail(pSink);
}

void ZuCSimulationDataRouter::UnregisterSink(ZuCSimulationDataPoint* pSink) {
    RemoveFrom(m_RegisteredSinks, pSink);
}

// The modified flag is set and the text is announced whatever the point answers; the caller learns
// from the result whether the properties were accepted.
int ZuCSimulationDataRouter::SetChannelProperties(const CString& strName, const CString& strType,
                                                  const CString& strStream, long lMode) {
    ZuCSimulationDataPoint* pPoint = FindDataPoint(strName);
    if (!pPoint)
        return 0;
    const int result = pPoint->SetChannelProperties(strType, strStream, lMode);
    SetConfigurationModified();
    NotifyConfigurationText(pPoint->GetConfigurationInfoText(0));
    return result;
}

int ZuCSimulationDataRouter::GetStreamTypes(const CString& strName, CStringList* pTypes) {
    ZuCSimulationDataPoint* pPoint = FindDataPoint(strName);
    if (pTypes)
        pTypes->RemoveAll();
    return pPoint ? pPoint->GetTypes(pTypes) : 0;
}

// An empty source name answers 0 here instead of meaning the first active source. The source
// delivers its bodies as one string, which the helper splits at "|" into the list. The count is
// set to 0 at the start, so it is defined on every failure path.
int ZuCSimulationDataRouter::GetBodyNames(const CString& strSource, int* pCount,
                                          CStringList* pNames) {
    if (pCount)
        *pCount = 0;
    ZuCSimulationDataPoint* pSource = strSource.IsEmpty() ? nullptr : FindSource(strSource);
    if (!pSource)
        return 0;
    CString names;
    if (!pSource->GetBodies(&names))
        return 0;
    const long count = ZuCSimulationDataPointHelper().GetElements(names, pNames, _T("|"));
    if (pCount)
        *pCount = static_cast<int>(count);
    return 1;
}

// Both the type and the stream must be set; one without the other counts as not configured.
int ZuCSimulationDataRouter::IsDataPointConfigured(const CString& strName) {
    ZuCSimulationDataPoint* pPoint = FindDataPoint(strName);
    return pPoint && !pPoint->GetType().IsEmpty() && !pPoint->GetStream().IsEmpty();
}

CString ZuCSimulationDataRouter::GetConfigurationInfoText(const CString& strName, int bFull) {
    ZuCSimulationDataPoint* pPoint = FindDataPoint(strName);
    return pPoint ? pPoint->GetConfigurationInfoText(bFull) : CString();
}

CString ZuCSimulationDataRouter::GetSourceName(int nIndex) {
    if (nIndex < 0 || nIndex >= m_ActiveSources.GetCount())
        return CString();
    ZuCSimulationDataPoint* pPoint = m_ActiveSources.GetAt(m_ActiveSources.FindIndex(nIndex));
    return pPoint ? pPoint->GetName() : CString();
}

// Answers 1 only if the source has a current frame. The index is written in both cases and is 0
// when there is no source.
int ZuCSimulationDataRouter::GetRecentIndex(const CString& strSource, unsigned long* pIndex) {
    ZuCSimulationDataPoint* pSource = SourceOrFirst(strSource);
    unsigned long index = 0;
    const int result = pSource && pSource->GetRecent(index) != nullptr;
    if (pIndex)
        *pIndex = index;
    return result;
}

int ZuCSimulationDataRouter::GetBufferedFrames(const CString& strName, unsigned long& n) {
    n = 0;
    ZuCSimulationDataPoint* pPoint = FindDataPoint(strName);
    return pPoint ? pPoint->GetBufferedFrames(n) : 0;
}

int ZuCSimulationDataRouter::GetFrameBufferSize(const CString& strName, unsigned long& n) {
    n = 0;
    ZuCSimulationDataPoint* pPoint = FindDataPoint(strName);
    return pPoint ? pPoint->GetFrameBufferSize(n) : 0;
}

void ZuCSimulationDataRouter::SetFrameBufferSize(const CString& strName, unsigned long n) {
    if (ZuCSimulationDataPoint* pPoint = FindDataPoint(strName))
        pPoint->SetFrameBufferSize(n);
}

// Anything that cannot deliver further frames counts as being at the end: an unknown point, one
// that is not a source, or one without a buffer. Frame numbers start at 1, so with 100 buffered
// frames, number 99 answers 0 and number 100 answers 1.
int ZuCSimulationDataRouter::IsAtEnd(const CString& strName) {
    ZuCSimulationDataPoint* pPoint = FindDataPoint(strName);
    if (!pPoint || !pPoint->IsSource())
        return 1;
    unsigned long n = 0, recent = 0;
    if (!pPoint->GetBufferedFrames(n))
        return 1;
    pPoint->GetRecent(recent);
    return recent < n ? 0 : 1;
}

int ZuCSimulationDataRouter::IsBulkSource(const CString& strSource) {
    ZuCSimulationDataPoint* pSource = strSource.IsEmpty() ? nullptr : FindSource(strSource);
    return pSource ? pSource->IsBulkSource() : 0;
}

int ZuCSimulationDataRouter::IsStreamSource(const CString& strSource) {
    ZuCSimulationDataPoint* pSource = strSource.IsEmpty() ? nullptr : FindSource(strSource);
    return pSource ? pSource->IsStreamSource() : 0;
}

// Every sink receives the same tracker, registered ones first. Errors are collected only after all
// sinks have been served, so a message about one sink does not hold up the frame for the next.
void ZuCSimulationDataRouter::SendToSinks() {
    ForEachPoint(m_RegisteredSinks,
                 [&](ZuCSimulationDataPoint* p) { p->SetSimulationData(m_Tracker); });
    ForEachPoint(m_ConfiguredSinks,
                 [&](ZuCSimulationDataPoint* p) { p->SetSimulationData(m_Tracker); });
    CollectSinkErrors();
}

void ZuCSimulationDataRouter::CollectSinkErrors() {
    ForEachPoint(m_RegisteredSinks,
                 [&](ZuCSimulationDataPoint* p) { ShowErrorOnce(p->GetLastError()); });
    ForEachPoint(m_ConfiguredSinks,
                 [&](ZuCSimulationDataPoint* p) { ShowErrorOnce(p->GetLastError()); });
}

// Inserting into the set fails for a key it already holds, and that ends the call. Sinks are
// served for every frame, so without this a lasting fault would bring up its message again with
// each one. SetConfigurationModified and ResetDataSources empty the set.
void ZuCSimulationDataRouter::ShowErrorOnce(ZuTErrorDefEx* pError) {
    if (!pError)
        return;
    if (!m_ShownSinkErrors.insert(ErrorKey(*pError)).second)
        return;
    ShowError(pError);
}

// The common last step of the calls that step, jump or fill the buffer. The tracker is emptied
// first, so the sinks see exactly this one frame and nothing left from an earlier call.
void ZuCSimulationDataRouter::HandOn(const CString& strSource, ZuCSimulationDataFrame* pFrame,
                                     unsigned long uIndex) {
    m_Tracker.RemoveAll();
    m_Tracker.AddTail(pFrame);
    if (!m_Tracker.IsEmpty() && m_Tracker.GetHead())
        SendToSinks();
    // The position moves on before the listener is called, so a listener may remove itself during
    // the call but must not remove the one after it.
    for (POSITION pos = m_ChangeObjects.GetHeadPosition(); pos;)
        m_ChangeObjects.GetNext(pos)->OnNewFrame(strSource, pFrame, uIndex);
}

// The source advances its own position and reports the new index. Its real name is handed on
// instead of the parameter, so listeners get a usable name even when the caller passed an empty
// one. At the end of the frames the answer is 0 and nobody is notified.
int ZuCSimulationDataRouter::GetNext(const CString& strSource) {
    ZuCSimulationDataPoint* pSource = SourceOrFirst(strSource);
    if (!pSource)
        return 0;
    unsigned long index = 0;
    ZuCSimulationDataFrame* pFrame = pSource->GetNext(index, nullptr);
    if (!pFrame)
        return 0;
    HandOn(pSource->GetName(), pFrame, index);
    return 1;
}

int ZuCSimulationDataRouter::GetPrevious(const CString& strSource) {
    ZuCSimulationDataPoint* pSource = SourceOrFirst(strSource);
    if (!pSource)
        return 0;
    unsigned long index = 0;
    ZuCSimulationDataFrame* pFrame = pSource->GetPrevious(index, nullptr);
    if (!pFrame)
        return 0;
    HandOn(pSource->GetName(), pFrame, index);
    return 1;
}

// Frame numbers start at 1. The position is set first and the frame is then read back with its
// index, so listeners are told the number the source really stands at. A refused position leaves
// sinks and listeners untouched.
int ZuCSimulationDataRouter::JumpToFrame(const CString& strSource, unsigned long uIndex) {
    ZuCSimulationDataPoint* pSource = SourceOrFirst(strSource);
    if (!pSource || !pSource->SetRecent(uIndex))
        return 0;
    unsigned long index = 0;
    ZuCSimulationDataFrame* pFrame = pSource->GetRecent(index);
    if (!pFrame)
        return 0;
    HandOn(pSource->GetName(), pFrame, index);
    return 1;
}

int ZuCSimulationDataRouter::GotoFirstFrame(const CString& strSource) {
    return JumpToFrame(strSource, 1);
}

// Since numbering starts at 1, the count of buffered frames is also the number of the last one.
int ZuCSimulationDataRouter::GotoLastFrame(const CString& strSource) {
    ZuCSimulationDataPoint* pSource = SourceOrFirst(strSource);
    unsigned long n = 0;
    if (!pSource || !pSource->GetBufferedFrames(n))
        return 0;
    return JumpToFrame(strSource, n);
}

// Unlike the stepping calls, this asks each active source for its present data and gathers all
// frames in the tracker before the sinks are served once. Listeners are told about each source,
// with a null frame if it had none. The first source without a frame ends the round with 0, but
// frames gathered before it still reach the sinks.
int ZuCSimulationDataRouter::PollDataPoints() {
    m_Tracker.RemoveAll();
    int result = 1;
    for (POSITION pos = m_ActiveSources.GetHeadPosition(); pos;) {
        ZuCSimulationDataPoint* pSource = m_ActiveSources.GetNext(pos);
        if (!pSource)
            continue;
        unsigned long index = 0;
        ZuCSimulationDataFrame* pFrame = pSource->GetSimulationData(index);
        if (pFrame)
            m_Tracker.AddTail(pFrame);
        for (POSITION c = m_ChangeObjects.GetHeadPosition(); c;)
            m_ChangeObjects.GetNext(c)->OnNewFrame(pSource->GetName(), pFrame, index);
        ShowError(pSource->GetLastError());
        if (!pFrame) {
            result = 0;
            break;
        }
    }
    if (!m_Tracker.IsEmpty())
        SendToSinks();
    return result;
}

// Works on the first active source and only if it is a stream source. After success its current
// frame is handed on, so sinks and display follow at once. The error is shown on success too,
// because a source may report something without failing.
int ZuCSimulationDataRouter::StreamToBuffer() {
    ZuCSimulationDataPoint* pSource = SourceOrFirst(CString());
    if (!pSource || !pSource->IsStreamSource())
        return 0;
    const int result = pSource->StreamToBuffer();
    if (result) {
        unsigned long index = 0;
        if (ZuCSimulationDataFrame* pFrame = pSource->GetRecent(index))
            HandOn(pSource->GetName(), pFrame, index);
    }
    ShowError(pSource->GetLastError());
    return result;
}

// Writes the buffered frames of the first active source through a file point made only for this
// call. Using a separate point leaves the type, stream and connection of the loaded file point as
// they are. The answer is 0 without a source, without buffered frames or without the file library.
int ZuCSimulationDataRouter::StoreFrames(const CString& strType, const CString& strStream) {
    ZuCSimulationDataPoint* pSource = SourceOrFirst(CString());
    unsigned long n = 0;
    if (!pSource || !pSource->GetBufferedFrames(n) || n == 0)
        return 0;
    ZuCSimulationDataPoint* pRecorder = CreatePointFrom(m_hFileLibrary);
    if (!pRecorder)
        return 0;
    // The mode carries the frame count in 16 bits; a longer recording says
    // "not known" (0) rather than a count that would cut the replay short.
    const unsigned long counted = n > 0xFFFF ? 0 : n;
    // The count sits above the lower 16 bits, which hold the sink mode. For 300 frames it
    // contributes 300 * 65536 = 19660800; for 70000 frames it is 0.
    const long lMode = static_cast<long>(counted << 16) + ZuPOINT_MODE_SINK;
    int result = 0;
    const BOOL bConfigured = pRecorder->SetChannelProperties(strType, strStream, lMode);
    if (bConfigured && pRecorder->OpenConnection()) {
        ZuCDlgProgress progress(nullptr);
        progress.ShowDialog(_T("Storing SimulationData..."), static_cast<int>(n));
        progress.SetProgressText(_T("Frame #"));
        // Reading the frames moves the position of the source, so its current number is kept here
        // and set again after the loop. The source is called directly and not through HandOn,
        // which keeps the sinks and listeners from following the recording.
        unsigned long remembered = 0;
        pSource->GetRecent(remembered);
        pSource->SetRecent(1);
        unsigned long index = 0;
        ZuCSimulationDataFrame* pFrame = pSource->GetRecent(index);
        ZuCSimulationDataTracker tracker;
        tracker.SetSimulationDataPoints(pSource->GetName());
        // The null entry gives the tracker a head position that SetAt can overwrite on each pass,
        // so the recorder always gets a tracker with exactly one frame.
        tracker.AddTail(static_cast<ZuCSimulationDataFrame*>(nullptr));
        result = 1;
        for (unsigned long k = 0; k < n && pFrame; ++k) {
            tracker.SetAt(tracker.GetHeadPosition(), pFrame);
            if (!pRecorder->SetSimulationData(tracker)) {
                // A frame that could not be written ends the recording with
                // its reason instead of a file that pretends to be whole.
                result = 0;
                break;
            }
            // The frame for the next pass is fetched here, so the index shown in the progress text
            // belongs to that next frame. The loop ends after n frames or as soon as the source
            // has none to give.
            pFrame = pSource->GetNext(index, nullptr);
            CString strText;
            strText.Format(_T("Frame #%lu"), index);
            progress.SetProgressText(strText);
            progress.IncrementPos();
        }
        progress.CloseDialog();
        tracker.RemoveAll();
        pSource->SetRecent(remembered);
    }
    // The error comes from the recorder, so it is shown before the recorder is closed and deleted.
    ShowError(pRecorder->GetLastError());
    if (bConfigured)
        pRecorder->CloseConnection();
    delete pRecorder;
    return result;
}

// Opens everything or nothing: active sources first, then registered, then configured sinks,
// stopping at the first that fails. Only a sink's error is shown here; for a source the caller
// gets the 0 and can ask for the message with ShowDataPointError. Listeners hear of the new mode
// only once all are open.
int ZuCSimulationDataRouter::GoOnline() {
    std::vector<ZuCSimulationDataPoint*> opened;
    auto open = [&](ZuCSimulationDataPoint* p, bool sink) {
        WaitCursor wait;
        if (p->OpenConnection()) {
            opened.push_back(p);
            return true;
        }
        if (sink)
            ShowError(p->GetLastError());
        return false;
    };
    bool ok = true;
    for (POSITION pos = m_ActiveSources.GetHeadPosition(); ok && pos;)
        if (ZuCSimulationDataPoint* p = m_ActiveSources.GetNext(pos))
            ok = open(p, false);
    for (POSITION pos = m_RegisteredSinks.GetHeadPosition(); ok && pos;)
        if (ZuCSimulationDataPoint* p = m_RegisteredSinks.GetNext(pos))
            ok = open(p, true);
    for (POSITION pos = m_ConfiguredSinks.GetHeadPosition(); ok && pos;)
        if (ZuCSimulationDataPoint* p = m_ConfiguredSinks.GetNext(pos))
            ok = open(p, true);
    if (!ok) {
        // A half-opened set would keep files open while the player is offline.
        for (ZuCSimulationDataPoint* p : opened)
            p->CloseConnection();
        return 0;
    }
    // Mode 0 tells the listeners that the router is online; GoOffline sends 1.
    NotifyMode(0);
    return 1;
}

// Closes the connections but leaves all lists as they are, so a later GoOnline opens the same set
// again. The listeners are informed after everything is closed.
void ZuCSimulationDataRouter::GoOffline() {
    ForEachPoint(m_ActiveSources, [](ZuCSimulationDataPoint* p) { p->CloseConnection(); });
    ForEachPoint(m_ConfiguredSinks, [](ZuCSimulationDataPoint* p) { p->CloseConnection(); });
    ForEachPoint(m_RegisteredSinks, [](ZuCSimulationDataPoint* p) { p->CloseConnection(); });
    NotifyMode(1);
}

void ZuCSimulationDataRouter::CloseAll() {
    ForEachPoint(m_ConfiguredSinks, [](ZuCSimulationDataPoint* p) { p->CloseConnection(); });
    ForEachPoint(m_ActiveSources, [](ZuCSimulationDataPoint* p) { p->CloseConnection(); });
    ForEachPoint(m_RegisteredSinks, [](ZuCSimulationDataPoint* p) { p->CloseConnection(); });
}

// Registered sinks keep their place and their connection, since their owners decide about them.
// The empty text makes the listeners receive a cleared configuration, and the modified flag is
// reset because an empty setup has nothing to save.
int ZuCSimulationDataRouter::ResetDataSources() {
    ForEachPoint(m_ActiveSources, [](ZuCSimulationDataPoint* p) { p->CloseConnection(); });
    ForEachPoint(m_ConfiguredSinks, [](ZuCSimulationDataPoint* p) { p->CloseConnection(); });
    m_ActiveSources.RemoveAll();
    m_ConfiguredSinks.RemoveAll();
    m_Tracker.RemoveAll();
    m_Tracker.SetSimulationDataPoints(CString());
    m_ShownSinkErrors.clear();
    m_bModified = 0;
    NotifyConfigurationText(CString());
    return 1;
}

// Passes a message to the active sources and configured sinks and acts on the state each one
// answers. Registered sinks are not asked. The result is always 1.
int ZuCSimulationDataRouter::HandleNotification(long lCode, long lValue, void* pValue) {
    const long lPointer = static_cast<long>(reinterpret_cast<LONG_PTR>(pValue));
    // The sources are copied first because DeactivateSource takes entries out of the active list
    // while this loop is running.
    std::vector<ZuCSimulationDataPoint*> sources;
    ForEachPoint(m_ActiveSources, [&](ZuCSimulationDataPoint* p) { sources.push_back(p); });
    for (ZuCSimulationDataPoint* p : sources) {
        switch (p->HandleNotification(lCode, static_cast<unsigned int>(lValue), lPointer)) {
        case ZuPOINT_STATE_DEACTIVATE:
            DeactivateSource(p->GetName());
            break;
        case ZuPOINT_STATE_OFFLINE:
            // Going offline is left to whoever set this callback; the router does not change its
            // own state here.
            if (m_OfflineRequest)
                m_OfflineRequest();
            break;
        case ZuPOINT_STATE_RECONFIGURED: {
            const CString text = ZuCSimulationDataPointHelper().GenerateConfigurationInfoText(
                p->GetName(), p->GetType(), p->GetStream());
            if (!text.IsEmpty())
                NotifyConfigurationText(text);
            break;
        }
        default:
            break;
        }
    }
    // A copy is needed here as well, because RemoveSink changes the configured list. For sinks
    // only the request to deactivate has an effect, and RemoveSink closes the connection along
    // with it.
    std::vector<ZuCSimulationDataPoint*> sinks;
    ForEachPoint(m_ConfiguredSinks, [&](ZuCSimulationDataPoint* p) { sinks.push_back(p); });
    for (ZuCSimulationDataPoint* p : sinks)
        if (p->HandleNotification(lCode, static_cast<unsigned int>(lValue), lPointer) ==
            ZuPOINT_STATE_DEACTIVATE)
            RemoveSink(p->GetName());
    return 1;
}

namespace {
const TCHAR kCustomizeCaption[] = _T("Customize Data Source");

// Runs the modal sheet over the pages (with Help, without Apply) starting at
// the given one; answers the page that was active when OK closed it, or null.
// Every page is removed from the sheet and deleted afterwards.
CPropertyPage* RunCustomizeSheet(std::vector<CPropertyPage*>& pages, size_t start,
                                 int& activeIndex) {
    CPropertySheet sheet(kCustomizeCaption, nullptr, static_cast<UINT>(start));
    sheet.m_psh.dwFlags |= PSH_HASHELP | PSH_NOAPPLYNOW;
    for (CPropertyPage* page : pages)
        sheet.AddPage(page);
    const INT_PTR result = sheet.DoModal();
    activeIndex = result == IDOK ? sheet.GetActiveIndex() : -1;
    // This page is among those deleted below, so the pointer given back is only good for a test
    // against null and must not be dereferenced. The index stays valid for finding the owner of
    // the page.
    CPropertyPage* active = activeIndex >= 0 ? sheet.GetPage(activeIndex) : nullptr;
    for (CPropertyPage* page : pages) {
        sheet.RemovePage(page);
        delete page;
    }
    pages.clear();
    return active;
}
} // namespace

// Answers 0 only if the name is not that of an active source; cancelling the dialog still answers
// 1. The source named "File" gets a file selection dialog, any other its own property page.
int ZuCSimulationDataRouter::CustomizeDataPoint(const CString& strSource) {
    ZuCSimulationDataPoint* pSource = strSource.IsEmpty() ? nullptr : FindSource(strSource);
    if (!pSource)
        return 0;
    if (strSource.CompareNoCase(_T("File")) != 0) {
        // Any other source: its own page alone in the sheet.
        CPropertyPage* page = pSource->GetPropertyPage();
        if (!page)
            return 1;
        std::vector<CPropertyPage*> pages{page};
        int index = -1;
        if (RunCustomizeSheet(pages, 0, index) && index == 0) {
            NotifyConfigurationText(pSource->GetConfigurationInfoText(0));
            SetConfigurationModified();
        }
        return 1;
    }
    CFileDialog dialog(TRUE, _T("mdf"), _T("*.mdf"),
                       OFN_FILEMUSTEXIST | OFN_HIDEREADONLY | OFN_SHOWHELP, kMotionDataFilter);
    if (dialog.DoModal() != IDOK)
        return 1;
    const CString path = dialog.GetPathName();
    ActivateSource(strSource);
    // Mode 1 marks the point as a source, the same value that WriteDataPointSection saves as
    // "SOURCE". The source is already active at this point, so its new text has to be announced
    // separately below.
    pSource->SetChannelProperties(CString(_T("MDF")), path, 1);
    ShowError(pSource->GetLastError());
    NotifyConfigurationText(pSource->GetConfigurationInfoText(0));
    SetConfigurationModified();
    return 1;
}

// Offers the pages of all loaded points that can be sources in one sheet, opened at the page of
// the active one. The page in front when OK is pressed decides which source is used; cancelling
// changes nothing.
int ZuCSimulationDataRouter::CustomizeSources(const CString& strActiveSource) {
    ZuCSimulationDataPoint* pActive =
        strActiveSource.IsEmpty() ? nullptr : FindSource(strActiveSource);
    if (!pActive)
        return 0;
    std::vector<CPropertyPage*> pages;
    // Runs parallel to the pages, so the sheet's index leads back to the point. Points without a
    // page are in neither list: if the second of three has none, index 1 means the third. The
    // pages are gone after the sheet has run, and only this list remains usable.
    std::vector<ZuCSimulationDataPoint*> owners;
    size_t start = 0;
    ForEachPoint(m_LoadedPoints, [&](ZuCSimulationDataPoint* p) {
        if (!p->CanBeSource())
            return;
        CPropertyPage* page = p->GetPropertyPage();
        if (!page)
            return; // a point without a page has nothing to customise
        if (p == pActive)
            start = pages.size();
        pages.push_back(page);
        owners.push_back(p);
    });
    if (pages.empty())
        return 1;
    int index = -1;
    if (!RunCustomizeSheet(pages, start, index) || index < 0)
        return 1;
    ZuCSimulationDataPoint* chosen = owners[static_cast<size_t>(index)];
    // If the active source was chosen again, only its settings can have changed, and
    // ActivateSource would return without a word, so the notification is made here. A different
    // source gets both from ActivateSource.
    if (chosen == pActive) {
        NotifyConfigurationText(chosen->GetConfigurationInfoText(0));
        SetConfigurationModified();
    } else {
        ActivateSource(chosen->GetName());
    }
    return 1;
}

void ZuCSimulationDataRouter::SetInitialStreamMode(int bMode) {
    ForEachPoint(m_LoadedPoints,
                 [&](ZuCSimulationDataPoint* p) { p->SetInitialStreamMode(bMode); });
}

// The first point that exists answers for all, which holds because SetInitialStreamMode gives
// every point the same value. Without points the mode is 0.
int ZuCSimulationDataRouter::GetInitialStreamMode() {
    for (POSITION pos = m_LoadedPoints.GetHeadPosition(); pos;)
        if (ZuCSimulationDataPoint* p = m_LoadedPoints.GetNext(pos))
            return p->GetInitialStreamMode();
    return 0;
}

// Adding the same object twice has no effect. A new one is called at once so that it can show the
// present state without waiting for the next change. The router keeps only the pointer, so the
// object must be removed before it is destroyed.
void ZuCSimulationDataRouter::AddChangeObject(ZuCSimulationDataChangeObject* pObject) {
    if (!pObject || m_ChangeObjects.Find(pObject))
        return;
    m_ChangeObjects.AddTail(pObject);
    pObject->OnDataPointsChanged(1);
}

void ZuCSimulationDataRouter::RemoveChangeObject(ZuCSimulationDataChangeObject* pObject) {
    RemoveFrom(m_ChangeObjects, pObject);
}

// The command is announced under the name of the first active source; without one nobody is told.
void ZuCSimulationDataRouter::NotifyPlayerCommand(int nCommand) {
    if (m_ActiveSources.IsEmpty() || !m_ActiveSources.GetHead())
        return;
    const CString name = m_ActiveSources.GetHead()->GetName();
    for (POSITION pos = m_ChangeObjects.GetHeadPosition(); pos;)
        m_ChangeObjects.GetNext(pos)->OnPlayerCommandChanged(name, nCommand);
}

void ZuCSimulationDataRouter::NotifyMode(int nMode) {
    for (POSITION pos = m_ChangeObjects.GetHeadPosition(); pos;)
        m_ChangeObjects.GetNext(pos)->OnModeChanged(nMode);
}

// Registered sinks are refreshed before the listeners are called, if a refresh function is set. An
// empty text is the signal for a cleared configuration, so callers announce a removal by passing
// an empty string.
void ZuCSimulationDataRouter::NotifyConfigurationText(const CString& strText) {
    if (m_SinkRefresh)
        ForEachPoint(m_RegisteredSinks, [&](ZuCSimulationDataPoint* p) { m_SinkRefresh(p); });
    for (POSITION pos = m_ChangeObjects.GetHeadPosition(); pos;) {
        ZuCSimulationDataChangeObject* pObject = m_ChangeObjects.GetNext(pos);
        if (strText.IsEmpty())
            pObject->OnConfigurationCleared(strText);
        else
            pObject->OnConfigurationChanged(strText);
    }
}

// Accepts null, so the callers can pass on the result of GetLastError without testing it.
void ZuCSimulationDataRouter::ShowError(ZuTErrorDefEx* pError) {
    if (!pError)
        return;
    ZuSetAndDisplayErrorDef(m_Fablor, *pError);
}

void ZuCSimulationDataRouter::ShowDataPointError(const CString& strName) {
    if (ZuCSimulationDataPoint* pPoint = FindDataPoint(strName))
        ShowError(pPoint->GetLastError());
}

// Saving and loading both build the section name here and must get the same one to find each
// other's data. If the string resource cannot be loaded, the name is
// "Orbane.SIMULATIONDATAPOINTMANAGER".
CString ZuCSimulationDataRouter::ManagerSectionName() {
    CString name;
    if (!KorvantLoadString(name, 6206))
        name = _T("Orbane");
    return name + _T(".SIMULATIONDATAPOINTMANAGER");
}

// Each write goes through the provider, which gets the previous message id and returns the one to
// carry on with, so the caller's id covers all keys. The value returned is the result of the last
// key written.
long ZuCSimulationDataRouter::WriteDataPointSection(const CString& strSection,
                                                    ZuCSimulationDataPoint* pPoint,
                                                    ZuCIniAccessObject& ini, DWORD& dwLastId) {
    ZuCExperimentAccessProvider* provider = ZuCSingletonExperimentAccessProvider::GetInstance();
    auto set = [&](LPCTSTR key, const CString& value) {
        const long result = ini.SetValue(strSection, key, value, 1);
        dwLastId = provider->ReportIniResult(result, dwLastId);
        return result;
    };
    set(_T("Version"), Decimal(pPoint->GetVersion()));
    set(_T("ChannelType"), pPoint->GetType());
    set(_T("ChannelStream"), pPoint->GetStream());
    // Mode 1 is saved as "SOURCE", modes 4 and 9 as "SINK" and any other as "NONE".
    // ReadDataPointSection acts on the first two words only, so a point saved as "NONE" is neither
    // configured nor activated on loading.
    const long lMode = pPoint->GetCommunicationMode();
    CString mode = _T("NONE");
    if (lMode == 1)
        mode = _T("SOURCE");
    else if (lMode == 4 || lMode == 9)
        mode = _T("SINK");
    set(_T("CommunicationMode"), mode);
    // The section lists the opposite side: a source names the configured sinks, a sink names the
    // active sources. For "NONE" the list stays empty and the number of points is 0.
    std::vector<CString> names;
    if (mode == _T("SOURCE"))
        ForEachPoint(m_ConfiguredSinks,
                     [&](ZuCSimulationDataPoint* p) { names.push_back(p->GetName()); });
    else if (mode == _T("SINK"))
        ForEachPoint(m_ActiveSources,
                     [&](ZuCSimulationDataPoint* p) { names.push_back(p->GetName()); });
    long result = set(_T("NumberOfPoints"), Decimal(static_cast<long>(names.size())));
    for (size_t k = 0; k < names.size(); ++k) {
        CString key;
        key.Format(_T("SIMDATAPOINT%d"), static_cast<int>(k + 1));
        result = set(key, names[k]);
    }
    return result;
}

// Writes the manager section with the active sources, then one section for each loaded point
// whether it is in use or not. If the file cannot be opened, the modified flag stays as it was.
DWORD ZuCSimulationDataRouter::SaveConfiguration(const CString& strPath) {
    ZuCExperimentAccessProvider* provider = ZuCSingletonExperimentAccessProvider::GetInstance();
    if (!provider)
        AfxThrowMemoryException();
    DWORD dwLastId = 0;
    ZuCIniAccessObject ini;
    const long opened = ini.Open(strPath);
    dwLastId = provider->ReportIniResult(opened, dwLastId);
    if (opened != 0)
        return dwLastId;
    const CString manager = ManagerSectionName();
    ZuTIniSection* pManager = nullptr;
    if (ini.FindSection(manager, pManager) != 0 || !pManager) {
        dwLastId = provider->ReportIniResult(ini.AddSection(nullptr, manager), dwLastId);
        ini.FindSection(manager, pManager);
    }
    dwLastId =
        provider->ReportIniResult(ini.SetValue(manager, _T("Version"), _T("1"), 1), dwLastId);
    dwLastId = provider->ReportIniResult(
        ini.SetValue(manager, _T("NumberOfPoints"), Decimal(m_ActiveSources.GetCount()), 1),
        dwLastId);
    // Remembers the section handled last and hands it to AddSection, so that new sections follow
    // the manager section in the order of the loaded points. It moves on only when a section was
    // really found, and so keeps the last valid one.
    ZuTIniSection* pPrevious = pManager;
    int k = 0;
    for (POSITION pos = m_LoadedPoints.GetHeadPosition(); pos;) {
        ZuCSimulationDataPoint* pPoint = m_LoadedPoints.GetNext(pos);
        if (!pPoint)
            continue;
        const CString section = PointSection(pPoint->GetName());
        // Only active sources get a numbered key in the manager section, counted from 1, which
        // matches the number of points written above. For a point named "File" the value is
        // "SIMULATIONDATAPOINT.File".
        if (m_ActiveSources.Find(pPoint)) {
            CString key;
            key.Format(_T("SIMDATAPOINT%d"), ++k);
            dwLastId = provider->ReportIniResult(ini.SetValue(manager, key, section, 1), dwLastId);
        }
        ZuTIniSection* pSection = nullptr;
        if (ini.FindSection(section, pSection) != 0 || !pSection) {
            dwLastId = provider->ReportIniResult(ini.AddSection(pPrevious, section), dwLastId);
            ini.FindSection(section, pSection);
        }
        WriteDataPointSection(section, pPoint, ini, dwLastId);
        if (pSection)
            pPrevious = pSection;
    }
    dwLastId = provider->ReportIniResult(ini.Close(1), dwLastId);
    m_bModified = 0;
    return dwLastId;
}

// Restores one point and gives it back its role. Its type and stream are set before it is
// activated, so that the text announced by ActivateSource already describes the loaded
// configuration.
long ZuCSimulationDataRouter::ReadDataPointSection(const CString& strSection,
                                                   ZuCSimulationDataPoint* pPoint,
                                                   ZuCIniAccessObject& ini, DWORD& dwLastId) {
    ZuCExperimentAccessProvider* provider = ZuCSingletonExperimentAccessProvider::GetInstance();
    auto get = [&](const CString& key, CString& value) {
        const long result = ini.GetValue(strSection, key, 1, value);
        dwLastId = provider->ReportIniResult(result, dwLastId);
        return result;
    };
    CString version, type, stream, mode;
    get(_T("Version"), version);
    get(_T("ChannelType"), type);
    get(_T("ChannelStream"), stream);
    get(_T("CommunicationMode"), mode);
    if (mode.CompareNoCase(_T("SOURCE")) == 0) {
        pPoint->SetChannelProperties(type, stream, 1);
        ActivateSource(pPoint->GetName());
    } else if (mode.CompareNoCase(_T("SINK")) == 0) {
        pPoint->SetChannelProperties(type, stream, 4);
        AddSink(pPoint->GetName());
    }
    CString count;
    long result = get(_T("NumberOfPoints"), count);
    long n = 0;
    // A count that is not a number is treated as 0, so no further keys are read.
    if (!ZuCStringHelper::GetAs(count, n, 10))
        n = 0;
    // The names are not used; reading stops at the first missing key so a
    // damaged count cannot keep the loop going.
    for (long k = 1; k <= n; ++k) {
        CString key, value;
        key.Format(_T("SIMDATAPOINT%ld"), k);
        result = get(key, value);
        if (result != 0)
            break;
    }
    return result;
}

DWORD ZuCSimulationDataRouter::LoadConfiguration(const CString& strPath) {
    ZuCExperimentAccessProvider* provider = ZuCSingletonExperimentAccessProvider::GetInstance();
    if (!provider)
        AfxThrowMemoryException();
    DWORD dwLastId = 0;
    ZuCIniAccessObject ini;
    const long opened = ini.Open(strPath);
    dwLastId = provider->ReportIniResult(opened, dwLastId);
    if (opened != 0)
        return dwLastId;
    const CString manager = ManagerSectionName();
    CString version;
    const long found = ini.GetValue(manager, _T("Version"), 1, version);
    dwLastId = provider->ReportIniResult(found, dwLastId);
    // The present configuration is dropped only once the manager section has shown a version. A
    // file without it leaves the current sources and sinks in place.
    if (found == 0) {
        ResetDataSources();
        for (POSITION pos = m_LoadedPoints.GetHeadPosition(); pos;) {
            ZuCSimulationDataPoint* pPoint = m_LoadedPoints.GetNext(pos);
            if (!pPoint)
                continue;
            const CString section = PointSection(pPoint->GetName());
            ZuTIniSection* pSection = nullptr;
            if (ini.FindSection(section, pSection) != 0 || !pSection)
                continue;
            // ActivateSource would read a whole bulk stream into the buffer while the sections are
            // still being processed. The mode is therefore switched off for the reading and set
            // again afterwards if it was on.
            const int bStream = pPoint->GetInitialStreamMode();
            pPoint->SetInitialStreamMode(0);
            ReadDataPointSection(section, pPoint, ini, dwLastId);
            if (bStream)
                pPoint->SetInitialStreamMode(1);
        }
        // The second pass follows the list in the manager section. A source that its own section
        // has already activated is left alone by ActivateSource; a different one replaces the
        // active source, so the last known name in the list wins.
        CString count;
        long n = 0;
        const long counted = ini.GetValue(manager, _T("NumberOfPoints"), 1, count);
        dwLastId = provider->ReportIniResult(counted, dwLastId);
        if (counted != 0 || !ZuCStringHelper::GetAs(count, n, 10))
            n = 0;
        // A damaged count stops at the first missing key.
        for (long k = 1; k <= n; ++k) {
            CString key, value;
            key.Format(_T("SIMDATAPOINT%ld"), k);
            const long result = ini.GetValue(manager, key, 1, value);
            dwLastId = provider->ReportIniResult(result, dwLastId);
            if (result != 0)
                break;
            // The point's name is what follows the last dot: "SIMULATIONDATAPOINT.File" gives
            // "File". A value without a dot is passed over, and so is a name that no loaded point
            // has.
            const int dot = value.ReverseFind(_T('.'));
            if (dot < 0)
                continue;
            const CString name = value.Mid(dot + 1);
            if (FindDataPoint(name))
                ActivateSource(name);
        }
    }
    dwLastId = provider->ReportIniResult(ini.Close(0), dwLastId);
    // Activating sources and adding sinks has set the flag on the way; what was just loaded does
    // not count as a change by the user.
    m_bModified = 0;
    return dwLastId;
}

namespace {

std::string Utf8Of(const CString& text) {
    return std::string(CStringA(text).GetString());
}

// The class library's ModifyMenu and InsertMenu by position, on the menu
// stand-in's items.
bool ModifyMenuItem(HMENU hMenu, size_t position, UINT id, const std::string& text) {
    if (!hMenu || position >= hMenu->items.size())
        return false;
    KorvantMenu::Item& item = hMenu->items[position];
    // The end flag is kept from the old item because it depends on the place in the menu and not
    // on the content; all other flags are replaced.
    item.flags = (item.flags & KORVANT_MF_END) | MF_STRING;
    item.id = id;
    item.text = text;
    return true;
}

bool InsertMenuItem(HMENU hMenu, size_t position, UINT id, const std::string& text) {
    if (!hMenu)
        return false;
    KorvantMenu::Item item;
    item.flags = MF_STRING;
    item.id = id;
    item.text = text;
    // A position beyond the end is cut back to it, so the item is appended where ModifyMenuItem
    // would refuse.
    if (position > hMenu->items.size())
        position = hMenu->items.size();
    hMenu->items.insert(hMenu->items.begin() + static_cast<long>(position), item);
    return true;
}

} // namespace

// Fills the Sources popup with one entry for each loaded point that can be a source. The popups
// are found by their full text including the part after the tab, ignoring case. Entries from an
// earlier call are not removed, so the popup should hold only its first entry and the separator.
// The answer is 0 if a popup is missing.
int ZuCSimulationDataRouter::UpdateSimulationMenu(CMenu* pMenu) {
    if (!pMenu || !pMenu->GetSafeHmenu())
        return 0;
    const auto popupOf = [](HMENU hMenu, const char* text) -> HMENU {
        for (const KorvantMenu::Item& item : hMenu->items)
            if (item.popup && strcasecmp(item.text.c_str(), text) == 0)
                return item.popup;
        return nullptr;
    };
    HMENU hSimulation = popupOf(pMenu->GetSafeHmenu(), "&Simulation\t800");
    // The entries below are those of the "Sources" popup (its "<None>" and
    // separator); written into the Simulation popup itself they would replace
    // Start and Stop, so the Sources popup is filled.
    HMENU hSubMenu = hSimulation ? popupOf(hSimulation, "Sources\t500") : nullptr;
    if (!hSubMenu)
        return 0;
    const int result = ModifyMenuItem(hSubMenu, 0, 38717, "<None>\t100") ? 1 : 0;
    std::vector<ZuCSimulationDataPoint*> sources;
    ForEachPoint(m_LoadedPoints, [&](ZuCSimulationDataPoint* p) {
        if (p->CanBeSource())
            sources.push_back(p);
    });
    if (sources.empty())
        return result;
    char suffix[32];
    // The digits after the tab rise from top to bottom. With three sources the separator gets
    // "149", the sources "110", "120" and "130", and the first entry has "100".
    std::snprintf(suffix, sizeof suffix, "\t1%d9", static_cast<int>(sources.size()) + 1);
    // The separator is rewritten while it is still at position 1. Each source is then inserted at
    // its own number, which pushes the separator down; with three sources it ends at position 4.
    ModifyMenuItem(hSubMenu, 1, 900, std::string("---") + suffix);
    for (size_t k = 1; k <= sources.size(); ++k) {
        std::snprintf(suffix, sizeof suffix, "\t1%d0", static_cast<int>(k));
        // The command id is 38717 plus the number of the source, so the first source gets 38718
        // and 38717 itself stays with "<None>". The numbers follow the order of the loaded points
        // and skip those that cannot be sources.
        InsertMenuItem(hSubMenu, k, static_cast<UINT>(38717 + k),
                       Utf8Of(sources[k - 1]->GetConfigurationInfoText(1)) + suffix);
    }
    return result;
}
