/*
 * Connects the component's scene with the host's experiment: it opens, closes, saves, reloads and
 * replaces the scene file and the settings file that goes with it. The ending of a file name
 * decides which of the two it is and so which path it takes. Settings can be loaded only into an
 * open scene, so where both files are opened the scene goes first. Settings are read into and
 * written from the first document of the collection, which has to be asked for again after a
 * close. Texts passed along in notifications stay in the instance until the next rename or
 * replace.
 */
#include "ZuCOrbaneExperiment.h"

#include "ZuCDocumentCollection.h"
#include "ZuCObservers3D.h"
#include "ZuCOrbaneApp.h"
#include "ZuCOrbaneDoc.h"
#include "ZuCOrbaneView.h"
#include "ZuCScene3D.h"
#include "ZuCSimulationDataControler.h"

#include "com/bstr.h"
#include "mfc/docview.h"
#include "win32/paths.h"

#include <cstdio>
#include <filesystem>
#include <memory>

namespace {

enum class FileKind { Other, Scene, Settings };

// The last three characters decide; names of fewer than four never count.
FileKind KindOf(const CString& strName) {
    if (strName.GetLength() < 4)
        return FileKind::Other;
    // Upper and lower case are the same here: "part.WRL" gives the tail "WRL" and counts as a
    // scene.
    const CString tail = strName.Right(3);
    if (tail.CompareNoCase(_T("wrl")) == 0)
        return FileKind::Scene;
    if (tail.CompareNoCase(_T("esd")) == 0)
        return FileKind::Settings;
    return FileKind::Other;
}

ZuCDocumentCollection* Documents() {
    return ZuGetOrbaneApp().GetDocumentCollection();
}

ZuCOrbaneDoc* FirstDocument() {
    return Documents()->GetFirstDocument();
}

// Null both when no document is open and when the first one has no scene, so callers need a single
// test.
ZuCScene3D* FirstScene() {
    ZuCOrbaneDoc* doc = FirstDocument();
    return doc ? doc->GetScene() : nullptr;
}

ZuCOrbaneDoc* DocumentWithPath(const CString& strPath) {
    POSITION pos = Documents()->GetList().GetHeadPosition();
    while (pos) {
        ZuCOrbaneDoc* doc = Documents()->GetList().GetNext(pos);
        if (doc->GetPathName().CompareNoCase(strPath) == 0)
            return doc;
    }
    return nullptr;
}

// Tries to open the file for reading, which also rules out one that exists but can't be read.
// FileExists below asks only whether it is there.
bool FileOpens(const CString& strPath) {
    std::FILE* file = std::fopen(CStringA(strPath), "rb");
    if (file == nullptr)
        return false;
    std::fclose(file);
    return true;
}

bool FileExists(const CString& strPath) {
    std::error_code ec;
    // The error code overload keeps a bad path from throwing; an error simply reads as not
    // existing.
    return std::filesystem::exists(std::string(CStringA(strPath)), ec);
}

CString FileNameOf(const CString& strPath) {
    return CString(korvant::FileNameOf(std::string_view(CStringA(strPath))).c_str());
}

// Throws when there is no provider, so callers can use the result without a test.
ZuCExperimentAccessProvider* Provider() {
    ZuCExperimentAccessProvider* provider = ZuCSingletonExperimentAccessProvider::GetInstance();
    if (provider == nullptr)
        AfxThrowMemoryException();
    return provider;
}

// Created by the first GetInstance call and kept until the program ends; it owns the held texts
// and the list of inserted files.
std::unique_ptr<ZuCOrbaneExperiment> g_pInstance;

} // namespace

ZuCOrbaneExperiment::ZuCOrbaneExperiment() = default;
ZuCOrbaneExperiment::~ZuCOrbaneExperiment() = default;

ZuCOrbaneExperiment* ZuCOrbaneExperiment::GetInstance() {
    if (!g_pInstance)
        g_pInstance = std::make_unique<ZuCOrbaneExperiment>();
    return g_pInstance.get();
}

// Joins the experiment's root directory, its name without the last extension, and ".esd"; a name
// "Demo.v2.exp" gives "Demo.v2.esd". No separator is added between directory and name. Without an
// experiment the result is the bare root directory.
CString ZuCOrbaneExperiment::GetSettingsPath() {
    CString path = Provider()->GetRootDirectory();
    IKorvantExperiment* experiment = ZuCExperimentAccessProvider::GetExperimentInterface();
    if (experiment == nullptr)
        return path;
    BSTR name = nullptr;
    experiment->GetName(&name);
    experiment->Release();
    std::string text = korvant::Utf8FromBstr(name);
    SysFreeString(name);
    const std::size_t dot = text.rfind('.');
    if (dot != std::string::npos)
        text.erase(dot);
    return path + CString(text.c_str()) + _T(".esd");
}

// ---- held texts and notifications ---------------------------------------------

LONG_PTR ZuCOrbaneExperiment::HoldText(const CString& strText) {
    // Returns the address of a pointer to the text, not the text itself, so a receiver has to
    // dereference once. Each entry is allocated on its own: the vector may grow and move its
    // elements without changing an address handed out earlier.
    auto held = std::make_unique<HeldText>();
    held->text = CStringA(strText);
    held->pointer = held->text.GetString();
    const LONG_PTR address = reinterpret_cast<LONG_PTR>(&held->pointer);
    m_HeldTexts.push_back(std::move(held));
    return address;
}

// Every address that HoldText returned is invalid after this, including text pointers that
// ReplaceScene put into a caller's table.
void ZuCOrbaneExperiment::ReleaseHeldTexts() {
    m_HeldTexts.clear();
}

void ZuCOrbaneExperiment::Notify(long lCode, LONG_PTR lValue) {
    ZuGetOrbaneApp().NotifyBrennet(lCode, lValue, 0, FALSE);
}

// ---- overrides -------------------------------------------------------------------

long ZuCOrbaneExperiment::IsModified() {
    // The player's configuration is asked first, then each open document; the first nonzero answer
    // is the result.
    ZuCSimulationDataControler* player = ZuGetOrbaneApp().GetSimulationDataControler();
    if (player && player->IsConfigurationModified())
        return player->IsConfigurationModified();
    POSITION pos = Documents()->GetList().GetHeadPosition();
    while (pos) {
        ZuCOrbaneDoc* doc = Documents()->GetList().GetNext(pos);
        if (doc->GetSceneModified())
            return doc->GetSceneModified();
    }
    return 0;
}

// Answers 1 as soon as one open document, or the settings file, is not yet part of the experiment,
// and 0 when all of them are.
long ZuCOrbaneExperiment::GetSecondStateFlag() {
    ZuCExperimentAccessProvider* provider = Provider();
    POSITION pos = Documents()->GetList().GetHeadPosition();
    while (pos) {
        ZuCOrbaneDoc* doc = Documents()->GetList().GetNext(pos);
        if (!provider->IsFileInExperiment(provider->GetRelativePath(doc->GetPathName())))
            return 1;
    }
    // The experiment settings file counts with or without an open document.
    if (!provider->IsFileInExperiment(provider->GetRelativePath(GetSettingsPath())))
        return 1;
    return 0;
}

long ZuCOrbaneExperiment::CanHandleFile(const CString& strFile, const CString& strSecond) {
    if (!strSecond.IsEmpty())
        return 0;
    switch (KindOf(strFile)) {
    case FileKind::Settings:
        return 1;
    case FileKind::Scene:
        // A scene can be taken only while no document is open, in line with the limit of one
        // document. Settings files are accepted at any time.
        return FirstDocument() == nullptr ? 1 : 0;
    default:
        return 0;
    }
}

long ZuCOrbaneExperiment::InsertFile(const CString& strFile, const CString& strSecond, long) {
    if (!strSecond.IsEmpty() || KindOf(strFile) == FileKind::Other)
        return 0;
    // The file is only noted here; OpenInsertedFiles opens it once its partner has arrived.
    m_InsertedFiles.AddTail(strFile);
    return 1;
}

// Returns 1 on success and 0 otherwise. A second file name is not supported and ends the call at
// once.
long ZuCOrbaneExperiment::OpenFile(const CString& strFile, const CString& strSecond) {
    if (!strSecond.IsEmpty())
        return 0;
    ZuCOrbaneApp& app = ZuGetOrbaneApp();
    switch (KindOf(strFile)) {
    case FileKind::Scene: {
        // A scene that is already open is not loaded again: the host is asked to show its
        // document, and the call counts as a success.
        if (ZuCOrbaneDoc* doc = DocumentWithPath(strFile)) {
            ZuITolvaneDocument host;
            host.AttachDispatch(
                app.GetRemoteInterface().GetExtendedInterface(CString(kDocumentInterfaceId)));
            if (host.m_lpDispatch)
                host.SetDocumentVisible(reinterpret_cast<LONG_PTR>(doc->GetDocTemplate()), strFile,
                                        TRUE);
            return 1;
        }
        // A missing or unreadable file ends here without a message.
        if (!FileOpens(strFile))
            return 0;
        const long answer = app.GetInterfaceManager()->GetApplication().OpenDocument(
            reinterpret_cast<LONG_PTR>(app.GetDocTemplate(0)), strFile);
        return answer != 0 ? 1 : 0;
    }
    case FileKind::Settings: {
        ZuCScene3D* scene = FirstScene();
        // LoadSettings answers 0 on success. The observers are reassigned only after that, since
        // the loaded settings may have changed what they refer to.
        if (scene == nullptr || scene->LoadSettings(strFile) != 0)
            return 0;
        scene->ReassignObservers();
        return 1;
    }
    default:
        return 0;
    }
}

long ZuCOrbaneExperiment::CloseFile(const CString& strFile, const CString& strSecond) {
    if (!strSecond.IsEmpty())
        return 0;
    ZuCOrbaneApp& app = ZuGetOrbaneApp();
    switch (KindOf(strFile)) {
    case FileKind::Scene: {
        if (!FileOpens(strFile))
            return 0;
        const long answer = app.GetInterfaceManager()->GetApplication().RemoveDocument(
            reinterpret_cast<LONG_PTR>(app.GetDocTemplate(0)), strFile);
        // RemoveDocument reports success with 0, the reverse of OpenDocument above, where a
        // nonzero answer is the success.
        return answer == 0 ? 1 : 0;
    }
    // Closing a settings file leaves the scene open. The file is read into it again, provided that
    // it belongs to the experiment.
    case FileKind::Settings: {
        ZuCExperimentAccessProvider* provider = Provider();
        if (!provider->IsFileInExperiment(provider->GetRelativePath(strFile)))
            return 0;
        ZuCScene3D* scene = FirstScene();
        if (scene == nullptr)
            return 0;
        return scene->LoadSettings(strFile) == 0 ? 1 : 0;
    }
    default:
        return 0;
    }
}

void ZuCOrbaneExperiment::OnFileNotification(const CString& strFile) {
    ZuCScene3D* scene = FirstScene();
    if (scene == nullptr)
        return;
    switch (KindOf(strFile)) {
    case FileKind::Settings:
        if (scene->LoadSettings(strFile) == 0)
            scene->ReassignObservers();
        break;
    case FileKind::Scene:
        // The same name is passed as old and new, which ReloadScene accepts only because the last
        // argument is TRUE.
        ReloadScene(strFile, strFile, TRUE);
        break;
    default:
        break;
    }
}

long ZuCOrbaneExperiment::ExtendContextMenu(HMENU hMenu, long, const CString& strFile) {
    if (hMenu == nullptr || KindOf(strFile) != FileKind::Scene)
        return 7;
    CMenu menu;
    menu.Attach(hMenu);
    CString text;
    KorvantLoadString(text, 6242);
    menu.InsertMenu(5, MF_BYPOSITION | MF_SEPARATOR);
    menu.InsertMenu(6, MF_BYPOSITION | MF_STRING, 38740, text);
    // The menu belongs to the host. Without Detach the CMenu destructor would destroy it when this
    // function returns.
    menu.Detach();
    return 7;
}

void ZuCOrbaneExperiment::GetSceneFiles(const CString& strFile, CStringArrayT<TCHAR>& files) {
    ZuCOrbaneDoc* doc = DocumentWithPath(strFile);
    // With no matching document the caller's array stays as it was, it is not emptied.
    if (doc == nullptr || doc->GetScene() == nullptr)
        return;
    CStringList list;
    doc->GetScene()->GetSceneFiles(list);
    files.SetSize(list.GetCount());
    int i = 0;
    POSITION pos = list.GetHeadPosition();
    while (pos)
        files.SetAt(i++, list.GetNext(pos));
}

void ZuCOrbaneExperiment::SaveFile(const CString& strFile) {
    // Reset before any test, so each early return below leaves the flag reading as a failed save.
    m_bLastSaveSucceeded = FALSE;
    ZuCOrbaneDoc* doc = FirstDocument();
    if (KindOf(strFile) != FileKind::Settings || doc == nullptr || doc->GetScene() == nullptr)
        return;
    // Only a written file clears the flag: a failed write keeps the
    // settings marked as unsaved.
    if (doc->GetScene()->SaveSettings(strFile) != 0)
        return;
    doc->SetSceneModified(FALSE);
    m_bLastSaveSucceeded = TRUE;
}

long ZuCOrbaneExperiment::QueryFileFirst(const CString&) {
    return 0;
}

// ---- reload ------------------------------------------------------------------------

BOOL ZuCOrbaneExperiment::ReloadScene(const CString& strOldName, const CString& strNewName,
                                      BOOL bReload) {
    // Closes the scene and opens it again, or another one in its place, carrying settings, window
    // layout and modified flag across. A plain reload needs just a new name; a replacement needs
    // two names that differ in more than case.
    ZuCOrbaneDoc* doc = FirstDocument();
    if (doc == nullptr)
        return FALSE;
    if (bReload ? strNewName.IsEmpty()
                : (strOldName.IsEmpty() || strNewName.IsEmpty() ||
                   strOldName.CompareNoCase(strNewName) == 0))
        return FALSE;
    if (doc->GetScene() == nullptr)
        return FALSE;
    ZuCOrbaneApp& app = ZuGetOrbaneApp();
    const CString tempDir = app.GetTempDirectory();
    std::error_code ec;
    if (tempDir.IsEmpty() || !std::filesystem::is_directory(std::string(CStringA(tempDir)), ec))
        return FALSE;
    // The settings go to a temporary file because the scene that holds them is gone once the
    // document closes.
    const CString tempFile = tempDir + _T("/") + FileNameOf(GetSettingsPath());
    doc->GetScene()->SaveSettings(tempFile);
    // Remembered here and set again at the end, since the reopened document starts out unmodified.
    const BOOL wasModified = doc->GetSceneModified();

    // The window state of the first view: its frame's placement and its
    // splitter proportions.
    WINDOWPLACEMENT placement{};
    BOOL havePlacement = FALSE;
    bool haveShares = false;
    double shareX = 1.0, shareY = 1.0;
    if (POSITION pos = doc->GetFirstViewPosition()) {
        CView* view = doc->GetNextView(pos);
        if (auto* sceneView = dynamic_cast<ZuCOrbaneView*>(view)) {
            sceneView->GetSplitterPositions(shareX, shareY);
            haveShares = true;
        }
        if (CFrameWnd* frame = view ? view->GetParentFrame() : nullptr)
            havePlacement = GetWindowPlacement(frame->GetSafeHwnd(), &placement);
    }

    // From here on doc may point to a deleted document, so the code below asks FirstDocument again
    // and doesn't use the old pointer.
    BOOL bResult = CloseFile(strOldName, CString());
    MSG msg;
    // Lets messages still queued by the close reach their windows before the new document is
    // opened.
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
    bool keepTemp = false;
    // If the close failed, the old document is still open with its settings, so the temporary file
    // can go and FALSE is returned.
    if (bResult) {
        bResult = OpenFile(strNewName, CString());
        if (bResult) {
            if (ZuCScene3D* scene = FirstScene(); scene && scene->LoadSettings(tempFile) == 0)
                scene->ReassignObservers();
            ZuCOrbaneDoc* reopened = FirstDocument();
            if (POSITION pos = reopened ? reopened->GetFirstViewPosition() : nullptr) {
                CView* view = reopened->GetNextView(pos);
                // Restoring the proportions marks the scene settings modified:
                // the reloaded scene is saved with the layout it shows.
                if (auto* sceneView = dynamic_cast<ZuCOrbaneView*>(view); sceneView && haveShares)
                    sceneView->SetSplitterPositions(shareX, shareY);
                if (CFrameWnd* frame = view ? view->GetParentFrame() : nullptr;
                    frame && havePlacement)
                    SetWindowPlacement(frame->GetSafeHwnd(), &placement);
            }
        } else {
            Documents()->UnlinkAll();
            // The temporary file is now the only copy of the settings.
            keepTemp = true;
            app.GetRemoteInterface().PrintToOutputWindow(_T("The scene settings were kept in ") +
                                                         tempFile);
        }
    }
    // The error code overload is used again, so a file that is missing or can't be deleted doesn't
    // throw.
    if (!keepTemp)
        std::filesystem::remove(std::string(CStringA(tempFile)), ec);
    if (wasModified)
        if (ZuCOrbaneDoc* reopened = FirstDocument())
            reopened->SetSceneModified(TRUE);
    return bResult;
}

// ---- notifications -------------------------------------------------------------------

long ZuCOrbaneExperiment::OpenInsertedFiles() {
    const long count = static_cast<long>(m_InsertedFiles.GetCount());
    if (count != 2)
        return count;
    const CString first = m_InsertedFiles.GetHead();
    const CString second = m_InsertedFiles.GetTail();
    if (first.GetLength() > 3 && second.GetLength() > 3) {
        // Whatever the order of insertion, the scene is opened first, because OpenFile refuses
        // settings while there is no scene.
        if (KindOf(first) == FileKind::Scene) {
            OpenFile(first, CString());
            OpenFile(second, CString());
        } else {
            OpenFile(second, CString());
            OpenFile(first, CString());
        }
    }
    m_InsertedFiles.RemoveAll();
    return count;
}

// Derives two settings names by swapping the last three characters: "demo.wrl" has 8, so the first
// 5, "demo.", are kept and the result is "demo.esd". The first argument is handed back unchanged,
// and if either is 0 nothing is done.
LONG_PTR ZuCOrbaneExperiment::RenameSettingsFile(LONG_PTR lFirst, LONG_PTR lSecond) {
    if (lFirst == 0 || lSecond == 0)
        return lFirst;
    // Frees the texts of the previous call; those held below must last until the next one, because
    // only their addresses go out.
    ReleaseHeldTexts();
    CString first(reinterpret_cast<LPCSTR>(lFirst));
    CString second(reinterpret_cast<LPCSTR>(lSecond));
    const CString firstSettings = first.Left(std::max(0, first.GetLength() - 3)) + _T("esd");
    const CString secondSettings = second.Left(std::max(0, second.GetLength() - 3)) + _T("esd");
    // Creates an empty file when there is none. The test matters, since opening an existing file
    // with "w" would wipe its contents.
    if (!FileExists(firstSettings))
        if (std::FILE* file = std::fopen(CStringA(firstSettings), "w"))
            std::fclose(file);
    Notify(205, HoldText(secondSettings));
    Notify(204, HoldText(firstSettings));
    return lFirst;
}

void ZuCOrbaneExperiment::AddScenesToExperiment(LONG_PTR lTable) {
    // The player stops, but the data-point settings the experiment loaded
    // stay: a scene added after them takes its motion data from them.
    if (ZuCSimulationDataControler* player = ZuGetOrbaneApp().GetSimulationDataControler()) {
        if (player->IsOnline())
            player->SetMode(1);
        else if (player->IsReplaying())
            player->OnCommand(ZuID_PLAYER_STOP);
    }
    auto* table = reinterpret_cast<LPCSTR*>(lTable);
    if (table == nullptr)
        return;
    ZuCExperimentAccessProvider* provider = Provider();
    // The table is a flat run of name and value pairs ended by a null name, hence the step of 2:
    // table[0] is a name, table[1] its value. Other names and null values are skipped.
    for (std::size_t i = 0; table[i] != nullptr; i += 2) {
        if (strcasecmp(table[i], "ISAScene") != 0 || table[i + 1] == nullptr)
            continue;
        const CString path(table[i + 1]);
        if (!OpenFile(path, CString()))
            continue;
        // The experiment keeps its files relative to its root.
        const CString settings = GetSettingsPath();
        // Settings that already belong to the experiment are left alone; what follows is only for
        // a scene new to it.
        if (provider->IsFileInExperiment(provider->GetRelativePath(settings)))
            continue;
        // The file is written before it is registered, so that it exists by then, and written a
        // second time below so that it also contains the restored default observers.
        SaveFile(settings);
        provider->AddFileToExperiment(provider->GetRelativePath(path), CString(), 0x10070000);
        provider->AddFileToExperiment(provider->GetRelativePath(settings), CString(), 0x10070000);
        if (ZuCScene3D* scene = FirstScene(); scene && scene->GetObservers())
            scene->GetObservers()->RestoreDefaultObservers();
        SaveFile(settings);
    }
}

// Goes through the same kind of table as AddScenesToExperiment, but swaps the open scene for the
// one named. It stops as soon as no document is left, since there is then nothing to replace.
void ZuCOrbaneExperiment::ReplaceScene(LONG_PTR lTable) {
    auto* table = reinterpret_cast<LPCSTR*>(lTable);
    if (table == nullptr)
        return;
    ReleaseHeldTexts();
    for (std::size_t i = 0; table[i] != nullptr && FirstDocument() != nullptr; i += 2) {
        if (strcasecmp(table[i], "ISAScene") != 0 || table[i + 1] == nullptr)
            continue;
        // Copied before the reload, because the document that holds the path is closed by it.
        const CString oldPath = FirstDocument()->GetPathName();
        const CString newPath(table[i + 1]);
        if (ReloadScene(oldPath, newPath, FALSE)) {
            Notify(205, HoldText(oldPath));
            Notify(204, HoldText(newPath));
            continue;
        }
        // No document here means that the old scene was closed and the new one didn't open, so its
        // removal is still reported. If the old one stayed open, this notification is left out.
        if (FirstDocument() == nullptr)
            Notify(205, HoldText(oldPath));
        // The table gets the old path back (a copy that outlives the call).
        const LONG_PTR held = HoldText(oldPath);
        // HoldText returns the address of the pointer, so it is dereferenced once to put the text
        // itself into the table.
        table[i + 1] = *reinterpret_cast<const char* const*>(held);
        Notify(216, lTable);
    }
}
