/*
 * Drives a motion player: it holds the mode and the player command and leaves the data points,
 * frames and files to its router. Menu and toolbar commands enter through OnCmdMsg, which passes
 * them to OnCommand to act or to OnUpdateCommand to set their look. OnIdle does the continuous
 * work, polling the sources when online and otherwise moving a frame at a time as the command
 * says. SetMode is the one way between the modes, and the router can ask for the offline mode
 * through a callback set in the constructor.
 */
#include "ZuCSimulationDataControler.h"

#include "mfc/cmdui.h"
#include "mfc/dialogs.h"

IMPLEMENT_DYNCREATE(ZuCSimulationDataControler, CCmdTarget)

ZuCSimulationDataControler::ZuCSimulationDataControler(IDispatch* pHost) : m_Router(pHost) {
    // The callback holds a bare this, which is sound because the router is a member. It runs
    // through SetMode, so the host hears of a change the router asked for.
    m_Router.SetOfflineRequest([this] { SetMode(1); });
}

ZuCSimulationDataControler::~ZuCSimulationDataControler() = default;

int ZuCSimulationDataControler::GetDataPointNames(CStringList* pNames, long lMask) {
    return m_Router.GetDataPointNames(pNames, lMask);
}

CString ZuCSimulationDataControler::GetDataPointName(int nIndex) {
    return m_Router.GetSourceName(nIndex);
}

CString ZuCSimulationDataControler::GetConfigurationInfoText(const CString& strName, int bFull) {
    return m_Router.GetConfigurationInfoText(strName, bFull);
}

int ZuCSimulationDataControler::GetStreamTypes(const CString& strName, CStringList* pTypes) {
    return m_Router.GetStreamTypes(strName, pTypes);
}

int ZuCSimulationDataControler::GetNumberOfBodies(const CString& strName, CStringList* pNames) {
    int count = 0;
    // A failed query counts as no bodies, whatever it left in count.
    if (!m_Router.GetBodyNames(strName, &count, pNames))
        return 0;
    return count;
}

// Mode 1 is offline and any other value goes online. Repeating the current mode does nothing, so
// the host is not told twice.
void ZuCSimulationDataControler::SetMode(int nMode) {
    if (nMode == m_nMode)
        return;
    // Set before the router is called: should the router ask for offline from within GoOffline,
    // the nested SetMode(1) finds the mode already 1 and returns at once.
    m_nMode = nMode;
    if (nMode == 1) {
        if (m_NotifyHost)
            m_NotifyHost(1, 0);
        m_Router.GoOffline();
        return;
    }
    // The host is told only once the router is online. If that fails, the mode falls back to 1
    // without a word to the host, and the error names the data point at index 0, which this class
    // treats as the active one.
    if (m_Router.GoOnline()) {
        if (m_NotifyHost)
            m_NotifyHost(1, 2);
        return;
    }
    m_nMode = 1;
    m_Router.ShowDataPointError(GetDataPointName(0));
}

// Changes the command without telling the change objects; SetCommandAndNotify is the way that
// does. One command serves the whole player, and the name only has to be non-empty.
void ZuCSimulationDataControler::SetPlayerCommand(const CString& strName, int nCommand) {
    if (strName.IsEmpty() || IsOnline())
        return;
    if (nCommand != m_nCommand)
        m_nCommand = nCommand;
}

int ZuCSimulationDataControler::GetPlayerCommand(const CString&) const {
    return m_nCommand;
}

void ZuCSimulationDataControler::SetCommandAndNotify(int nCommand) {
    // The member changes first, so a change object that asks for the command while being notified
    // gets the new one.
    m_nCommand = nCommand;
    m_Router.NotifyPlayerCommand(nCommand);
}

void ZuCSimulationDataControler::OnIdle() {
    if (IsOnline()) {
        if (!m_Router.PollDataPoints()) {
            // Goes offline before showing the error, so the next idle call does not poll the
            // failed source again.
            SetMode(1);
            m_Router.ShowDataPointError(GetDataPointName(0));
        }
        return;
    }
    if (m_nCommand == ZuPLAYER_STOPPED)
        return;
    const CString name = GetDataPointName(0);
    int stepped = 0;
    // Each idle call moves one frame. With 3 frames, looping steps 1, 2, 3; the next GetNext fails
    // and JumpToFrame goes back to 1. A replay has no such jump and stops after 3, and a held
    // previous stops when there is no earlier frame.
    if (m_nCommand == ZuPLAYER_PREVIOUS_HELD) {
        stepped = m_Router.GetPrevious(name);
    } else {
        stepped = m_Router.GetNext(name);
        if (!stepped && m_nCommand == ZuPLAYER_LOOP)
            stepped = m_Router.JumpToFrame(name, 1);
    }
    // No step was possible, so playing ends, and the change objects are told so that their display
    // follows.
    if (!stepped)
        SetCommandAndNotify(ZuPLAYER_STOPPED);
}

int ZuCSimulationDataControler::SelectDataPoint(const CString& strName) {
    return m_Router.ActivateSource(strName);
}

int ZuCSimulationDataControler::DeselectDataPoint(const CString& strName) {
    return m_Router.DeactivateSource(strName);
}

int ZuCSimulationDataControler::SetChannelProperties(const CString& strName, const CString& strType,
                                                     const CString& strStream, long lMode) {
    return m_Router.SetChannelProperties(strName, strType, strStream, lMode);
}

int ZuCSimulationDataControler::CustomizeDataPoint(const CString& strName) {
    return m_Router.CustomizeDataPoint(strName);
}

int ZuCSimulationDataControler::GetRecentIndex(const CString& strName, unsigned long* pIndex) {
    return m_Router.GetRecentIndex(strName, pIndex);
}

int ZuCSimulationDataControler::JumpToFrame(const CString& strName, unsigned long uIndex) {
    return m_Router.JumpToFrame(strName, uIndex);
}

int ZuCSimulationDataControler::GetBufferedFrames(const CString& strName, unsigned long& n) {
    return m_Router.GetBufferedFrames(strName, n);
}

int ZuCSimulationDataControler::GetFrameBufferSize(const CString& strName, unsigned long& n) {
    return m_Router.GetFrameBufferSize(strName, n);
}

void ZuCSimulationDataControler::SetFrameBufferSize(const CString& strName, unsigned long n) {
    m_Router.SetFrameBufferSize(strName, n);
}

int ZuCSimulationDataControler::IsDataPointConfigured(const CString& strName) {
    return m_Router.IsDataPointConfigured(strName);
}

void ZuCSimulationDataControler::RegisterSink(ZuCSimulationDataPoint* pSink) {
    m_Router.RegisterSink(pSink);
}

void ZuCSimulationDataControler::UnregisterSink(ZuCSimulationDataPoint* pSink) {
    m_Router.UnregisterSink(pSink);
}

void ZuCSimulationDataControler::AddChangeObject(ZuCSimulationDataChangeObject* pObject) {
    m_Router.AddChangeObject(pObject);
}

void ZuCSimulationDataControler::RemoveChangeObject(ZuCSimulationDataChangeObject* pObject) {
    m_Router.RemoveChangeObject(pObject);
}

DWORD ZuCSimulationDataControler::LoadConfiguration(const CString& strPath) {
    return m_Router.LoadConfiguration(strPath);
}

DWORD ZuCSimulationDataControler::SaveConfiguration(const CString& strPath) {
    return m_Router.SaveConfiguration(strPath);
}

int ZuCSimulationDataControler::GetInitialStreamMode() {
    return m_Router.GetInitialStreamMode();
}

void ZuCSimulationDataControler::SetInitialStreamMode(int bMode) {
    m_Router.SetInitialStreamMode(bMode);
}

int ZuCSimulationDataControler::HandleNotification(long lCode, long lValue, void* pValue) {
    return m_Router.HandleNotification(lCode, lValue, pValue);
}

int ZuCSimulationDataControler::IsConfigurationModified() const {
    return m_Router.IsConfigurationModified();
}

// Streaming or playing has to end first, or the next idle call would go on working with sources
// that were just reset. Going offline tells the host, whereas stopping a replay here sends no
// notification.
int ZuCSimulationDataControler::ResetDataSources() {
    if (IsOnline())
        SetMode(1);
    else if (IsReplaying())
        m_nCommand = ZuPLAYER_STOPPED;
    return m_Router.ResetDataSources();
}

// Works out whether a command is available and checked. It is not a pure query: asking about a
// held command can also stop the player, as the two blocks near the end show.
void ZuCSimulationDataControler::GetCommandState(const CString& strName, UINT nID, int* pEnabled,
                                                 int* pChecked) {
    // Both start at 0, so an unknown command, or one for a data point that is not configured,
    // comes out disabled.
    int enabled = 0, checked = 0;
    const bool offline = !IsOnline();
    const bool replaying = IsReplaying();
    if (nID == ZuID_SIMULATION_STOP) {
        enabled = IsOnline();
    } else if (nID == ZuID_PLAYER_POINT_LIST || nID == ZuID_SIMULATION_CUSTOMIZE) {
        enabled = offline && !replaying;
        if (nID == ZuID_SIMULATION_CUSTOMIZE && strName.IsEmpty())
            enabled = 0;
    } else if (offline && m_Router.IsDataPointConfigured(strName)) {
        unsigned long buffered = 0, recent = 0;
        const int hasFrames = m_Router.GetBufferedFrames(strName, buffered);
        const int hasRecent = m_Router.GetRecentIndex(strName, &recent);
        switch (nID) {
        case ZuID_SIMULATION_START:
            enabled = !replaying;
            break;
        case ZuID_PLAYER_STREAM:
            enabled = !replaying && m_Router.IsStreamSource(strName);
            break;
        case ZuID_PLAYER_STORE:
            enabled = !replaying && hasFrames;
            break;
        case ZuID_PLAYER_FIRST:
        case ZuID_PLAYER_PREVIOUS:
        case ZuID_PLAYER_PREVIOUS_HELD:
            // Frames count from 1, so at frame 1 there is nothing to go back to.
            enabled = !replaying && hasRecent && recent > 1;
            break;
        case ZuID_PLAYER_STOP:
            enabled = replaying;
            break;
        case ZuID_PLAYER_NEXT:
        case ZuID_PLAYER_LAST:
        case ZuID_PLAYER_NEXT_HELD:
            // With 50 frames buffered, frame 20 can move on and frame 50 cannot.
            enabled = !replaying && hasFrames && hasRecent && buffered != recent;
            break;
        case ZuID_PLAYER_LOOP:
            // Loop and replay shut each other out, but the running one stays enabled so that it
            // can show its check mark.
            enabled = m_nCommand != ZuPLAYER_REPLAY && hasFrames;
            checked = m_nCommand == ZuPLAYER_LOOP;
            break;
        case ZuID_PLAYER_REPLAY:
            enabled = m_nCommand != ZuPLAYER_LOOP && hasFrames;
            // The check mark goes at the last frame, even before OnIdle finds no further frame and
            // stops the replay.
            checked = m_nCommand == ZuPLAYER_REPLAY && !m_Router.IsAtEnd(strName);
            break;
        default:
            break;
        }
    }
    if (nID == ZuID_PLAYER_PREVIOUS_HELD) {
        checked = m_nCommand == ZuPLAYER_PREVIOUS_HELD;
        // A held "previous" stops at the first frame.
        if (!enabled && m_nCommand == ZuPLAYER_PREVIOUS_HELD)
            m_nCommand = ZuPLAYER_STOPPED;
    }
    if (nID == ZuID_PLAYER_NEXT_HELD) {
        checked = m_nCommand == ZuPLAYER_NEXT_HELD;
        // Ends a held next once the command is no longer available. checked was read just before,
        // so this query still reports it as held and the following one does not.
        if (!enabled && m_nCommand == ZuPLAYER_NEXT_HELD)
            m_nCommand = ZuPLAYER_STOPPED;
    }
    // Either pointer may be null when the caller wants only the other answer.
    if (pEnabled)
        *pEnabled = enabled;
    if (pChecked)
        *pChecked = checked;
}

// Carries out a command on the active data point. TRUE means the command belongs to the player,
// even when its state left nothing to do; FALSE lets it travel on.
BOOL ZuCSimulationDataControler::OnCommand(UINT nID) {
    const CString name = GetDataPointName(0);
    const bool offline = !IsOnline();
    switch (nID) {
    case ZuID_SIMULATION_START:
        SetMode(0);
        return TRUE;
    case ZuID_SIMULATION_STOP:
        SetMode(1);
        return TRUE;
    case ZuID_SIMULATION_CUSTOMIZE:
        // With a null last entry (a plug-in that did not load) nothing is shown.
        if (!m_Router.IsLastLoadedPointMissing())
            m_Router.CustomizeSources(name);
        return TRUE;
    case ZuID_SIMULATION_NONE:
        DeselectDataPoint(name);
        return TRUE;
    case ZuID_PLAYER_STORE: {
        CFileDialog dialog(FALSE, _T("mdf"), _T("*.mdf"), OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY,
                           kMotionDataFilter);
        if (dialog.DoModal() == IDOK && offline && m_nCommand == ZuPLAYER_STOPPED)
            m_Router.StoreFrames(CString(_T("MDF")), dialog.GetPathName());
        return TRUE;
    }
    case ZuID_PLAYER_STREAM:
        // Change objects are told 0, streaming, for as long as StreamToBuffer runs, and then the
        // real mode again. m_nMode itself does not change.
        m_Router.NotifyMode(0);
        m_Router.StreamToBuffer();
        m_Router.NotifyMode(m_nMode);
        return TRUE;
    case ZuID_PLAYER_FIRST:
        m_Router.GotoFirstFrame(name);
        return TRUE;
    case ZuID_PLAYER_PREVIOUS:
    case ZuID_PLAYER_PREVIOUS_HELD:
        // The held variant also makes a single step here; repeated steps come from OnIdle while
        // the command is ZuPLAYER_PREVIOUS_HELD. Stepping is refused during playback, which moves
        // the frames itself.
        if (offline && m_nCommand == ZuPLAYER_STOPPED)
            m_Router.GetPrevious(name);
        return TRUE;
    case ZuID_PLAYER_STOP:
        // Notifies only on a real change, so stopping a stopped player is silent.
        if (m_nCommand != ZuPLAYER_STOPPED)
            SetCommandAndNotify(ZuPLAYER_STOPPED);
        return TRUE;
    case ZuID_PLAYER_NEXT:
    case ZuID_PLAYER_NEXT_HELD:
        if (offline && m_nCommand == ZuPLAYER_STOPPED)
            m_Router.GetNext(name);
        return TRUE;
    case ZuID_PLAYER_LAST:
        m_Router.GotoLastFrame(name);
        return TRUE;
    case ZuID_PLAYER_LOOP:
        if (offline && m_nCommand != ZuPLAYER_LOOP)
            SetCommandAndNotify(ZuPLAYER_LOOP);
        return TRUE;
    case ZuID_PLAYER_REPLAY:
        // A running loop changes straight to replay, without a stop in between.
        if (offline && m_nCommand != ZuPLAYER_REPLAY)
            SetCommandAndNotify(ZuPLAYER_REPLAY);
        return TRUE;
    default:
        break;
    }
    if (nID >= ZuID_SIMULATION_POINT_FIRST && nID <= ZuID_SIMULATION_POINT_LAST) {
        CStringList names;
        GetDataPointNames(&names, 1);
        // k counts from 1: an id 3 above ZuID_SIMULATION_NONE takes the name at index 2, and with
        // only two names nothing is selected. OnUpdateCommand must build its list with the same
        // mask, or an entry would select another point than the one it shows.
        const int k = static_cast<int>(nID - ZuID_SIMULATION_NONE);
        if (k <= names.GetCount())
            SelectDataPoint(names.GetAt(names.FindIndex(k - 1)));
        return TRUE;
    }
    return FALSE;
}

namespace {

// The gate for OnCmdMsg: a new command id outside these two ranges goes to the base class and
// never reaches OnCommand from there.
bool IsPlayerCommand(UINT nID) {
    return (nID >= ZuID_SIMULATION_START && nID <= ZuID_SIMULATION_POINT_LAST) ||
           (nID >= ZuID_PLAYER_STORE && nID <= ZuID_PLAYER_NEXT_HELD);
}

} // namespace

void ZuCSimulationDataControler::OnUpdateCommand(UINT nID, CCmdUI* pCmdUI) {
    const CString active = GetDataPointName(0);
    if (nID == ZuID_SIMULATION_NONE) {
        pCmdUI->Enable(!IsOnline());
        // This entry stands for no data point, so it is checked when none is active.
        pCmdUI->SetCheck(active.IsEmpty() ? 1 : 0);
        return;
    }
    if (nID >= ZuID_SIMULATION_POINT_FIRST && nID <= ZuID_SIMULATION_POINT_LAST) {
        CStringList names;
        GetDataPointNames(&names, 1);
        const int k = static_cast<int>(nID - ZuID_SIMULATION_NONE);
        // The menu ids are a fixed range, so those beyond the number of data points are switched
        // off.
        if (k > names.GetCount()) {
            pCmdUI->Enable(FALSE);
            pCmdUI->SetCheck(0);
            return;
        }
        const CString name = names.GetAt(names.FindIndex(k - 1));
        CString text = GetConfigurationInfoText(name, 1);
        // The entry keeps the host's merge order after its tab.
        if (pCmdUI->m_pMenu) {
            CString current;
            pCmdUI->m_pMenu->GetMenuString(pCmdUI->m_nIndex, current, MF_BYPOSITION);
            const int tab = current.Find(_T('\t'));
            // Keeps the tab and what follows it: an entry "Old", tab, "7" with the new text "New"
            // becomes "New", tab, "7". Without a tab the new text replaces it all.
            if (tab >= 0)
                text += current.Mid(tab);
        }
        pCmdUI->SetText(text);
        // Names are compared without regard to case, and with no active point no entry is checked.
        pCmdUI->SetCheck(!active.IsEmpty() && name.CompareNoCase(active) == 0 ? 1 : 0);
        pCmdUI->Enable(!IsOnline());
        return;
    }
    int enabled = 0, checked = 0;
    GetCommandState(active, nID, &enabled, &checked);
    pCmdUI->Enable(enabled);
    pCmdUI->SetCheck(checked);
}

BOOL ZuCSimulationDataControler::OnCmdMsg(UINT nID, int nCode, void* pExtra, void* pHandlerInfo) {
    if (!IsPlayerCommand(nID))
        return CCmdTarget::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
    // Player ids arriving with other notification codes are left to the base class.
    if (nCode != CN_COMMAND && nCode != CN_UPDATE_COMMAND_UI)
        return CCmdTarget::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
    // A handler query only learns that the player answers the command.
    if (pHandlerInfo) {
        // The caller only wants to know who would handle the command, so nothing may be carried
        // out here.
        static_cast<AFX_CMDHANDLERINFO*>(pHandlerInfo)->pTarget = this;
        return TRUE;
    }
    if (nCode == CN_UPDATE_COMMAND_UI) {
        if (pExtra)
            OnUpdateCommand(nID, static_cast<CCmdUI*>(pExtra));
        // Claims the update even without a command object, so no later target in the routing
        // changes the entry.
        return TRUE;
    }
    return OnCommand(nID);
}
