/*
 * Plays the host application for one automation component and keeps a record of what the component
 * asks of it. LoadComponent creates the component by its ProgID, hands it the application object
 * and a dispatch object of the desk's, then asks for its toolbars and navigator tab. From there
 * control runs both ways: the component calls named members that write into HostDesk and Impl,
 * while the desk's methods drive it with notifications, idle turns, command updates, menu picks
 * and double-clicks. Both sides share the single component_ pointer, and UnloadComponent must
 * release what came from the component before its library may be freed.
 */
#include "HostDesk.h"

#include "dispatchtools.h"

#include "com/bstr.h"
#include "com/proppages.h"
#include "com/runtime.h"

#include "mfc/cmdui.h"
#include "mfc/viewkit.h"

#include <algorithm>
#include <cctype>

namespace korvant::hostdesk {
namespace {

// The sender name that goes first in the calls made by Notify and Request.
constexpr const char* kSender = "Vistrel";

std::string TextOfBstr(BSTR text) {
    return Utf8FromBstr(text);
}

// A recording experiment: its methods log their number and paths in the shared ExperimentState and
// answer with values preset there. The state is held by reference, so it must outlive the object,
// which the component may keep for as long as it holds a reference.
class ExperimentObject final : public IKorvantExperiment, public IKorvantExperimentExtension {
public:
    explicit ExperimentObject(ExperimentState& state) : state_(state) {}

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (ppv == nullptr)
            return E_POINTER;
        *ppv = nullptr;
        // The class has two IUnknown bases, so a plain cast would be ambiguous. Going through
        // IKorvantExperiment each time also gives the same IUnknown pointer on repeated queries,
        // which COM identity needs. The extension is answered only while offerExtension is set, so
        // a caller can meet both kinds of experiment.
        if (riid == IID_IUnknown)
            *ppv = static_cast<IKorvantExperiment*>(this);
        else if (riid == IID_IKorvantExperimentExtension && state_.offerExtension)
            *ppv = static_cast<IKorvantExperimentExtension*>(this);
        if (*ppv == nullptr)
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++references_; }
    // The count is read once into a local, because after delete this no member may be touched. It
    // starts at 1, so the reference from new belongs to whoever receives the object.
    STDMETHODIMP_(ULONG) Release() override {
        const ULONG left = --references_;
        if (left == 0)
            delete this;
        return left;
    }
    STDMETHODIMP GetName(BSTR* pName) override {
        if (pName == nullptr)
            return E_POINTER;
        state_.calls.push_back("3");
        *pName = BstrFromUtf8(state_.name);
        return S_OK;
    }
    STDMETHODIMP GetRootDirectory(BSTR* pRoot) override {
        if (pRoot == nullptr)
            return E_POINTER;
        state_.calls.push_back("4");
        *pRoot = BstrFromUtf8(state_.rootDirectory);
        return S_OK;
    }
// Makes a method that logs its number and refuses the call: KORVANT_UNUSED_SLOT(5) defines
// Unused5, which pushes "5" and returns E_NOTIMPL. The log thus shows calls to these slots too.
#define KORVANT_UNUSED_SLOT(n)                                                                     \
    STDMETHODIMP Unused##n() override {                                                            \
        state_.calls.push_back(#n);                                                                \
        return E_NOTIMPL;                                                                          \
    }
    KORVANT_UNUSED_SLOT(5)
    KORVANT_UNUSED_SLOT(6)
    KORVANT_UNUSED_SLOT(7)
    KORVANT_UNUSED_SLOT(8)
    KORVANT_UNUSED_SLOT(9)
    KORVANT_UNUSED_SLOT(10)
    KORVANT_UNUSED_SLOT(11)
    KORVANT_UNUSED_SLOT(12)
    KORVANT_UNUSED_SLOT(13)
    KORVANT_UNUSED_SLOT(14)
    KORVANT_UNUSED_SLOT(15)
    KORVANT_UNUSED_SLOT(16)
    KORVANT_UNUSED_SLOT(17)
    KORVANT_UNUSED_SLOT(18)
    KORVANT_UNUSED_SLOT(19)
    KORVANT_UNUSED_SLOT(20)
    KORVANT_UNUSED_SLOT(21)
    KORVANT_UNUSED_SLOT(22)
    KORVANT_UNUSED_SLOT(23)
    KORVANT_UNUSED_SLOT(27)
    KORVANT_UNUSED_SLOT(28)
    KORVANT_UNUSED_SLOT(29)
#undef KORVANT_UNUSED_SLOT
    STDMETHODIMP AddFile(BSTR path, BSTR progId, BSTR secondPath, LONG flags,
                         LONG* pErrorId) override {
        if (pErrorId == nullptr)
            return E_POINTER;
        // The call is logged before the outcome is decided, so refused files show up in calls as
        // well. Success of the COM call says nothing about the file; the caller has to read
        // *pErrorId.
        state_.calls.push_back("24 " + TextOfBstr(path));
        *pErrorId = state_.addErrorId;
        // Only the low 16 bits decide whether the file is taken: 0x00020000 still adds it,
        // 0x00000003 does not. There is no check for duplicates, so a path added twice is listed
        // twice.
        if ((state_.addErrorId & 0xFFFF) == 0)
            state_.files.push_back(ExperimentFile{TextOfBstr(path), TextOfBstr(progId),
                                                  TextOfBstr(secondPath), flags});
        return S_OK;
    }
    STDMETHODIMP OnePath(BSTR path, LONG* pErrorId) override {
        if (pErrorId == nullptr)
            return E_POINTER;
        // Answers with the same preset addErrorId as AddFile, but leaves the file list alone.
        state_.calls.push_back("25 " + TextOfBstr(path));
        *pErrorId = state_.addErrorId;
        return S_OK;
    }
    STDMETHODIMP TwoPaths(BSTR path, BSTR secondPath, LONG* pErrorId) override {
        if (pErrorId == nullptr)
            return E_POINTER;
        state_.calls.push_back("26 " + TextOfBstr(path) + " " + TextOfBstr(secondPath));
        *pErrorId = state_.addErrorId;
        return S_OK;
    }
    STDMETHODIMP QueryFile(BSTR path, LONG* pResult) override {
        if (pResult == nullptr)
            return E_POINTER;
        state_.calls.push_back("30 " + TextOfBstr(path));
        *pResult = state_.queryResult;
        return S_OK;
    }
    STDMETHODIMP IsFileInExperiment(BSTR path, LONG* pResult) override {
        if (pResult == nullptr)
            return E_POINTER;
        const std::string text = TextOfBstr(path);
        // The comparison is exact, including case and slashes, against the path text AddFile
        // stored. The bool becomes 1 or 0 in *pResult.
        state_.calls.push_back("31 " + text);
        *pResult = std::any_of(state_.files.begin(), state_.files.end(),
                               [&](const ExperimentFile& file) { return file.path == text; });
        return S_OK;
    }
    STDMETHODIMP ExtensionPath(BSTR path) override {
        state_.calls.push_back("ext " + TextOfBstr(path));
        return S_OK;
    }

private:
    ExperimentState& state_;
    std::atomic<ULONG> references_{1};
};

// The component interface of the experiment component: a dispatch object
// that also offers the experiment provider.
class ExperimentComponentInterface final : public DispatchObject,
                                           public IKorvantExperimentProvider {
public:
    explicit ExperimentComponentInterface(ExperimentState& state) : state_(state) {}
    // Both bases declare the three IUnknown methods. Forwarding them to DispatchObject keeps one
    // reference count, whichever interface pointer the caller uses.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        return DispatchObject::QueryInterface(riid, ppv);
    }
    STDMETHODIMP_(ULONG) AddRef() override { return DispatchObject::AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return DispatchObject::Release(); }
    // No AddRef here: a new ExperimentObject starts with one reference, and that one passes to the
    // caller. Each call makes a fresh object, but they share one state, so their logs and files
    // run together.
    STDMETHODIMP GetExperiment(IKorvantExperiment** ppExperiment) override {
        if (ppExperiment == nullptr)
            return E_POINTER;
        *ppExperiment = new ExperimentObject(state_);
        return S_OK;
    }

protected:
    // Names the further interface this class offers beside those of DispatchObject. The pointer is
    // returned without a reference being added here.
    IUnknown* QueryOther(REFIID riid) override {
        if (riid == IID_IKorvantExperimentProvider)
            return static_cast<IKorvantExperimentProvider*>(this);
        return nullptr;
    }

private:
    ExperimentState& state_;
};

// One entry of the list that GetComponents returns. A null experiment marks a component without an
// experiment interface; a non-null one must outlive this item and the interfaces it hands out.
class ComponentItem final : public DispatchObject {
public:
    ComponentItem(std::string progId, ExperimentState* experiment) : progId_(std::move(progId)) {
        AddMember("GetProgID", [this](const DispatchArgs&, VARIANT* result) {
            SetText(result, progId_);
            return S_OK;
        });
        // The argument must be text that parses as a GUID, otherwise the caller gets a type
        // mismatch. An unknown but well-formed GUID is no error: the call succeeds and the result
        // is left without an object.
        AddMember("GetComponentInterface", [experiment](const DispatchArgs& args, VARIANT* result) {
            std::string id;
            GUID iid{};
            if (!args.Text(0, id) || !GuidFromString(id, iid))
                return DISP_E_TYPEMISMATCH;
            if (experiment == nullptr || iid != IID_KorvantExperimentComponentInterface)
                return S_OK; // VT_EMPTY: no such interface
            auto* object = new ExperimentComponentInterface(*experiment);
            SetDispatch(result, object);
            // Drops the reference from new. This counts on SetDispatch having taken one for the
            // result, which then keeps the object alive.
            object->Release();
            return S_OK;
        });
    }

private:
    std::string progId_;
};

// A fixed snapshot of component items. It takes over one reference to each item passed in and
// gives them back in the destructor, so the caller must not release them after the move.
class Components final : public DispatchObject {
public:
    explicit Components(std::vector<IDispatch*> items) : items_(std::move(items)) {
        AddMember("GetCount", [this](const DispatchArgs&, VARIANT* result) {
            SetLong(result, static_cast<LONG_PTR>(items_.size()));
            return S_OK;
        });
        AddMember("ItemByIndex", [this](const DispatchArgs& args, VARIANT* result) {
            LONG_PTR index = 0;
            if (!args.Long(0, index))
                return DISP_E_TYPEMISMATCH;
            // Valid indexes run from 0 to size - 1: with two items, 0 and 1 answer and 2 gives
            // DISP_E_BADINDEX. The sign is tested before the cast to an unsigned type.
            if (index < 0 || static_cast<std::size_t>(index) >= items_.size())
                return DISP_E_BADINDEX;
            SetDispatch(result, items_[static_cast<std::size_t>(index)]);
            return S_OK;
        });
    }
    ~Components() override {
        for (IDispatch* item : items_)
            item->Release();
    }

private:
    std::vector<IDispatch*> items_;
};

} // namespace

// The state behind HostDesk that the component reaches through dispatch handlers. Those handlers
// capture this object or the desk by reference, so both must stay at their address and outlive the
// calls. The four DispatchObject pointers each hold one reference, released in the destructor.
struct HostDesk::Impl {
    HostDesk& desk;
    ExperimentState experiment;
    bool experimentEnabled = false;
    // Holds one reference per entry, taken by AdviseIdleProcessing. It is given back by
    // UnadviseIdleProcessing, UnloadComponent or the destructor, whichever comes first for that
    // entry.
    std::vector<IKorvantIdleProcessing*> idle;
    HMENU assignedMenu = nullptr;
    // Set by TerminateComponent and cleared before Initialize, so that LoadComponent can tell a
    // component that gave up during Initialize from one that started.
    bool terminationPending = false;
    DispatchObject* remote = nullptr;
    DispatchObject* statusBar = nullptr;
    DispatchObject* menuBar = nullptr;
    DispatchObject* document = nullptr;

    explicit Impl(HostDesk& owner);
    ~Impl();
    // The desk owns the menu it is given: the next assignment or the destructor destroys it. Each
    // assignment adds one dump to desk.menus, and a null handle, which clears the bar, adds an
    // empty text.
    void AssignMenu(HMENU menu) {
        if (assignedMenu)
            DestroyMenu(assignedMenu);
        assignedMenu = menu;
        desk.menus.push_back(menu ? DumpMenu(menu) : std::string());
    }
};

namespace {

// The object the component receives in Initialize and calls back through. Most requests arrive as
// named dispatch members set up in the constructor; termination has its own interface, found
// through QueryOther.
class DeskRemoteInterface final : public DispatchObject, public ZuIComponentTerminationInterface {
public:
    explicit DeskRemoteInterface(HostDesk::Impl& impl);
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        return DispatchObject::QueryInterface(riid, ppv);
    }
    STDMETHODIMP_(ULONG) AddRef() override { return DispatchObject::AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return DispatchObject::Release(); }
    STDMETHODIMP TerminateComponent(BSTR bstrProgID) override;

protected:
    IUnknown* QueryOther(REFIID riid) override {
        if (riid == IID_ZuIComponentTerminationInterface)
            return static_cast<ZuIComponentTerminationInterface*>(this);
        return nullptr;
    }

private:
    HostDesk::Impl& impl_;
};

class Handlers final : public DispatchObject {
public:
    void Add(const char* name, DispatchHandler handler) { AddMember(name, std::move(handler)); }
};

} // namespace

DeskRemoteInterface::DeskRemoteInterface(HostDesk::Impl& impl) : impl_(impl) {
    HostDesk& desk = impl.desk;
    // The notification record travels as an address inside an integer argument, so sender and desk
    // must share one address space. A null address is answered with FALSE but is no call error,
    // whereas arguments of the wrong kind give DISP_E_TYPEMISMATCH.
    AddMember("NotifyBrennet", [&desk](const DispatchArgs& args, VARIANT* result) {
        std::string sender;
        LONG_PTR address = 0, flag = 0;
        if (!args.Text(0, sender) || !args.Long(1, address) || !args.Long(2, flag))
            return DISP_E_TYPEMISMATCH;
        auto* record = reinterpret_cast<ZuTNotificationRecord*>(address);
        if (record == nullptr) {
            SetLong(result, FALSE);
            return S_OK;
        }
        ReceivedNotification received{
            sender, record->lCode, record->lValue1, record->lValue2, "", static_cast<BOOL>(flag),
            ""};
        // What lValue1 holds depends on the code. For 7 it is read as a BSTR; for 204 and 205 it
        // is the address of a char pointer and is followed twice, a null inner pointer giving an
        // empty text. The texts are copied into the received entry before the record is freed.
        if (record->lCode == 7)
            received.helpFile = Utf8FromBstr(reinterpret_cast<BSTR>(record->lValue1));
        if ((record->lCode == 204 || record->lCode == 205) && record->lValue1 != 0) {
            const char* const* text = reinterpret_cast<const char* const*>(record->lValue1);
            received.text = *text ? *text : "";
        }
        desk.received.push_back(received);
        // The record is the host's from now on.
        ZuFreeNotificationRecord(record);
        SetLong(result, TRUE);
        return S_OK;
    });
    AddMember("GetExtendedInterface", [&impl](const DispatchArgs& args, VARIANT* result) {
        std::string id;
        if (!args.Text(0, id))
            return DISP_E_TYPEMISMATCH;
        // An unknown identifier still returns S_OK and leaves the result untouched, so the caller
        // has to look at the result for an object.
        if (id == kStatusBarInterfaceId)
            SetDispatch(result, impl.statusBar);
        else if (id == kDocumentInterfaceId)
            SetDispatch(result, impl.document);
        return S_OK;
    });
    AddMember("GetMenuBarInterface", [&impl](const DispatchArgs&, VARIANT* result) {
        SetDispatch(result, impl.menuBar);
        return S_OK;
    });
    // Documents open through the template the component handed over (a
    // class-library document template); without one the desk only records.
    AddMember("OpenDocument", [&desk](const DispatchArgs& args, VARIANT* result) {
        std::string path;
        LONG_PTR address = 0;
        if (!args.Text(1, path) || !args.Long(0, address))
            return DISP_E_TYPEMISMATCH;
        // Argument 0 is the template's address and argument 1 the path. A template that fails to
        // open gives the answer 0 and no entry in openedDocuments; with success, or without a
        // template, the path is recorded and the answer is 1.
        auto* docTemplate = reinterpret_cast<CDocTemplate*>(address);
        if (docTemplate != nullptr &&
            docTemplate->OpenDocumentFile(CString(path.c_str())) == nullptr) {
            SetLong(result, 0);
            return S_OK;
        }
        desk.openedDocuments.push_back(path);
        SetLong(result, 1);
        return S_OK;
    });
    AddMember("RemoveDocument", [&desk](const DispatchArgs& args, VARIANT* result) {
        std::string path;
        LONG_PTR address = 0;
        if (!args.Text(1, path) || !args.Long(0, address))
            return DISP_E_TYPEMISMATCH;
        // The desk's own list is matched exactly and loses one entry per call, so a path opened
        // twice stays listed once. The answer depends on this list alone and runs the other way
        // from OpenDocument: 0 when the path was listed, 1 when it was not.
        auto& docs = desk.openedDocuments;
        const auto it = std::find(docs.begin(), docs.end(), path);
        const bool found = it != docs.end();
        if (found)
            docs.erase(it);
        if (auto* docTemplate = reinterpret_cast<CDocTemplate*>(address)) {
            POSITION pos = docTemplate->GetFirstDocPosition();
            while (pos) {
                // GetNextDoc moves pos on before the document is compared. Paths are compared
                // without case here, and the walk stops at the first match, since closing a
                // document changes the list being walked.
                CDocument* doc = docTemplate->GetNextDoc(pos);
                if (doc->GetPathName().CompareNoCase(CString(path.c_str())) == 0) {
                    doc->OnCloseDocument();
                    break;
                }
            }
        }
        SetLong(result, found ? 0 : 1);
        return S_OK;
    });
    AddMember("PrintToOutputWindow", [&desk](const DispatchArgs& args, VARIANT*) {
        std::string text;
        if (!args.Text(0, text))
            return DISP_E_TYPEMISMATCH;
        desk.outputWindow.push_back(text);
        return S_OK;
    });
    // Builds a new list on each call: the loaded component first, then the experiment if it was
    // enabled. Each new item carries one reference, which Components takes over, so only the list
    // itself is released here after SetDispatch.
    AddMember("GetComponents", [&impl, &desk](const DispatchArgs&, VARIANT* result) {
        std::vector<IDispatch*> items;
        if (desk.IsComponentLoaded())
            items.push_back(new ComponentItem("component", nullptr));
        if (impl.experimentEnabled)
            items.push_back(new ComponentItem("Pandrel.Experiment", &impl.experiment));
        auto* components = new Components(std::move(items));
        SetDispatch(result, components);
        components->Release();
        return S_OK;
    });
    AddMember("AdviseIdleProcessing", [&impl](const DispatchArgs& args, VARIANT* result) {
        IUnknown* unknown = args.Unknown(0);
        IKorvantIdleProcessing* idle = nullptr;
        if (unknown == nullptr || FAILED(unknown->QueryInterface(IID_IKorvantIdleProcessing,
                                                                 reinterpret_cast<void**>(&idle))))
            return DISP_E_TYPEMISMATCH;
        // The reference QueryInterface returned is kept by the list. Nothing filters repeats: an
        // object advised twice has two entries, gets two OnIdle calls per turn and needs two calls
        // to unadvise.
        impl.idle.push_back(idle);
        SetLong(result, TRUE);
        return S_OK;
    });
    AddMember("UnadviseIdleProcessing", [&impl](const DispatchArgs& args, VARIANT*) {
        IUnknown* unknown = args.Unknown(0);
        IKorvantIdleProcessing* idle = nullptr;
        if (unknown == nullptr || FAILED(unknown->QueryInterface(IID_IKorvantIdleProcessing,
                                                                 reinterpret_cast<void**>(&idle))))
            return DISP_E_TYPEMISMATCH;
        // Entries are found by interface pointer, so the object must return the same pointer for
        // this interface as it did when advised.
        auto it = std::find(impl.idle.begin(), impl.idle.end(), idle);
        if (it != impl.idle.end()) {
            impl.idle.erase(it);
            // Gives back the list's reference; the Release after the block gives back the one this
            // call's own query has just taken. For an object that was not advised only the second
            // one happens.
            idle->Release();
        }
        idle->Release();
        return S_OK;
    });
}

// Records the request and raises the flag that LoadComponent tests after Initialize. Nothing is
// released here.
HRESULT DeskRemoteInterface::TerminateComponent(BSTR bstrProgID) {
    impl_.desk.terminationRequests.push_back(Utf8FromBstr(bstrProgID));
    // The component is inside a call of the desk's: it goes when that returns.
    impl_.terminationPending = true;
    return S_OK;
}

// Creates the objects the component can ask for and binds their members to the desk's records. The
// handlers capture this, so the Impl may not be copied or moved once they exist.
HostDesk::Impl::Impl(HostDesk& owner) : desk(owner) {
    remote = new DeskRemoteInterface(*this);
    auto* bar = new Handlers;
    bar->Add("AddPane", [this](const DispatchArgs& args, VARIANT*) {
        std::string value;
        LONG_PTR id = 0, width = 0;
        if (!args.Text(0, value) || !args.Long(1, id) || !args.Long(2, width))
            return DISP_E_TYPEMISMATCH;
        desk.statusBar.push_back(StatusPane{static_cast<UINT>(id), static_cast<int>(width), value});
        return S_OK;
    });
    // Looks a pane up by the id in argument 0, giving null both for an unreadable id and for an
    // unknown one. The handlers capture this lambda by value because the local is gone when the
    // constructor returns. The pointer goes into a vector and is good only until panes are added
    // or removed.
    auto find = [this](const DispatchArgs& args) -> StatusPane* {
        LONG_PTR id = 0;
        if (!args.Long(0, id))
            return nullptr;
        for (StatusPane& pane : desk.statusBar)
            if (pane.id == static_cast<UINT>(id))
                return &pane;
        return nullptr;
    };
    bar->Add("RemovePane", [this, find](const DispatchArgs& args, VARIANT*) {
        // The distance from data() is the pane's index: the third pane gives 2, and erase closes
        // the gap. An unknown id is ignored and the call still succeeds.
        if (StatusPane* pane = find(args))
            desk.statusBar.erase(desk.statusBar.begin() + (pane - desk.statusBar.data()));
        return S_OK;
    });
    bar->Add("GetPaneIndex", [this, find](const DispatchArgs& args, VARIANT* result) {
        StatusPane* pane = find(args);
        // The position counts from 0 in the order the panes were added, less the removed ones; -1
        // stands for a pane that is not there.
        SetLong(result, pane ? pane - desk.statusBar.data() : -1);
        return S_OK;
    });
    bar->Add("SetPaneWidth", [find](const DispatchArgs& args, VARIANT*) {
        LONG_PTR width = 0;
        StatusPane* pane = find(args);
        if (pane && args.Long(1, width))
            pane->width = static_cast<int>(width);
        return S_OK;
    });
    bar->Add("SetPaneText", [find](const DispatchArgs& args, VARIANT*) {
        StatusPane* pane = find(args);
        if (pane)
            args.Text(1, pane->text);
        return S_OK;
    });
    bar->Add("GetHwnd", [this](const DispatchArgs&, VARIANT* result) {
        SetLong(result, reinterpret_cast<LONG_PTR>(desk.Application().m_MainWnd.m_hWnd));
        return S_OK;
    });
    statusBar = bar;
    auto* menu = new Handlers;
    menu->Add("AssignMenu", [this](const DispatchArgs& args, VARIANT*) {
        LONG_PTR handle = 0;
        if (!args.Long(0, handle))
            return DISP_E_TYPEMISMATCH;
        AssignMenu(reinterpret_cast<HMENU>(handle));
        return S_OK;
    });
    menuBar = menu;
    auto* doc = new Handlers;
    // Accepts the call and does nothing, so a component that shows or hides its document this way
    // gets a success.
    doc->Add("SetDocumentVisible", [](const DispatchArgs&, VARIANT*) { return S_OK; });
    document = doc;
}

// Releases what is still advised, destroys the assigned menu and drops the desk's one reference to
// each of the four dispatch objects.
HostDesk::Impl::~Impl() {
    for (IKorvantIdleProcessing* object : idle)
        object->Release();
    if (assignedMenu)
        DestroyMenu(assignedMenu);
    remote->Release();
    statusBar->Release();
    menuBar->Release();
    document->Release();
}

HostMainFrame::HostMainFrame() {
    // The desk's main window exists from the start, as the desk made it.
    CreateEx(0, _T("KorvantHostWindow"), _T(""), WS_OVERLAPPED | WS_VISIBLE, RECT{0, 0, 1280, 1024},
             nullptr, 0);
}

LRESULT NavigatorBar::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // The base class handles the message first, so that on WM_SIZE the bar's inside rectangle
    // already reflects the new size when the tab is fitted to it.
    const LRESULT result = SECControlBar::WindowProc(message, wParam, lParam);
    if (message == WM_SIZE)
        FitTab();
    return result;
}

// Stretches the tab over the bar's inside area. The guards matter because the bar can be sized
// before CreateNavigatorTab has set m_pTab, and while windows are being destroyed.
void NavigatorBar::FitTab() {
    if (!m_pTab || !IsWindow(m_pTab->GetSafeHwnd()) || !IsWindow(m_hWnd))
        return;
    CRect inside;
    GetInsideRect(inside);
    m_pTab->MoveWindow(&inside);
}

// COM comes first because the later steps build and hand out COM objects. The application must
// exist before its main window can be named as the frame for documents.
HostDesk::HostDesk() {
    CoInitialize(nullptr);
    application_ = std::make_unique<HostApplication>(KorvantThisModule());
    impl_ = std::make_unique<Impl>(*this);
    // The desk's main window is the MDI frame the documents' frames go into.
    CDocTemplate::SetMainFrame(&application_->m_MainWnd);
}

// The component goes first, while the application and the Impl it may call into still exist.
// DestroyNavigator is called again for a tab made with no component loaded, since UnloadComponent
// returns early then; otherwise it finds nothing left to do.
HostDesk::~HostDesk() {
    UnloadComponent();
    DestroyNavigator();
    // The main frame is a setting shared by the document templates, so it is cleared only if it
    // still points at this desk's window and not at one set later.
    if (CDocTemplate::GetMainFrame() == &application_->m_MainWnd)
        CDocTemplate::SetMainFrame(nullptr);
    impl_.reset();
    application_.reset();
    CoFreeUnusedLibraries();
    CoUninitialize();
}

IDispatch* HostDesk::RemoteInterface() const {
    return impl_->remote;
}

int HostDesk::idleObjects() const {
    return static_cast<int>(impl_->idle.size());
}

// Must be called before the component asks for GetComponents if the experiment is to appear in
// that list. The returned state can be preset and read by the caller for the desk's lifetime.
ExperimentState& HostDesk::EnableExperiment() {
    impl_->experimentEnabled = true;
    return impl_->experiment;
}

// Takes the component through creation, Initialize, ActivateComponent and the questions about
// toolbars and tab. One component at a time is allowed: a second load fails with E_UNEXPECTED and
// leaves the first one running. After a failure lastError_ holds the reason.
HRESULT HostDesk::LoadComponent(const std::string& progId) {
    lastError_.clear();
    if (component_ != nullptr) {
        lastError_ = "a component is already loaded (" + progId_ + ")";
        return E_UNEXPECTED;
    }
    BSTR name = BstrFromUtf8(progId);
    CLSID clsid{};
    HRESULT hr = CLSIDFromProgID(name, &clsid);
    SysFreeString(name);
    if (FAILED(hr)) {
        lastError_ = "no component is registered as \"" + progId + "\"";
        return hr;
    }
    hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                          reinterpret_cast<void**>(&component_));
    if (FAILED(hr)) {
        component_ = nullptr;
        lastError_ = "the component \"" + progId + "\" cannot be created";
        return hr;
    }
    progId_ = progId;
    // The flag is cleared just before Initialize because the component reports a failed start by
    // calling TerminateComponent from inside that call, even if Initialize itself returns success.
    impl_->terminationPending = false;
    hr = CallByName(
        component_, "Initialize",
        {LongArg(reinterpret_cast<LONG_PTR>(application_.get())), DispatchArg(impl_->remote)});
    // Two failures meet here: a failed call returns its own HRESULT, while a successful call with
    // a termination request becomes E_FAIL. Either way the pointer is released and cleared, so
    // another LoadComponent can follow.
    if (FAILED(hr) || impl_->terminationPending) {
        lastError_ = FAILED(hr) ? "the component \"" + progId + "\" has no Initialize member"
                                : "the component \"" + progId + "\" failed to initialise";
        component_->Release();
        component_ = nullptr;
        CoFreeUnusedLibraries();
        return FAILED(hr) ? hr : E_FAIL;
    }
    CallByName(component_, "ActivateComponent", {});
    QueryToolBarsAndNavigator();
    return S_OK;
}

// Collects the toolbars as records and then creates the navigator tab. It expects component_ to be
// set and runs as the last step of LoadComponent.
void HostDesk::QueryToolBarsAndNavigator() {
    VARIANT result;
    VARIANT converted;
    VariantInit(&converted);
    if (SUCCEEDED(CallByName(component_, "GetNumberOfDefaultToolBars", {}, &result)) &&
        SUCCEEDED(VariantChangeType(&converted, &result, 0, VT_I4))) {
        // A component's answer is outside input: a toolbar has a sane size.
        constexpr LONG kMostToolBars = 256;
        constexpr SHORT kMostButtons = 1024;
        // The claimed number is capped at 256, and the first toolbar that cannot be queried ends
        // the loop. The component writes its answers straight into the three locals through the
        // reference arguments.
        for (LONG index = 0; index < std::min(converted.lVal, kMostToolBars); ++index) {
            LONG_PTR ids = 0;
            SHORT count = 0;
            BSTR name = nullptr;
            if (FAILED(CallByName(component_, "QueryDefaultToolBar",
                                  {LongArg(index), RefArg(VT_I8, &ids), RefArg(VT_I2, &count),
                                   RefArg(VT_BSTR, &name)})))
                break;
            ToolBarRecord bar{Utf8FromBstr(name), {}, {}, {}};
            SysFreeString(name);
            // The ids are copied out of the component's memory only for a count from 1 to 1024. A
            // count of 3 copies three ids; 0 or 2000 copies none, but the toolbar is still
            // recorded with its name.
            if (ids != 0 && count > 0 && count <= kMostButtons) {
                const UINT* first = reinterpret_cast<const UINT*>(ids);
                bar.ids.assign(first, first + count);
            }
            toolBars.push_back(std::move(bar));
        }
    }
    VariantClear(&result);
    // A component that says it has no tab gets none; one that cannot say is
    // asked for its tab all the same.
    VARIANT hasTab;
    VariantInit(&hasTab);
    VariantInit(&converted);
    // All three conditions must hold to skip the tab: the call worked, the answer converts to an
    // integer, and that integer is 0. A VT_BOOL false becomes 0 and skips it, true becomes -1 and
    // does not, and a failed call leaves noTab false.
    const bool noTab = SUCCEEDED(CallByName(component_, "HasNavigatorTab", {}, &hasTab)) &&
                       SUCCEEDED(VariantChangeType(&converted, &hasTab, 0, VT_I4)) &&
                       converted.lVal == 0;
    VariantClear(&hasTab);
    if (noTab)
        return;
    LONG_PTR runtimeClass = 0;
    BSTR name = nullptr;
    if (SUCCEEDED(CallByName(component_, "QueryNavigatorTabObject",
                             {RefArg(VT_I8, &runtimeClass), RefArg(VT_BSTR, &name)}))) {
        // The name is recorded even if the tab cannot be created; navigatorError then tells why.
        // The component is told about the tab object only once its window exists.
        navigatorTab = Utf8FromBstr(name);
        if (runtimeClass != 0 && CreateNavigatorTab(reinterpret_cast<CRuntimeClass*>(runtimeClass)))
            CallByName(component_, "SetNavigatorTabWnd",
                       {LongArg(reinterpret_cast<LONG_PTR>(navigatorTab_))});
    }
    SysFreeString(name);
}

// Calls the advised objects once per turn, passing the turn's number from 0, and refreshes the
// toolbars after each turn. The result counts OnIdle calls: two objects over three turns give 6 if
// nobody advises or unadvises meanwhile.
int HostDesk::RunIdle(int turns) {
    int calls = 0;
    for (int turn = 0; turn < turns; ++turn) {
        // A copy: idle processing may advise or unadvise while it runs.
        std::vector<IKorvantIdleProcessing*> objects = impl_->idle;
        for (IKorvantIdleProcessing* object : objects) {
            // The extra reference keeps an object that unadvises itself inside OnIdle alive until
            // the call has returned.
            object->AddRef();
            object->OnIdle(turn);
            object->Release();
            ++calls;
        }
        UpdateToolBars();
    }
    return calls;
}

HRESULT HostDesk::Notify(LONG_PTR code, LONG_PTR value1, LONG_PTR value2) {
    if (component_ == nullptr)
        return E_UNEXPECTED;
    // The record lives on this stack frame and is passed by address, so the component may read it
    // only during the call.
    ZuTNotificationRecord record{0, code, value1, value2, 0, -1, -1};
    return CallByName(component_, "ProcessTolvaneNotification",
                      {TextArg(kSender), LongArg(reinterpret_cast<LONG_PTR>(&record))});
}

HRESULT HostDesk::Request(LONG_PTR code, LONG_PTR value1, LONG_PTR value2, LONG_PTR& result) {
    if (component_ == nullptr)
        return E_UNEXPECTED;
    ZuTNotificationRecord record{0, code, value1, value2, 0, -1, -1};
    VARIANT answer;
    const HRESULT hr =
        CallByName(component_, "ProcessTolvaneRequest",
                   {TextArg(kSender), LongArg(reinterpret_cast<LONG_PTR>(&record))}, &answer);
    VARIANT converted;
    VariantInit(&converted);
    // An answer that does not convert to a 64-bit integer is delivered as 0, the same as a real 0.
    // The returned HRESULT speaks of the call alone.
    result = SUCCEEDED(VariantChangeType(&converted, &answer, 0, VT_I8)) ? converted.llVal : 0;
    VariantClear(&answer);
    return hr;
}

void HostDesk::UnloadComponent() {
    if (component_ == nullptr)
        return;
    // This must come before component_ is cleared, since Notify refuses to send without a
    // component.
    Notify(2);
    IDispatch* component = component_;
    // Clearing the member before the release makes calls that arrive during the component's
    // teardown find no component, as UpdateCommand and OpenMenu test for it.
    component_ = nullptr;
    // The component's last release destroys its tab's window; the object is
    // the desk's and goes before the component's library may.
    component->Release();
    DestroyNavigator();
    // Whatever the component left advised goes with it.
    for (IKorvantIdleProcessing* object : impl_->idle)
        object->Release();
    impl_->idle.clear();
    CoFreeUnusedLibraries();
}

// Writes one line per item, indented two spaces per level, with a popup's items right below it: a
// popup File holding Open gives "File" and then "  Open". A null menu gives an empty text.
std::string HostDesk::DumpMenu(HMENU menu) {
    std::string out;
    struct Walker {
        static void Walk(HMENU m, int depth, std::string& out) {
            for (const KorvantMenu::Item& item : m->items) {
                out += std::string(static_cast<std::size_t>(depth) * 2, ' ');
                out += (item.flags & MF_SEPARATOR) ? "----" : item.text;
                out += '\n';
                if (item.popup)
                    Walk(item.popup, depth + 1, out);
            }
        }
    };
    if (menu)
        Walker::Walk(menu, 0, out);
    return out;
}

// ---- navigator ----------------------------------------------------------------------

namespace {

constexpr UINT kNavigatorBarId = 59700;
// The size the bar has when floating, in pixels; the height is also used when it is docked at the
// left.
constexpr int kNavigatorWidth = 240;
constexpr int kNavigatorHeight = 600;
// The default entry of a menu (MFS_DEFAULT).
constexpr UINT kMenuDefault = 0x1000u;
constexpr UINT kLeftButton = 0x0001u; // MK_LBUTTON

// "A/B\/C" → {"A", "B/C"}: "/" separates, a backslash takes the next
// character as it stands.
std::vector<std::string> SplitPath(const std::string& path) {
    // Starting with one empty part keeps back() valid from the first character. It also means an
    // empty path gives one empty part, "A//B" gives {"A", "", "B"}, and a lone backslash at the
    // end is kept as text.
    std::vector<std::string> parts(1);
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path[i] == '\\' && i + 1 < path.size())
            parts.back() += path[++i];
        else if (path[i] == '/')
            parts.emplace_back();
        else
            parts.back() += path[i];
    }
    return parts;
}

std::string Quoted(const std::string& text) {
    return "\"" + text + "\"";
}

// A menu text as the user reads it: no mnemonic marks, no accelerator column.
std::string Plain(const std::string& text) {
    std::string plain;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\t')
            break;
        // A single "&" is dropped and the letter after it kept; of a doubled one the second is
        // kept as a real ampersand. "Save && &Close\tCtrl+S" becomes "Save & Close".
        if (text[i] == '&' && i + 1 < text.size() && text[i + 1] != '&')
            continue;
        if (text[i] == '&')
            ++i;
        plain += text[i];
    }
    return plain;
}

bool SameText(const std::string& a, const std::string& b) {
    // The sizes are compared first so that std::equal cannot run past the end of b. The casts are
    // needed because tolower is undefined for negative char values, which bytes of UTF-8 text can
    // be.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Flattens a menu into a list in display order: a popup's entry is followed by its contents, one
// depth further in. The list is appended to, so a caller that wants a fresh one must clear it
// first.
void ReadMenu(HMENU menu, int depth, std::vector<MenuEntry>& entries) {
    if (!menu)
        return;
    for (const KorvantMenu::Item& item : menu->items) {
        MenuEntry entry;
        entry.depth = depth;
        entry.separator = (item.flags & MF_SEPARATOR) != 0;
        entry.popup = item.popup != nullptr;
        entry.text = entry.separator ? std::string() : item.text;
        // Separators and popups get id 0 because neither can be chosen as a command.
        entry.id = entry.separator || entry.popup ? 0 : item.id;
        entry.enabled = !(item.flags & (MF_GRAYED | MF_DISABLED));
        entry.checked = (item.flags & MF_CHECKED) != 0;
        entry.isDefault = (item.flags & kMenuDefault) != 0;
        entries.push_back(entry);
        if (item.popup)
            ReadMenu(item.popup, depth + 1, entries);
    }
}

std::string Texts(const std::vector<std::string>& texts) {
    if (texts.empty())
        return "none";
    std::string list;
    for (const std::string& text : texts)
        list += (list.empty() ? "" : ", ") + Quoted(text);
    return list;
}

} // namespace

// Builds the navigator in order: tab object, bar window, docking, then the tab's window inside the
// bar. An earlier navigator is gone even if this one fails. The two members are set at the very
// end, so after a failure they stay null and navigatorError holds the reason.
BOOL HostDesk::CreateNavigatorTab(CRuntimeClass* pClass) {
    navigatorError.clear();
    DestroyNavigator();
    if (pClass == nullptr) {
        navigatorError = "the component names no navigator tab class";
        return FALSE;
    }
    const std::string name = pClass->m_lpszClassName ? pClass->m_lpszClassName : "";
    // The class comes from the component as a bare pointer, so it is checked to be a window class
    // before an object is made from it.
    if (!pClass->IsDerivedFrom(RUNTIME_CLASS(CWnd))) {
        navigatorError = "the navigator tab class " + Quoted(name) + " is no window class";
        return FALSE;
    }
    CObject* object = pClass->CreateObject();
    auto* tab = dynamic_cast<CWnd*>(object);
    if (tab == nullptr) {
        // CreateObject may have returned null or an object that is no CWnd; deleting covers both,
        // since deleting null does nothing.
        delete object;
        navigatorError = "the navigator tab class " + Quoted(name) + " cannot be created";
        return FALSE;
    }
    HostMainFrame& frame = application_->m_MainWnd;
    auto* bar = new NavigatorBar;
    bar->m_szFloat = SIZE{kNavigatorWidth, kNavigatorHeight};
    if (!bar->Create(&frame, _T("Navigator"), WS_VISIBLE, 0, kNavigatorBarId)) {
        delete bar;
        delete tab;
        navigatorError = "the desk's navigator bar cannot be created";
        return FALSE;
    }
    bar->EnableDocking(CBRS_ALIGN_ANY);
    frame.EnableDocking(CBRS_ALIGN_ANY);
    frame.DockControlBarEx(bar, AFX_IDW_DOCKBAR_LEFT, 0, 0, 1.0f, kNavigatorHeight);
    CRect inside;
    bar->GetInsideRect(inside);
    constexpr DWORD kTreeStyle =
        WS_CHILD | WS_VISIBLE | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_SHOWSELALWAYS;
    // The tab is created with the tree control's window class and styles, sized to the bar's
    // inside. A TRUE from Create is not enough: the tab must also have a live window, or
    // everything built so far is undone.
    if (!tab->Create(_T("SysTreeView32"), _T(""), kTreeStyle, inside, bar, kNavigatorTabId) ||
        !IsWindow(tab->GetSafeHwnd())) {
        // Taken down from the inside out: the tab object, the bar's window, then the bar object.
        // The layout is recalculated because the bar was already docked and had taken space from
        // the frame.
        delete tab;
        bar->DestroyWindow();
        delete bar;
        frame.RecalcLayout();
        navigatorError = "the navigator tab " + Quoted(name) + " refused its window";
        return FALSE;
    }
    // From here the bar resizes the tab on its own size messages. The call to FitTab catches up
    // with sizes the bar took on before it knew the tab.
    bar->m_pTab = tab;
    bar->FitTab();
    navigatorBar_ = bar;
    navigatorTab_ = tab;
    return TRUE;
}

void HostDesk::DestroyNavigator() {
    // The tab goes before the bar, whose window is its parent. Its window may already be gone, as
    // a component can destroy it in its last release, hence the IsWindow test; the object is
    // deleted in both cases.
    if (navigatorTab_) {
        if (IsWindow(navigatorTab_->GetSafeHwnd()))
            navigatorTab_->DestroyWindow();
        delete navigatorTab_;
        navigatorTab_ = nullptr;
    }
    if (navigatorBar_) {
        // Cleared before the bar's window is destroyed, so that a late size message cannot reach
        // the deleted tab through FitTab.
        navigatorBar_->m_pTab = nullptr;
        if (IsWindow(navigatorBar_->GetSafeHwnd()))
            navigatorBar_->DestroyWindow();
        delete navigatorBar_;
        navigatorBar_ = nullptr;
        if (IsWindow(application_->m_MainWnd.GetSafeHwnd()))
            application_->m_MainWnd.RecalcLayout();
    }
}

std::string HostDesk::NoTreeReason() const {
    if (navigatorTab_)
        return "the navigator tab is no tree";
    return navigatorError.empty() ? "there is no navigator tab"
                                  : "there is no navigator tab: " + navigatorError;
}

CWnd* HostDesk::NavigatorTab() const {
    return navigatorTab_;
}

CTreeCtrl* HostDesk::NavigatorTree() const {
    if (!navigatorTab_ || !IsWindow(navigatorTab_->GetSafeHwnd()))
        return nullptr;
    // Goes by the MFC runtime class, so a tab that is some other kind of window gives null here
    // although NavigatorTab returns it.
    return DYNAMIC_DOWNCAST(CTreeCtrl, navigatorTab_);
}

NavigatorBar* HostDesk::NavigatorBarWindow() const {
    return navigatorBar_;
}

BOOL HostDesk::IsNavigatorShown() const {
    return navigatorBar_ && IsWindow(navigatorBar_->GetSafeHwnd()) &&
           navigatorBar_->IsWindowVisible();
}

// Walks the tree one path part at a time, matching texts exactly. An empty path returns null with
// an empty error, which the callers' functions take as the space below the entries; so a null
// result is a failure only if error is set.
HTREEITEM HostDesk::FindNavigatorEntry(const std::string& path, std::string& error) const {
    error.clear();
    CTreeCtrl* tree = NavigatorTree();
    if (!tree) {
        error = NoTreeReason();
        return nullptr;
    }
    if (path.empty())
        return nullptr;
    HTREEITEM parent = nullptr;
    std::string walked;
    for (const std::string& part : SplitPath(path)) {
        HTREEITEM found = nullptr;
        std::vector<std::string> there;
        // The loop goes on after a match to gather the sibling texts for the error message. Of
        // several entries with the same text the first one counts.
        for (HTREEITEM item = parent ? tree->GetChildItem(parent) : tree->GetRootItem(); item;
             item = tree->GetNextSiblingItem(item)) {
            const std::string text = CStringA(tree->GetItemText(item)).GetString();
            there.push_back(text);
            if (!found && text == part)
                found = item;
        }
        if (!found) {
            error = "no entry " + Quoted(part) +
                    (walked.empty() ? " at the top" : " under " + Quoted(walked)) +
                    " of the navigator (entries there: " + Texts(there) + ")";
            return nullptr;
        }
        walked += (walked.empty() ? "" : "/") + part;
        parent = found;
    }
    return parent;
}

std::string HostDesk::DumpNavigatorTree() const {
    CTreeCtrl* tree = NavigatorTree();
    if (!tree)
        return std::string();
    std::string out;
    struct Walker {
        static void Walk(CTreeCtrl* tree, HTREEITEM first, int depth, std::string& out) {
            for (HTREEITEM item = first; item; item = tree->GetNextSiblingItem(item)) {
                int image = 0, selected = 0;
                tree->GetItemImage(item, image, selected);
                // The overlay index sits in bits 8 to 11 of the state, so it is masked and shifted
                // down: a state of 0x0102 prints as overlay 1 and selected.
                const UINT state = tree->GetItemState(item, TVIS_OVERLAYMASK | TVIS_SELECTED);
                out += std::string(static_cast<std::size_t>(depth) * 2, ' ') +
                       Quoted(CStringA(tree->GetItemText(item)).GetString()) + " image " +
                       std::to_string(image) + " overlay " +
                       std::to_string((state & TVIS_OVERLAYMASK) >> 8) +
                       ((state & TVIS_SELECTED) ? " selected" : "") + "\n";
                Walk(tree, tree->GetChildItem(item), depth + 1, out);
            }
        }
    };
    Walker::Walk(tree, tree->GetRootItem(), 0, out);
    return out;
}

// Finds the point, in the tab's client coordinates, where a user would click for an entry, or for
// the empty space if hItem is null.
BOOL HostDesk::EntryPoint(HTREEITEM hItem, POINT& point, std::string& error) const {
    CTreeCtrl* tree = NavigatorTree();
    if (!tree) {
        error = NoTreeReason();
        return FALSE;
    }
    if (hItem == nullptr) {
        // The empty space below the last row.
        LONG bottom = 0;
        std::vector<HTREEITEM> stack;
        for (HTREEITEM item = tree->GetRootItem(); item; item = tree->GetNextSiblingItem(item))
            stack.push_back(item);
        // Visits the whole tree with a stack; the order does not matter as only the largest bottom
        // is kept, and entries without a row are passed over. If the lowest row ended at 90 and
        // rows were 18 high, y would be 99. An empty tree gives half a row from the top.
        while (!stack.empty()) {
            HTREEITEM item = stack.back();
            stack.pop_back();
            RECT row;
            if (tree->GetItemRect(item, &row, FALSE))
                bottom = std::max(bottom, row.bottom);
            for (HTREEITEM child = tree->GetChildItem(item); child;
                 child = tree->GetNextSiblingItem(child))
                stack.push_back(child);
        }
        point = POINT{kTreeImageWidth, bottom + kTreeRowHeight / 2};
        return TRUE;
    }
    // Must come before the rectangle is read: it opens the parents and scrolls, which moves rows
    // or gives the entry one in the first place.
    tree->EnsureVisible(hItem);
    RECT label;
    // TRUE asks for the text's rectangle and not the full row. A label from 40 to 100 across and
    // 18 to 36 down gives the point (70, 27).
    if (!tree->GetItemRect(hItem, &label, TRUE)) {
        error = "the entry has no row in the navigator";
        return FALSE;
    }
    // The label's centre; the icon's for an entry without text.
    point = label.right > label.left
                ? POINT{(label.left + label.right) / 2, (label.top + label.bottom) / 2}
                : POINT{label.left - kTreeImageWidth / 2, (label.top + label.bottom) / 2};
    return TRUE;
}

BOOL HostDesk::RequestNavigatorMenu(HTREEITEM hItem, std::vector<MenuEntry>& entries,
                                    std::string& error) {
    // An empty entry path means nothing is picked: the menu is filled, listed and then dismissed.
    return ChooseNavigatorMenuEntry(hItem, std::string(), entries, error);
}

// Plays a right-click from start to end: context menu message, the tab filling the menu, the pick,
// and the resulting command. The entries list is filled once the tab has been asked, so it can be
// of use even if the pick then fails.
BOOL HostDesk::ChooseNavigatorMenuEntry(HTREEITEM hItem, const std::string& entry,
                                        std::vector<MenuEntry>& entries, std::string& error) {
    entries.clear();
    error.clear();
    POINT client;
    if (!EntryPoint(hItem, client, error))
        return FALSE;
    CWnd* tab = navigatorTab_;
    // A rectangle without extent carries the point through ClientToScreen. The cursor is moved
    // there as well, for code that asks for the cursor position and not for the message's.
    RECT screen{client.x, client.y, client.x, client.y};
    tab->ClientToScreen(&screen);
    SetCursorPos(screen.left, screen.top);
    tab->SendMessage(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(tab->GetSafeHwnd()),
                     MAKELPARAM(screen.left, screen.top));
    // The handler may have destroyed the window, so it is tested after each of the two messages
    // before more is sent to it.
    if (!IsWindow(tab->GetSafeHwnd())) {
        error = "the navigator tab went while the menu was asked for";
        return FALSE;
    }
    CMenu menu;
    menu.CreateMenu();
    menu.AppendMenu(MF_STRING, kHideNavigatorCommand, _T("&Hide Navigator"));
    // The menu starts with the desk's own entry, and the tab is passed its address to add to it.
    // The menu object is local, so the pointer holds only while this function runs.
    tab->SendMessage(kNavigatorMenuRequest, 0, reinterpret_cast<LPARAM>(&menu));
    ReadMenu(menu.GetSafeHmenu(), 0, entries);
    if (!IsWindow(tab->GetSafeHwnd())) {
        error = "the navigator tab went while it filled the menu";
        return FALSE;
    }
    // The entry the user picks: popup by popup down the path.
    UINT command = 0;
    if (!entry.empty()) {
        HMENU level = menu.GetSafeHmenu();
        const std::vector<std::string> parts = SplitPath(entry);
        for (std::size_t i = 0; i < parts.size(); ++i) {
            const KorvantMenu::Item* found = nullptr;
            std::vector<std::string> there;
            for (const KorvantMenu::Item& item : level->items) {
                // Separators cannot be picked and are left out of the names shown in an error. A
                // part matches by its exact text or, without case, by its plain form, so "open"
                // finds "&Open\tCtrl+O".
                if (item.flags & MF_SEPARATOR)
                    continue;
                there.push_back(Plain(item.text));
                if (!found &&
                    (item.text == parts[i] || SameText(Plain(item.text), Plain(parts[i]))))
                    found = &item;
            }
            if (!found) {
                error = "the context menu has no entry " + Quoted(parts[i]) +
                        " (entries: " + Texts(there) + ")";
                break;
            }
            if (found->flags & (MF_GRAYED | MF_DISABLED)) {
                error = "the context menu's entry " + Quoted(Plain(found->text)) + " is disabled";
                break;
            }
            const bool last = i + 1 == parts.size();
            // The last part must be a command and the earlier ones popups. For "File/Open", File
            // needs a popup and Open must have none; either mismatch ends the walk with its own
            // message.
            if (last != (found->popup == nullptr)) {
                error = "the context menu's entry " + Quoted(Plain(found->text)) +
                        (last ? " opens a popup, not a command" : " is no popup");
                break;
            }
            if (last)
                command = found->id;
            else
                level = found->popup;
        }
    }
    // The menu shows; the user chooses the entry (or dismisses the menu).
    korvant::QueuePopupAnswer(command);
    // The answer has to be queued before this call, which takes it. The menu is shown even if the
    // path was wrong: command is then still 0, a dismissal, and the error is returned afterwards.
    korvant::TrackPopupMenu(&menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, screen.left, screen.top,
                            &application_->m_MainWnd);
    if (!error.empty())
        return FALSE;
    // Hiding the navigator is the desk's own command and does not reach the tab. Other picks go to
    // the tab as WM_COMMAND, and 0 sends nothing.
    if (command == kHideNavigatorCommand)
        application_->m_MainWnd.ShowControlBar(navigatorBar_, FALSE);
    else if (command != 0)
        tab->SendMessage(WM_COMMAND, MAKEWPARAM(command, 0), 0);
    return TRUE;
}

BOOL HostDesk::DoubleClickNavigatorEntry(HTREEITEM hItem, std::string& error) {
    error.clear();
    // Null is refused here, although EntryPoint would take it as the empty space below the rows.
    if (hItem == nullptr) {
        error = "no entry to double-click";
        return FALSE;
    }
    POINT client;
    if (!EntryPoint(hItem, client, error))
        return FALSE;
    CWnd* tab = navigatorTab_;
    // The first click selects the entry, as the tree does.
    NavigatorTree()->SelectItem(hItem);
    RECT screen{client.x, client.y, client.x, client.y};
    tab->ClientToScreen(&screen);
    SetCursorPos(screen.left, screen.top);
    // This message carries client coordinates, unlike WM_CONTEXTMENU, which carries screen
    // coordinates; the cursor is set in screen coordinates either way.
    MSG msg{tab->GetSafeHwnd(), WM_LBUTTONDBLCLK, kLeftButton, MAKELPARAM(client.x, client.y)};
    // The message loop lets the window itself look first (tool tips), then
    // the frames above it.
    if (!tab->PreTranslateMessage(&msg) && IsWindow(tab->GetSafeHwnd()))
        korvant::DeliverInput(msg.hwnd, msg.message, msg.wParam, msg.lParam);
    return TRUE;
}

std::string HostDesk::DumpMenuEntries(const std::vector<MenuEntry>& entries) {
    std::string out;
    for (const MenuEntry& entry : entries) {
        // Top entries are indented by two spaces already, hence depth + 1. A checked command at
        // depth 0 reads "Open" (101) enabled checked, while a popup has no number.
        out += std::string(static_cast<std::size_t>(entry.depth + 1) * 2, ' ');
        if (entry.separator) {
            out += "----\n";
            continue;
        }
        out += Quoted(entry.text);
        if (!entry.popup)
            out += " (" + std::to_string(entry.id) + ")";
        out += entry.enabled ? " enabled" : " disabled";
        if (entry.checked)
            out += " checked";
        if (entry.isDefault)
            out += " default";
        out += "\n";
    }
    return out;
}

// ---- command updates ----------------------------------------------------------------

namespace {

// The desk's frame routes a command or an update to the component through
// the component object's OnCmdMsg member, as it routes the user's commands.
class ComponentCommandRoute : public CCmdTarget {
public:
    // Keeps the pointer without taking a reference, so a route must not outlive the component;
    // UpdateCommand and OpenMenu use it as a local.
    explicit ComponentCommandRoute(IDispatch* component) : component_(component) {}
    BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, void* pHandlerInfo) override {
        if (component_ == nullptr)
            return FALSE;
        VARIANT result;
        VariantInit(&result);
        // The pointers travel as integers and stay valid only during this synchronous call. A
        // failed call counts as not handled, which lets the search for a handler end as it would
        // without a component.
        if (FAILED(CallByName(component_, "OnCmdMsg",
                              {LongArg(static_cast<LONG_PTR>(nID)), LongArg(nCode),
                               LongArg(reinterpret_cast<LONG_PTR>(pExtra)),
                               LongArg(reinterpret_cast<LONG_PTR>(pHandlerInfo))},
                              &result)))
            return FALSE;
        VARIANT converted;
        VariantInit(&converted);
        // A VT_BOOL true converts to -1, so the test is for non-zero and not for 1. An answer that
        // is no number counts as not handled.
        const BOOL handled =
            SUCCEEDED(VariantChangeType(&converted, &result, 0, VT_I4)) && converted.lVal != 0;
        VariantClear(&result);
        return handled;
    }

private:
    IDispatch* component_;
};

// A toolbar button: what the update sets is kept.
class ButtonUpdate : public CCmdUI {
public:
    void Enable(BOOL bOn) override {
        enabled = bOn != FALSE;
        // Tells DoUpdate that a handler has set the state itself, so that its step of disabling
        // commands without a handler does not overrule it.
        m_bEnableChanged = TRUE;
    }
    // Any non-zero value counts as checked, the indeterminate state 2 included.
    void SetCheck(int nCheck) override { checked = nCheck != 0; }
    bool enabled = true;
    bool checked = false;
};

// A menu text as the user reads it: no "&", nothing from the tab on.
std::string PlainMenuText(const std::string& text) {
    std::string plain;
    // Without a tab find returns npos, and substr then takes the whole text.
    for (char c : text.substr(0, text.find('\t')))
        if (c != '&')
            plain += c;
    return plain;
}

// Updates the entries of a popup and of the popups inside it, as the host's
// frame does when a menu opens.
void UpdatePopup(HMENU popup, CCmdTarget& route) {
    if (popup == nullptr)
        return;
    CMenu menu;
    // The CMenu only borrows the handle for the updates. Detach at the end is essential, because
    // the CMenu destructor would otherwise destroy a menu that still belongs to the menu bar.
    menu.Attach(popup);
    for (std::size_t index = 0; index < popup->items.size(); ++index) {
        // A copy, because an update handler may change the menu while it runs. For the same reason
        // the loop compares against the current size on each pass.
        const KorvantMenu::Item item = popup->items[index];
        if (item.popup) {
            UpdatePopup(item.popup, route);
            continue;
        }
        // "---" entries are the host's separators of merged menus.
        if (item.flags & MF_SEPARATOR || item.id == 0 || item.text.rfind("---", 0) == 0)
            continue;
        CCmdUI update;
        update.m_pMenu = &menu;
        update.m_nIndex = static_cast<UINT>(index);
        update.m_nIndexMax = static_cast<UINT>(popup->items.size());
        update.m_nID = item.id;
        update.DoUpdate(&route, TRUE);
    }
    menu.Detach();
}

} // namespace

// Asks the component for the state of one command. Without a component the entry comes back with
// its default state and the id; with one, TRUE lets DoUpdate disable a command nobody handles.
MenuEntry HostDesk::UpdateCommand(UINT id) {
    MenuEntry entry;
    entry.id = id;
    if (component_ == nullptr)
        return entry;
    ComponentCommandRoute route(component_);
    ButtonUpdate update;
    update.m_nID = id;
    update.DoUpdate(&route, TRUE);
    entry.enabled = update.enabled;
    entry.checked = update.checked;
    return entry;
}

void HostDesk::UpdateToolBars() {
    for (ToolBarRecord& bar : toolBars) {
        // Each refresh starts from enabled and unchecked. Buttons with id 0 keep that state, and
        // so do those that are reached without a component.
        bar.enabled.assign(bar.ids.size(), true);
        bar.checked.assign(bar.ids.size(), false);
        // component_ is tested for each button and not just once, since an update calls into the
        // component.
        for (std::size_t i = 0; i < bar.ids.size() && component_; ++i) {
            if (bar.ids[i] == 0)
                continue;
            const MenuEntry state = UpdateCommand(bar.ids[i]);
            bar.enabled[i] = state.enabled;
            bar.checked[i] = state.checked;
        }
    }
}

std::vector<std::string> HostDesk::MenuBarMenus() const {
    std::vector<std::string> names;
    if (impl_->assignedMenu)
        for (const KorvantMenu::Item& item : impl_->assignedMenu->items)
            if (item.popup)
                names.push_back(PlainMenuText(item.text));
    return names;
}

BOOL HostDesk::OpenMenu(const std::string& text, std::vector<MenuEntry>& entries,
                        std::string& error) {
    entries.clear();
    error.clear();
    HMENU bar = impl_->assignedMenu;
    if (component_ == nullptr || bar == nullptr) {
        error = "the component gave the menu bar no menu";
        return FALSE;
    }
    for (const KorvantMenu::Item& item : bar->items) {
        if (!item.popup || !SameText(PlainMenuText(item.text), PlainMenuText(text)))
            continue;
        ComponentCommandRoute route(component_);
        // The updates must run before the menu is read, so that the entries show the state a user
        // would see on opening it.
        UpdatePopup(item.popup, route);
        ReadMenu(item.popup, 0, entries);
        return TRUE;
    }
    error = "the menu bar has no menu " + Quoted(text) + " (it has " + Texts(MenuBarMenus()) + ")";
    return FALSE;
}

// Runs the updates of the menus in the bar for their effect on the component and the menus; the
// entries and errors are dropped.
void HostDesk::OpenEveryMenu() {
    std::vector<MenuEntry> entries;
    std::string error;
    for (const std::string& name : MenuBarMenus())
        OpenMenu(name, entries, error);
}

// Shows the property pages of a separate object made from the ProgID, without touching the loaded
// component. Titles are collected in page order, and the first page that fails ends the run, so
// earlier titles remain beside the error.
BOOL HostDesk::OpenProperties(const std::string& progId, std::vector<std::string>& titles,
                              std::string& error) {
    titles.clear();
    error.clear();
    auto hex = [](HRESULT hr) {
        // Room for "0x", eight digits and the terminator, 11 characters in all; E_FAIL reads
        // 0x80004005.
        char text[16];
        std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
        return std::string(text);
    };
    BSTR name = BstrFromUtf8(progId);
    CLSID clsid{};
    HRESULT hr = CLSIDFromProgID(name, &clsid);
    SysFreeString(name);
    IDispatch* object = nullptr;
    if (SUCCEEDED(hr))
        hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                              reinterpret_cast<void**>(&object));
    if (FAILED(hr)) {
        error = Quoted(progId) + " cannot be created: " + hex(hr);
        return FALSE;
    }
    ISpecifyPropertyPages* specify = nullptr;
    CAUUID pages{0, nullptr};
    hr = object->QueryInterface(IID_ISpecifyPropertyPages, reinterpret_cast<void**>(&specify));
    if (SUCCEEDED(hr)) {
        hr = specify->GetPages(&pages);
        specify->Release();
    }
    if (FAILED(hr)) {
        object->Release();
        error = Quoted(progId) + " names no property pages: " + hex(hr);
        return FALSE;
    }
    for (ULONG i = 0; i < pages.cElems; ++i) {
        IPropertyPage* page = nullptr;
        hr = CoCreateInstance(pages.pElems[i], nullptr, CLSCTX_INPROC_SERVER, IID_IPropertyPage,
                              reinterpret_cast<void**>(&page));
        if (FAILED(hr)) {
            error = "page " + GuidToString(pages.pElems[i]) + " cannot be created: " + hex(hr);
            break;
        }
        IUnknown* objects[] = {object};
        BSTR title = nullptr;
        // The order follows the page's protocol: it gets its object, is activated in the desk's
        // window and then gives its title. The && stops at the first step that fails.
        if (SUCCEEDED(page->SetObjects(1, objects)) &&
            SUCCEEDED(page->Activate(application_->m_MainWnd.m_hWnd)) &&
            SUCCEEDED(page->GetTitle(&title)))
            titles.push_back(Utf8FromBstr(title));
        else
            error = "page " + GuidToString(pages.pElems[i]) + " cannot be shown";
        SysFreeString(title);
        // The page is taken down in the same way after success and failure. Setting no objects
        // makes it let go of the object before both are released.
        page->Deactivate();
        page->SetObjects(0, nullptr);
        page->Release();
        if (!error.empty())
            break;
    }
    // By COM's rule the caller frees the array that GetPages allocated. This line is also reached
    // after a failed page, because the loop leaves by break and not by return.
    CoTaskMemFree(pages.pElems);
    object->Release();
    return error.empty();
}

} // namespace korvant::hostdesk
