// The data-point router: loads the data-point plug-ins named in the
// registry and owns the points they create, keeps which point is the active
// source and which points are sinks, hands every new frame of the source to
// the sinks through its tracker, informs the player and diagnostic panels,
// keeps the data-point configuration in the experiment's settings file and
// records the source's buffered frames into a motion data file.
//
// Registered sinks (the scenes) and configured sinks are not owned; the
// loaded points are, and each is deleted before its plug-in library is
// freed. Runs on the host's user-interface thread only.
#pragma once

#include "Fablor.h"
#include "ZuCSimulationDataPoint.h"
#include "ZuCSimulationDataTracker.h"

#include "com/dispatch.h"
#include "mfc/resources.h"

#include <functional>
#include <set>
#include <string>

// The file chooser of motion data files (customising the File source,
// storing the buffered frames).
inline constexpr TCHAR kMotionDataFilter[] = _T("Motion Data file (*.mdf)|*.mdf||");

class ZuCSimulationDataChangeObject;
class ZuCIniAccessObject;

class ZuCSimulationDataRouter : public CObject {
    DECLARE_DYNCREATE(ZuCSimulationDataRouter)

public:
    explicit ZuCSimulationDataRouter(IDispatch* pHost = nullptr);
    ~ZuCSimulationDataRouter() override;

    void LoadDataPointPlugins();
    void UnloadDataPointPlugins();

    int GetDataPointNames(CStringList* pNames, long lMask);
    int ActivateSource(const CString& strName);
    int DeactivateSource(const CString& strName);
    int AddSink(const CString& strName);
    int RemoveSink(const CString& strName);
    void RegisterSink(ZuCSimulationDataPoint* pSink);
    void UnregisterSink(ZuCSimulationDataPoint* pSink);
    int SetChannelProperties(const CString& strName, const CString& strType,
                             const CString& strStream, long lMode);
    int GetStreamTypes(const CString& strName, CStringList* pTypes);
    int GetBodyNames(const CString& strSource, int* pCount, CStringList* pNames);
    int IsDataPointConfigured(const CString& strName);
    CString GetConfigurationInfoText(const CString& strName, int bFull);
    CString GetSourceName(int nIndex);
    int GetRecentIndex(const CString& strSource, unsigned long* pIndex);
    int GetBufferedFrames(const CString& strName, unsigned long& n);
    int GetFrameBufferSize(const CString& strName, unsigned long& n);
    void SetFrameBufferSize(const CString& strName, unsigned long n);
    int IsAtEnd(const CString& strName);
    int IsBulkSource(const CString& strSource);
    int IsStreamSource(const CString& strSource);

    int GetNext(const CString& strSource);
    int GetPrevious(const CString& strSource);
    int JumpToFrame(const CString& strSource, unsigned long uIndex);
    int GotoFirstFrame(const CString& strSource);
    int GotoLastFrame(const CString& strSource);
    int PollDataPoints();
    int StreamToBuffer();
    int StoreFrames(const CString& strType, const CString& strStream);

    int GoOnline();
    void GoOffline();
    int ResetDataSources();

    DWORD SaveConfiguration(const CString& strPath);
    DWORD LoadConfiguration(const CString& strPath);

    int HandleNotification(long lCode, long lValue, void* pValue);
    int CustomizeDataPoint(const CString& strSource);
    // The player's "Customize Data Source" sheet (command 38716): the page of
    // every loaded point that can be a source, the active source's first. On
    // OK the point whose page is active is taken. 0 without an active source.
    int CustomizeSources(const CString& strActiveSource);
    // Fills the submenu of "&Simulation\t800" with "<None>" and one entry
    // per point that can be a source; 0 when the menu has no such entry.
    int UpdateSimulationMenu(CMenu* pMenu);
    void SetInitialStreamMode(int bMode);
    int GetInitialStreamMode();

    void AddChangeObject(ZuCSimulationDataChangeObject* pObject);
    void RemoveChangeObject(ZuCSimulationDataChangeObject* pObject);
    void NotifyPlayerCommand(int nCommand);
    void NotifyMode(int nMode);
    void NotifyConfigurationText(const CString& strText);

    void ShowError(ZuTErrorDefEx* pError);
    void ShowDataPointError(const CString& strName);

    int IsConfigurationModified() const { return m_bModified; }
    void SetConfigurationModified();
    // The last entry of the loaded points is null (a plug-in did not load).
    bool IsLastLoadedPointMissing() const;
    ZuCSimulationDataPoint* FindDataPoint(const CString& strName) const;
    ZuCSimulationDataPoint* FindSource(const CString& strName) const;
    ZuCSimulationDataPoint* FindSink(const CString& strName) const;

    // Until the scene is built here, whoever owns the scenes tells the
    // router how a registered sink reconnects its bodies to a new source.
    void SetSinkRefresh(std::function<void(ZuCSimulationDataPoint*)> refresh) {
        m_SinkRefresh = std::move(refresh);
    }

    // The player's way of being switched offline when a source asks for it.
    void SetOfflineRequest(std::function<void()> request) { m_OfflineRequest = std::move(request); }

    // Written into the settings files' manager section name.
    static CString ManagerSectionName();

private:
    ZuCSimulationDataPoint* SourceOrFirst(const CString& strName) const;
    void HandOn(const CString& strSource, ZuCSimulationDataFrame* pFrame, unsigned long uIndex);
    void SendToSinks();
    void CollectSinkErrors();
    void ShowErrorOnce(ZuTErrorDefEx* pError);
    void CloseAll();
    HMODULE& LibraryOfKind(int nKind);
    ZuCSimulationDataPoint* CreatePointFrom(HMODULE hLibrary);
    long WriteDataPointSection(const CString& strSection, ZuCSimulationDataPoint* pPoint,
                               ZuCIniAccessObject& ini, DWORD& dwLastId);
    long ReadDataPointSection(const CString& strSection, ZuCSimulationDataPoint* pPoint,
                              ZuCIniAccessObject& ini, DWORD& dwLastId);

    CTypedPtrList<CPtrList, ZuCSimulationDataPoint*> m_RegisteredSinks;
    CTypedPtrList<CPtrList, ZuCSimulationDataPoint*> m_ActiveSources;
    CTypedPtrList<CPtrList, ZuCSimulationDataPoint*> m_ConfiguredSinks;
    CTypedPtrList<CPtrList, ZuCSimulationDataPoint*> m_LoadedPoints;
    CTypedPtrList<CPtrList, ZuCSimulationDataChangeObject*> m_ChangeObjects;
    ZuCTvFablor m_Fablor;
    HMODULE m_hFileLibrary = nullptr;
    ZuCSimulationDataTracker m_Tracker;
    int m_bModified = 0;
    HMODULE m_hHardwareLibrary = nullptr;
    HMODULE m_hNetworkLibrary = nullptr;

    IDispatch* m_pHost = nullptr;
    std::function<void(ZuCSimulationDataPoint*)> m_SinkRefresh;
    std::function<void()> m_OfflineRequest;
    // Sink errors already shown since the configuration last changed: a
    // scene that misses a body would otherwise report it on every frame.
    std::set<std::string> m_ShownSinkErrors;
};
