// The component's experiment support: which files of the host's experiment
// the component handles (the scene ".wrl" and the experiment settings file
// ".esd"), opening and closing scenes through the host, loading and saving
// the scene settings of the open document, reloading a scene, and keeping
// the experiment in step when scenes are added, replaced or renamed.
#pragma once

#include "ZuCExperimentAccessProvider.h"

#include "mfc/mfccoll.h"

#include <memory>
#include <vector>

class ZuCOrbaneDoc;

class ZuCOrbaneExperiment : public ZuCExperimentSupporter {
public:
    ZuCOrbaneExperiment();
    ~ZuCOrbaneExperiment() override;

    // The one instance, created on first use.
    static ZuCOrbaneExperiment* GetInstance();
    // Experiment root, experiment name without its extension, ".esd"; the
    // root alone without an experiment.
    static CString GetSettingsPath();

    long IsModified() override;
    long GetSecondStateFlag() override;
    long CanHandleFile(const CString& strFile, const CString& strSecond) override;
    long InsertFile(const CString& strFile, const CString& strSecond, long lValue) override;
    long OpenFile(const CString& strFile, const CString& strSecond) override;
    long CloseFile(const CString& strFile, const CString& strSecond) override;
    void OnFileNotification(const CString& strFile) override;
    long ExtendContextMenu(HMENU hMenu, long lValue, const CString& strFile) override;
    void GetSceneFiles(const CString& strFile, CStringArrayT<TCHAR>& files) override;
    void SaveFile(const CString& strFile) override;
    long QueryFileFirst(const CString& strFile) override;

    BOOL ReloadScene(const CString& strOldName, const CString& strNewName, BOOL bReload);

    // Handlers of the host's notifications 206, 207, 208, 215 and 216.
    LONG_PTR RenameSettingsFile(LONG_PTR lFirst, LONG_PTR lSecond);
    void ClearInsertedFiles() { m_InsertedFiles.RemoveAll(); }
    long OpenInsertedFiles();
    void AddScenesToExperiment(LONG_PTR lTable);
    void ReplaceScene(LONG_PTR lTable);

    const CStringList& GetInsertedFiles() const { return m_InsertedFiles; }
    // Whether the last SaveFile wrote the settings.
    BOOL LastSaveSucceeded() const { return m_bLastSaveSucceeded; }

private:
    // A text whose address goes to the host: kept until the next handler
    // that hands out texts starts.
    LONG_PTR HoldText(const CString& strText);
    void ReleaseHeldTexts();
    void Notify(long lCode, LONG_PTR lValue);

    CStringList m_InsertedFiles;
    struct HeldText {
        CStringA text;
        const char* pointer = nullptr;
    };
    std::vector<std::unique_ptr<HeldText>> m_HeldTexts;
    BOOL m_bLastSaveSucceeded = FALSE;
};
