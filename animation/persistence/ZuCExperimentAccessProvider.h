// Access to the host's experiment, and the error reporting of experiment and
// settings-file failures.
//
// The provider looks the host's experiment interface up afresh for every
// operation (among the host's components, by interface identifier), makes
// one call and releases it again. Without a host, an experiment component or
// an experiment, every operation answers its neutral result. One provider
// exists per process (ZuCSingletonExperimentAccessProvider::GetInstance).
// ZuCExperimentSupporter is the base of the component's experiment support.
#pragma once

#include "Fablor.h"
#include "HostExperiment.h"

#include "mfc/afx.h"
#include "mfc/resources.h"

class ZuCExperimentAccessProvider : public CObject {
public:
    ZuCExperimentAccessProvider() = default;
    ~ZuCExperimentAccessProvider() override = default;

    // The experiment interface with a reference for the caller; null when
    // the host, its components or an experiment component is missing.
    static IKorvantExperiment* GetExperimentInterface();

    CString GetRootDirectory();
    bool IsFileInExperiment(const CString& strPath);
    bool AddFileToExperiment(const CString& strPath, const CString& strSecondPath, DWORD dwFlags);
    CString GetRelativePath(const CString& strPath);
    CString GetAbsolutePath(const CString& strPath);
    // The host's file query (position 30); false without an experiment.
    bool QueryExperimentFile(const CString& strPath);
    // The host's path operations (positions 25 and 26); a reported error is shown.
    void ExperimentPathOperation(const CString& strPath);
    void ExperimentPathsOperation(const CString& strPath, const CString& strSecondPath);
    // The extension interface's path operation; nothing when it is missing.
    void ExperimentExtensionOperation(const CString& strPath);

    // 0 keeps the previous id; any other settings-file result code becomes
    // error 1000 + offset in the provider's error module.
    DWORD ReportIniResult(long lResult, DWORD dwPreviousId);
    void InitErrorReporting(int nMainModule, long lSubModule, IDispatch* pHost);
    // A number of a settings file that the field it is read into cannot hold:
    // a warning naming the file, the section, the key, the value and what the
    // field holds, logged and printed to the host's output window.
    void ReportNumberOutOfRange(const CString& strFile, const CString& strSection,
                                const CString& strKey, const CString& strValue,
                                const CString& strRange);
    ZuCTvFablor& GetErrorObject() { return m_Fablor; }

    // The error number ReportIniResult sets for a result code.
    static UINT IniErrorNumber(long lResult);

protected:
    bool ShowHostError(LONG lErrorId);
    ZuCTvFablor m_Fablor;
};

class ZuCSingletonExperimentAccessProvider : public ZuCExperimentAccessProvider {
public:
    static ZuCSingletonExperimentAccessProvider* GetInstance();
};

class ZuCExperimentSupporter : public CObject {
public:
    ZuCExperimentSupporter() = default;
    ~ZuCExperimentSupporter() override = default;

    virtual long IsModified();                                                              // 1
    virtual long GetSecondStateFlag();                                                      // 2
    virtual long CanHandleFile(const CString& strFile, const CString& strSecond);           // 3
    virtual long InsertFile(const CString& strFile, const CString& strSecond, long lValue); // 4
    virtual long DeleteFile(const CString& strFile);                                        // 5
    virtual long OpenFile(const CString& strFile, const CString& strSecond);                // 6
    virtual long CloseFile(const CString& strFile, const CString& strSecond);               // 7
    virtual void OnFileNotification(const CString& strFile);                                // 8
    virtual long ExtendContextMenu(HMENU hMenu, long lValue, const CString& strFile);       // 9
    virtual void GetSceneFiles(const CString& strFile, CStringArrayT<TCHAR>& files);        // 10
    virtual void SaveFile(const CString& strFile);                                          // 11
    virtual void OnHostValue12(LONG_PTR lValue);                                            // 12
    virtual void OnHostValue13(LONG_PTR lValue);                                            // 13
    virtual long QueryFileFirst(const CString& strFile);                                    // 14
    virtual long QueryFileSecond(const CString& strFile);                                   // 15

    // The host's state word: bit 0 modified, bit 1 the second state flag.
    long GetStateWord();
};
