// The component's player: owns the data-point router, switches between
// online operation (live sources are polled and every frame is shown) and
// offline replay of the active source's buffer, and runs the motion
// player's commands (first, previous, stop, next, last, replay, loop, frames
// while a button is held). The application object calls OnIdle once per
// host idle call and routes the player's command identifiers to it first.
#pragma once

#include "ZuCSimulationDataRouter.h"

#include "mfc/winapp.h"

#include <functional>

// Command identifiers of the player (the resource library's string ids).
enum : UINT {
    ZuID_SIMULATION_START = 38714,
    ZuID_SIMULATION_STOP = 38715,
    ZuID_SIMULATION_CUSTOMIZE = 38716,
    ZuID_SIMULATION_NONE = 38717,
    ZuID_SIMULATION_POINT_FIRST = 38718,
    ZuID_SIMULATION_POINT_LAST = 38721,
    ZuID_PLAYER_STORE = 38743,
    ZuID_PLAYER_STREAM = 38744,
    ZuID_PLAYER_FIRST = 38745,
    ZuID_PLAYER_PREVIOUS = 38746,
    ZuID_PLAYER_STOP = 38747,
    ZuID_PLAYER_NEXT = 38748,
    ZuID_PLAYER_LAST = 38749,
    ZuID_PLAYER_LOOP = 38750,
    ZuID_PLAYER_REPLAY = 38751,
    ZuID_PLAYER_PREVIOUS_HELD = 38752,
    ZuID_PLAYER_NEXT_HELD = 38753,
    ZuID_PLAYER_POINT_LIST = 6241,
};

// Player commands.
enum {
    ZuPLAYER_STOPPED = 0,
    ZuPLAYER_REPLAY = 1,
    ZuPLAYER_LOOP = 2,
    ZuPLAYER_PREVIOUS_HELD = 3,
    ZuPLAYER_NEXT_HELD = 4,
};

class ZuCSimulationDataControler : public CCmdTarget {
    DECLARE_DYNCREATE(ZuCSimulationDataControler)

public:
    explicit ZuCSimulationDataControler(IDispatch* pHost = nullptr);
    ~ZuCSimulationDataControler() override;

    ZuCSimulationDataRouter& GetRouter() { return m_Router; }

    int GetDataPointNames(CStringList* pNames, long lMask);
    CString GetDataPointName(int nIndex);
    CString GetConfigurationInfoText(const CString& strName, int bFull);
    int GetStreamTypes(const CString& strName, CStringList* pTypes);
    int GetNumberOfBodies(const CString& strName, CStringList* pNames);
    void SetMode(int nMode);
    int IsOnline() const { return m_nMode == 0; }
    void SetPlayerCommand(const CString& strName, int nCommand);
    int GetPlayerCommand(const CString& strName) const;
    int IsReplaying() const { return m_nCommand == ZuPLAYER_REPLAY || m_nCommand == ZuPLAYER_LOOP; }
    void OnIdle();
    int SelectDataPoint(const CString& strName);
    int DeselectDataPoint(const CString& strName);
    int SetChannelProperties(const CString& strName, const CString& strType,
                             const CString& strStream, long lMode);
    int CustomizeDataPoint(const CString& strName);
    int GetRecentIndex(const CString& strName, unsigned long* pIndex);
    int JumpToFrame(const CString& strName, unsigned long uIndex);
    int GetBufferedFrames(const CString& strName, unsigned long& n);
    int GetFrameBufferSize(const CString& strName, unsigned long& n);
    void SetFrameBufferSize(const CString& strName, unsigned long n);
    int IsDataPointConfigured(const CString& strName);
    void RegisterSink(ZuCSimulationDataPoint* pSink);
    void UnregisterSink(ZuCSimulationDataPoint* pSink);
    void AddChangeObject(ZuCSimulationDataChangeObject* pObject);
    void RemoveChangeObject(ZuCSimulationDataChangeObject* pObject);
    DWORD LoadConfiguration(const CString& strPath);
    DWORD SaveConfiguration(const CString& strPath);
    int GetInitialStreamMode();
    void SetInitialStreamMode(int bMode);
    int HandleNotification(long lCode, long lValue, void* pValue);
    int UpdateSimulationMenu(CMenu* pMenu) { return m_Router.UpdateSimulationMenu(pMenu); }
    int IsConfigurationModified() const;
    int ResetDataSources();
    void GetCommandState(const CString& strName, UINT nID, int* pEnabled, int* pChecked);

    // Runs one of the player's commands; FALSE for an identifier it does
    // not handle.
    BOOL OnCommand(UINT nID);
    // The update of a command's menu entry or button: GetCommandState with
    // the active source; the "<None>" and data-point entries of the menu.
    void OnUpdateCommand(UINT nID, CCmdUI* pCmdUI);
    // The class library's protocol: a handler query answers and runs
    // nothing, an update request reaches the update handler.
    BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, void* pHandlerInfo) override;

    // How the player tells the host about mode changes (code 1 with 0 or 2);
    // the application object connects it to its host notification.
    void SetHostNotification(std::function<void(long, long)> notify) {
        m_NotifyHost = std::move(notify);
    }

private:
    void SetCommandAndNotify(int nCommand);

    ZuCSimulationDataRouter m_Router;
    int m_nMode = 1;
    int m_nCommand = ZuPLAYER_STOPPED;
    std::function<void(long, long)> m_NotifyHost;
};
