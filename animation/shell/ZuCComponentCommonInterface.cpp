/*
 * Lets the host drive the component through COM: one object answers named dispatch members and
 * hands out several embedded interfaces. A dispatch call finds its handler by name, runs under the
 * component's module state and usually ends in the application object, the toolbar managers or a
 * notification. The embedded interfaces set the module state themselves where they reach component
 * objects, and forward file work to the experiment support. Object addresses travel as plain
 * integers, so host and component must share one process. The object locks the module while it
 * lives, and its final release also releases the component's host connection.
 */
#include "ZuCComponentCommonInterface.h"

#include "ZuCComponentTab.h"
#include "ZuCMotionControlToolBars.h"
#include "ZuCOrbaneApp.h"
#include "ZuCOrbaneExperiment.h"
#include "ZuCOrbaneInterface.h"
#include "ZuCSceneToolBars.h"

#include "HostDesk.h"
#include "ZuCDLLVersion.h"

#include "com/bstr.h"
#include "com/runtime.h"
#include "com/safearray.h"
#include "win32/modules.h"

#include <strings.h>

#include <algorithm>

#include <string>

using korvant::hostdesk::DispatchArgs;
using korvant::hostdesk::SetLong;
using korvant::hostdesk::SetText;

IMPLEMENT_DYNCREATE(ZuCComponentCommonInterface, CCmdTarget)

namespace {

// Answers GetComponentName and names the component when the host is asked to terminate it. The
// factory repeats the same text as a literal, so both must change together.
constexpr const char* kProgID = "Orbane.Component";
constexpr const char* kOrbaneInterfaceId = "{CC516471-6A0C-11D4-879E-009027A2F788}";
// The command range of the sink: first and last command of range 0.
constexpr LONG kCommandRange[2] = {38700, 57600};

// Constructing this static object enters the factory in the module's list, where
// COleObjectFactory::RegisterAll finds it when the application starts.
ZuCComponentCommonInterface::ZuCComponentCommonInterfaceFactory factory;

std::string Utf8(const CString& text) {
    return std::string(CStringA(text).GetString());
}

CString TextOf(BSTR text) {
    return CString(korvant::Utf8FromBstr(text).c_str());
}

// The out-parameter at that place, when it is a reference of that type to
// somewhere; null otherwise.
template <class T> T* Out(const DispatchArgs& args, UINT index, VARTYPE type) {
    // A missing argument gives null, just as one of the wrong type does, so callers need a single
    // test.
    if (index >= args.Count())
        return nullptr;
    VARIANT* v = args.At(index);
    // The type must match exactly. A reference to a 4-byte VT_I4 is refused where VT_I8 is
    // expected, because writing 8 bytes through it would overwrite the caller's neighbouring
    // memory.
    if (v->vt != (type | VT_BYREF) || v->byref == nullptr)
        return nullptr;
    return static_cast<T*>(v->byref);
}

// Runs a member under the component's module state; the class library's
// exceptions become the automation error the host sees.
HRESULT Guarded(const std::function<HRESULT()>& member) {
    // The state must be switched before the member runs, since AfxGetApp and resource lookups
    // depend on it. It is restored on return, also after an exception.
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    try {
        return member();
    } catch (CException* e) {
        // The class library throws its exceptions by pointer, so the catcher has to dispose of the
        // object with Delete.
        e->Delete();
        return DISP_E_EXCEPTION;
    } catch (const std::bad_alloc&) {
        return DISP_E_EXCEPTION;
    }
}

// The three managers in the host's order and the one that owns an index.
struct Owner {
    ZuCBaseToolBarManager* manager;
    int local;
};

// The host sees one continuous index over three managers. With counts 2 and 3 in the first two,
// index 1 is bar 1 of the first, index 4 is bar 2 of the second and index 6 is bar 1 of the third.
// An index past the end also goes to the third manager, with a local index beyond its count.
Owner OwnerOf(ZuCBaseToolBarManager* (*const getters[3])(), int index) {
    ZuCBaseToolBarManager* m[3] = {getters[0](), getters[1](), getters[2]()};
    // The index can be split only when the counts of the managers before it are known, so a
    // missing manager ends the call; Guarded turns the exception into an automation error.
    if (!m[0] || !m[1] || !m[2])
        AfxThrowMemoryException();
    const int c1 = m[0]->GetToolBarCount();
    const int c2 = m[1]->GetToolBarCount();
    if (index < c1)
        return {m[0], index};
    if (index < c1 + c2)
        return {m[1], index - c1};
    return {m[2], index - c1 - c2};
}

// The order here fixes the index the host uses, so a change renumbers the toolbars. The entries
// are functions rather than pointers, so the managers are fetched at the time of the call and not
// during static initialization.
ZuCBaseToolBarManager* (*const kToolBars[3])() = {
    []() -> ZuCBaseToolBarManager* { return ZuCOrbaneToolBars::GetInstance(); },
    []() -> ZuCBaseToolBarManager* { return ZuCViewToolBars::GetInstance(); },
    []() -> ZuCBaseToolBarManager* { return ZuCMotionControlToolBars::GetInstance(); }};
// Button groups are numbered separately from toolbars, through managers of their own, but in the
// same order of areas.
ZuCBaseToolBarManager* (*const kButtonGroups[3])() = {
    []() -> ZuCBaseToolBarManager* { return ZuCOrbaneButtonGroups::GetInstance(); },
    []() -> ZuCBaseToolBarManager* { return ZuCViewButtonGroups::GetInstance(); },
    []() -> ZuCBaseToolBarManager* { return ZuCMotionControlButtonGroups::GetInstance(); }};

// The sum is the end of the host's index range: counts of 2, 3 and 1 give 6, so indexes 0 to 5 are
// valid for OwnerOf.
int CountOf(ZuCBaseToolBarManager* (*const getters[3])()) {
    int count = 0;
    for (int i = 0; i < 3; ++i) {
        ZuCBaseToolBarManager* manager = getters[i]();
        if (manager == nullptr)
            AfxThrowMemoryException();
        count += manager->GetToolBarCount();
    }
    return count;
}

// QueryDefaultToolBar and QueryBtnGroup: (short index, long* ids, short* count, BSTR* name).
HRESULT QueryBar(ZuCBaseToolBarManager* (*const getters[3])(), const DispatchArgs& args,
                 VARIANT* result) {
    LONG_PTR index = 0;
    // Exactly four arguments are required. An index that cannot be read as a number gives the same
    // error as a wrong count.
    if (args.Count() != 4 || !args.Long(0, index))
        return DISP_E_BADPARAMCOUNT;
    // The array address is returned as a 64-bit integer, hence the VT_I8 reference for what the
    // host treats as a pointer.
    auto* ids = Out<LONGLONG>(args, 1, VT_I8);
    auto* count = Out<SHORT>(args, 2, VT_I2);
    auto* name = Out<BSTR>(args, 3, VT_BSTR);
    if (!ids || !count || !name)
        return DISP_E_TYPEMISMATCH;
    const Owner owner = OwnerOf(getters, static_cast<int>(index));
    CUIntArray* bar = owner.manager->GetToolBar(owner.local);
    // Without a bar the three out-parameters keep the caller's values, although the call still
    // reports S_OK. With one, the host receives the address of the manager's own array, which it
    // must not free and which is valid only while that array is unchanged. The name is a new
    // string that passes to the caller.
    if (bar != nullptr) {
        *ids = reinterpret_cast<LONG_PTR>(bar->GetData());
        *count = static_cast<SHORT>(bar->GetSize());
        *name = korvant::BstrFromUtf8(Utf8(owner.manager->GetToolBarName(owner.local)));
    }
    SetLong(result, S_OK);
    return S_OK;
}

// Shared by the two members that take notifications. The record comes as an integer address, and
// the application's answer becomes the result value.
HRESULT Notification(const DispatchArgs& args, VARIANT* result) {
    std::string sender;
    LONG_PTR record = 0;
    // Both arguments are read before the application is called, so a malformed call has no side
    // effect.
    if (!args.Text(0, sender) || !args.Long(1, record))
        return DISP_E_TYPEMISMATCH;
    const long answer = ZuGetOrbaneApp().ProcessNotification(
        CString(sender.c_str()), reinterpret_cast<ZuTNotificationRecord*>(record));
    SetLong(result, answer);
    return S_OK;
}

// A returned interface carries a reference that the caller has to release; the handlers do so
// after SetDispatch has taken its own.
IDispatch* ComponentInterfaceFor(const GUID* pIid) {
    if (pIid == nullptr)
        return nullptr;
    return ZuGetOrbaneApp().GetComponentInterface(*pIid);
}

} // namespace

// BuildDispatchMap pairs these names with its handlers by position alone. A member inserted or
// moved here must be inserted or moved there in the same place, and the size 33 occurs in both
// arrays and in the loop. The numbers in the handler comments count from 1, so member 12 is entry
// 11.
const char* const ZuCComponentCommonInterface::kMemberNames[33] = {
    "Versions",
    "NavigatorIcon",
    "AcceleratorTableID",
    "GetComponentName",
    "HasNavigatorTab",
    "Initialize",
    "ActivateComponent",
    "DeactivateComponent",
    "SetNavigatorTabWnd",
    "HasToolWindows",
    "GetNumberOfDocTemplates",
    "QueryDocTemplate",
    "QueryNavigatorTabObject",
    "GetNumberOfToolWindows",
    "QueryToolWindow",
    "SetToolWnd",
    "GetComponentInterface",
    "GetNumberOfDefaultToolBars",
    "QueryDefaultToolBar",
    "GetNumberOfBtnGroups",
    "QueryBtnGroup",
    "OnCmdMsg",
    "ProcessTolvaneNotification",
    "SetDefaultToolBarPtr",
    "GetComponentToolBarResourceID",
    "GetComponentInterfaceByString",
    "InsertFile",
    "DeleteFile",
    "DeleteAllFiles",
    "CanHandleFile",
    "OpenFile",
    "CloseFile",
    "ProcessTolvaneRequest",
};

// FALSE is the multiple-instance flag: one running module serves all the objects that are created.
ZuCComponentCommonInterface::ZuCComponentCommonInterfaceFactory::
    ZuCComponentCommonInterfaceFactory()
    : COleObjectFactory(CLSID_ZuCComponentCommonInterface,
                        RUNTIME_CLASS(ZuCComponentCommonInterface), FALSE, _T("Orbane.Component")) {
}

BOOL ZuCComponentCommonInterface::ZuCComponentCommonInterfaceFactory::UpdateRegistry(
    BOOL bRegister) {
    return COleObjectFactory::UpdateRegistry(bRegister);
}

// The lock keeps the library loaded as long as the object exists, and the destructor gives it
// back. The nested interfaces are members of this object, so each gets a pointer back to it before
// any of them can be handed out.
ZuCComponentCommonInterface::ZuCComponentCommonInterface() {
    AfxOleLockApp();
    m_xDispatch.m_pThis = this;
    m_xComponentUserTools.m_pThis = this;
    m_xComponentPriority.m_pThis = this;
    m_xCommandMessageSink.m_pThis = this;
    m_xComponentInformation.m_pThis = this;
    m_xComponentExperimentSupport.m_pThis = this;
    BuildDispatchMap();
}

ZuCComponentCommonInterface::~ZuCComponentCommonInterface() {
    // The host's last release reaches here under the host's module state; the
    // lock taken at construction is the component library's.
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    AfxOleUnlockApp();
}

HRESULT ZuCComponentCommonInterface::GetClassID(CLSID* pClsid) {
    if (pClsid == nullptr)
        return E_POINTER;
    *pClsid = CLSID_ZuCComponentCommonInterface;
    return S_OK;
}

// The out-parameter is set to null first, so a failed query never leaves an old pointer with the
// caller. Whichever interface is asked for, the reference is counted on this one object.
HRESULT ZuCComponentCommonInterface::ExternalQueryInterface(REFIID iid, void** ppvObj) {
    if (ppvObj == nullptr)
        return E_POINTER;
    *ppvObj = nullptr;
    // IUnknown and the dispatch interfaces all give the same pointer, as COM requires for
    // comparing object identity. The casts matter because the result is stored as void*, which
    // loses the base class the address belongs to.
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IID_ZuIComponentDispatch)
        *ppvObj = static_cast<IDispatch*>(&m_xDispatch);
    else if (iid == IID_ZuIComponentPriority)
        *ppvObj = static_cast<ZuIComponentPriority*>(&m_xComponentPriority);
    else if (iid == IID_ZuICommandMessageSink)
        *ppvObj = static_cast<ZuICommandMessageSink*>(&m_xCommandMessageSink);
    else if (iid == IID_ZuIComponentInformation)
        *ppvObj = static_cast<ZuIComponentInformation*>(&m_xComponentInformation);
    else if (iid == IID_ZuIComponentExperimentSupport)
        *ppvObj = static_cast<ZuIComponentExperimentSupport*>(&m_xComponentExperimentSupport);
    if (*ppvObj == nullptr)
        return E_NOINTERFACE;
    // This reference belongs to the caller, who ends it with Release.
    ExternalAddRef();
    return S_OK;
}

// The application is released while this object still exists. The inner block restores the
// previous module state before the base class call, which deletes the object; nothing may touch
// its members afterwards.
void ZuCComponentCommonInterface::OnFinalRelease() {
    {
        AFX_MANAGE_STATE(AfxGetStaticModuleState());
        ZuGetOrbaneApp().ReleaseComponent();
    }
    CCmdTarget::OnFinalRelease();
}

// Fills the dispatch object with one entry for each member name. The handlers capture nothing and
// reach the application through ZuGetOrbaneApp at each call, so the map can be built in the
// constructor before the host has initialized the component.
void ZuCComponentCommonInterface::BuildDispatchMap() {
    using Handler = std::function<HRESULT(const DispatchArgs&, VARIANT*)>;
    const Handler handlers[33] = {
        // 1 Versions: the component module's version record, as the collector's array.
        [](const DispatchArgs&, VARIANT* result) {
            char path[1000] = {};
            // Under the component's module state the instance handle is that of this library.
            // Under the host's state the version of the host program would be read instead.
            GetModuleFileNameA(AfxGetInstanceHandle(), path, sizeof path);
            ZuCDLLVersionCollector collector;
            collector += ZuCDLLVersion(path);
            VARIANT versions;
            VariantInit(&versions);
            const HRESULT hr = collector.GetVersionsAsArray(&versions);
            if (FAILED(hr))
                return hr;
            // The result may be null when the caller wants no value. VariantCopy makes a copy of
            // its own, so the local array has to be cleared in either case.
            if (result) {
                VariantClear(result);
                VariantCopy(result, &versions);
            }
            VariantClear(&versions);
            return S_OK;
        },
        // 2 NavigatorIcon, 3 AcceleratorTableID
        [](const DispatchArgs&, VARIANT* result) {
            SetLong(result, 6203);
            return S_OK;
        },
        [](const DispatchArgs&, VARIANT* result) {
            SetLong(result, 6200);
            return S_OK;
        },
        // 4 GetComponentName, 5 HasNavigatorTab
        [](const DispatchArgs&, VARIANT* result) {
            SetText(result, kProgID);
            return S_OK;
        },
        [](const DispatchArgs&, VARIANT* result) {
            SetLong(result, TRUE);
            return S_OK;
        },
        // 6 Initialize(long host application, IDispatch host)
        [](const DispatchArgs& args, VARIANT*) {
            LONG_PTR application = 0;
            // Only an unreadable application argument is reported as an error. A failed
            // initialization still returns S_OK, and the host learns of it through its termination
            // interface.
            if (!args.Long(0, application))
                return DISP_E_TYPEMISMATCH;
            IDispatch* host = args.Dispatch(1);
            BOOL ok = FALSE;
            // The exception is caught here and not left to Guarded, because the host must still be
            // told to terminate the component. The flag then stays FALSE, as after an ordinary
            // refusal.
            try {
                ok = ZuGetOrbaneApp().InitializeComponent(reinterpret_cast<CWinApp*>(application),
                                                          host);
            } catch (CException* e) {
                e->Delete();
            }
            // Without a host interface there is nobody to notify, so a failure ends here without a
            // message.
            if (ok || host == nullptr)
                return S_OK;
            // A host that does not offer this interface is not told; the query's reference is
            // released after the call.
            ZuIComponentTerminationInterface* termination = nullptr;
            if (SUCCEEDED(host->QueryInterface(IID_ZuIComponentTerminationInterface,
                                               reinterpret_cast<void**>(&termination)))) {
                // The string is an input argument, so it stays with this code and is freed after
                // the call.
                BSTR name = korvant::BstrFromUtf8(kProgID);
                termination->TerminateComponent(name);
                SysFreeString(name);
                termination->Release();
            }
            return S_OK;
        },
        // 7 ActivateComponent, 8 DeactivateComponent
        [](const DispatchArgs&, VARIANT*) {
            ZuGetOrbaneApp().OnActivateComponent();
            return S_OK;
        },
        [](const DispatchArgs&, VARIANT*) {
            ZuGetOrbaneApp().OnDeactivateComponent();
            return S_OK;
        },
        // 9 SetNavigatorTabWnd(long window)
        [](const DispatchArgs& args, VARIANT*) {
            // The integer is the address of a CWnd object and not a window handle. Passing a
            // handle here would make the cast yield an invalid pointer.
            LONG_PTR window = 0;
            if (!args.Long(0, window))
                return DISP_E_TYPEMISMATCH;
            ZuGetOrbaneApp().SetNavigatorTabWindow(reinterpret_cast<CWnd*>(window));
            return S_OK;
        },
        // 10 HasToolWindows, 11 GetNumberOfDocTemplates
        [](const DispatchArgs&, VARIANT* result) {
            SetLong(result, FALSE);
            return S_OK;
        },
        [](const DispatchArgs&, VARIANT* result) {
            SetLong(result, ZuGetOrbaneApp().GetNumberOfDocTemplates());
            return S_OK;
        },
        // 12 QueryDocTemplate(long index, long* template)
        [](const DispatchArgs& args, VARIANT* result) {
            LONG_PTR index = 0;
            // The address is returned as a 64-bit integer, so the host has to pass a VT_I8
            // reference; nothing is registered until both arguments have been checked.
            auto* out = Out<LONGLONG>(args, 1, VT_I8);
            if (!args.Long(0, index) || out == nullptr)
                return DISP_E_TYPEMISMATCH;
            ZuCOrbaneApp& app = ZuGetOrbaneApp();
            void* pTemplate = app.GetDocTemplate(static_cast<long>(index));
            // Mended: the host's template list gets each template once,
            // however often the host asks.
            auto* host =
                dynamic_cast<korvant::hostdesk::HostApplication*>(app.GetHostApplication());
            // Three things must hold before the host's list grows: a template exists for the
            // index, the host application is of the expected class, and the list does not contain
            // that pointer yet. Asking for index 0 twice therefore adds one entry. The
            // out-parameter is written regardless, as 0 when there is no template.
            if (pTemplate && host &&
                std::find(host->m_Templates.begin(), host->m_Templates.end(), pTemplate) ==
                    host->m_Templates.end())
                host->AddDocTemplate(pTemplate);
            *out = reinterpret_cast<LONG_PTR>(pTemplate);
            SetLong(result, S_OK);
            return S_OK;
        },
        // 13 QueryNavigatorTabObject(long* runtime class, BSTR* name)
        [](const DispatchArgs& args, VARIANT* result) {
            // The class is returned as the address of its run-time class, from which the host can
            // create the window itself; 0 means there is none. The name is a new string owned by
            // the caller.
            auto* runtimeClass = Out<LONGLONG>(args, 0, VT_I8);
            auto* name = Out<BSTR>(args, 1, VT_BSTR);
            if (!runtimeClass || !name)
                return DISP_E_TYPEMISMATCH;
            ZuCOrbaneApp& app = ZuGetOrbaneApp();
            *runtimeClass = reinterpret_cast<LONG_PTR>(app.GetNavigatorTabClass());
            *name = korvant::BstrFromUtf8(Utf8(app.GetNavigatorTabName()));
            SetLong(result, S_OK);
            return S_OK;
        },
        // 14 GetNumberOfToolWindows
        [](const DispatchArgs&, VARIANT* result) {
            SetLong(result, ZuGetOrbaneApp().GetNumberOfToolWindows());
            return S_OK;
        },
        // 15 QueryToolWindow(long index, long* runtime class, BSTR* caption)
        [](const DispatchArgs& args, VARIANT* result) {
            // The index is handed to the application unchecked, so the application decides what an
            // unknown tool window yields.
            LONG_PTR index = 0;
            auto* runtimeClass = Out<LONGLONG>(args, 1, VT_I8);
            auto* caption = Out<BSTR>(args, 2, VT_BSTR);
            if (!args.Long(0, index) || !runtimeClass || !caption)
                return DISP_E_TYPEMISMATCH;
            ZuCOrbaneApp& app = ZuGetOrbaneApp();
            *runtimeClass =
                reinterpret_cast<LONG_PTR>(app.GetToolWindowClass(static_cast<long>(index)));
            *caption =
                korvant::BstrFromUtf8(Utf8(app.GetToolWindowCaption(static_cast<long>(index))));
            SetLong(result, S_OK);
            return S_OK;
        },
        // 16 SetToolWnd(long index, long window)
        [](const DispatchArgs& args, VARIANT* result) {
            // As with the navigator window, the second number is the address of a CWnd object.
            LONG_PTR index = 0, window = 0;
            if (!args.Long(0, index) || !args.Long(1, window))
                return DISP_E_TYPEMISMATCH;
            ZuGetOrbaneApp().SetToolWindow(static_cast<long>(index),
                                           reinterpret_cast<CWnd*>(window));
            SetLong(result, S_OK);
            return S_OK;
        },
        // 17 GetComponentInterface(long pointer to an interface identifier)
        [](const DispatchArgs& args, VARIANT* result) {
            LONG_PTR address = 0;
            if (!args.Long(0, address))
                return DISP_E_TYPEMISMATCH;
            // The address is dereferenced as a GUID, so zero is refused before the cast.
            if (address == 0)
                return E_POINTER;
            IDispatch* dispatch = ComponentInterfaceFor(reinterpret_cast<const GUID*>(address));
            // An interface the application does not offer is no error: the result stays untouched
            // and the call still returns S_OK, so the host has to look at the result's type.
            if (dispatch) {
                korvant::hostdesk::SetDispatch(result, dispatch);
                dispatch->Release(); // the caller's reference is the one SetDispatch took
            }
            return S_OK;
        },
        // 18 GetNumberOfDefaultToolBars, 19 QueryDefaultToolBar
        [](const DispatchArgs&, VARIANT* result) {
            SetLong(result, CountOf(kToolBars));
            return S_OK;
        },
        [](const DispatchArgs& args, VARIANT* result) { return QueryBar(kToolBars, args, result); },
        // 20 GetNumberOfBtnGroups, 21 QueryBtnGroup
        [](const DispatchArgs&, VARIANT* result) {
            SetLong(result, CountOf(kButtonGroups));
            return S_OK;
        },
        [](const DispatchArgs& args, VARIANT* result) {
            return QueryBar(kButtonGroups, args, result);
        },
        // 22 OnCmdMsg(long id, long code, long* extra, long* handler info)
        [](const DispatchArgs& args, VARIANT* result) {
            LONG_PTR id = 0, code = 0, extra = 0, info = 0;
            // The identifier and the code are required. The two pointers after them are optional:
            // their read results are ignored, and a missing one stays 0 and is passed as null.
            if (!args.Long(0, id) || !args.Long(1, code))
                return DISP_E_TYPEMISMATCH;
            args.Long(2, extra);
            args.Long(3, info);
            SetLong(result, ZuGetOrbaneApp().OnCmdMsg(static_cast<UINT>(id), static_cast<int>(code),
                                                      reinterpret_cast<void*>(extra),
                                                      reinterpret_cast<void*>(info)));
            return S_OK;
        },
        // 23 ProcessTolvaneNotification(LPCSTR sender, long notification)
        [](const DispatchArgs& args, VARIANT* result) {
            // Does the same work as ProcessTolvaneRequest but clears the answer, so the host gets
            // no value back and only the status tells whether the arguments were readable.
            const HRESULT hr = Notification(args, result);
            if (result)
                VariantClear(result);
            return hr;
        },
        // 24 SetDefaultToolBarPtr(long index, long toolbar)
        [](const DispatchArgs& args, VARIANT* result) {
            // The index is the one used by QueryDefaultToolBar, so the host's pointer reaches the
            // manager that described the bar. Button groups have no such member.
            LONG_PTR index = 0, toolbar = 0;
            if (!args.Long(0, index) || !args.Long(1, toolbar))
                return DISP_E_TYPEMISMATCH;
            const Owner owner = OwnerOf(kToolBars, static_cast<int>(index));
            owner.manager->SetToolBarPtr(owner.local, toolbar);
            SetLong(result, S_OK);
            return S_OK;
        },
        // 25 GetComponentToolBarResourceID
        [](const DispatchArgs&, VARIANT* result) {
            // The resource number comes from the first manager alone, whereas the counts and
            // queries cover all three.
            ZuCBaseToolBarManager* manager = ZuCOrbaneToolBars::GetInstance();
            if (manager == nullptr)
                AfxThrowMemoryException();
            SetLong(result, manager->GetResID());
            return S_OK;
        },
        // 26 GetComponentInterfaceByString(LPCSTR text)
        [](const DispatchArgs& args, VARIANT* result) {
            std::string text;
            if (!args.Text(0, text))
                return DISP_E_TYPEMISMATCH;
            // This fixed text is checked before the identifier is parsed, since it is not a GUID
            // and would otherwise end in an empty answer. Case and brackets must match exactly.
            if (text == "<Properties>") {
                // The new object starts with one reference. GetIDispatch(FALSE) adds none,
                // SetDispatch takes a second, and the release drops the first, so the result is
                // left holding the only one.
                auto* properties = new ZuCOrbaneProperties;
                // The creation reference is the caller's.
                korvant::hostdesk::SetDispatch(result, properties->GetIDispatch(FALSE));
                properties->ExternalRelease();
                return S_OK;
            }
            GUID iid{};
            BSTR id = korvant::BstrFromUtf8(text);
            // The text must be a GUID in braces. Anything else leaves the result empty but returns
            // S_OK, just like a well-formed identifier the application does not know.
            const HRESULT hr = IIDFromString(id, &iid);
            SysFreeString(id);
            if (FAILED(hr))
                return S_OK;
            IDispatch* dispatch = ComponentInterfaceFor(&iid);
            if (dispatch) {
                korvant::hostdesk::SetDispatch(result, dispatch);
                dispatch->Release();
            }
            return S_OK;
        },
        // 27 InsertFile, 28 DeleteFile
        [](const DispatchArgs&, VARIANT* result) {
            // The file members of the dispatch interface decline every request with FALSE; the
            // working counterparts are in the experiment-support interface further down.
            SetLong(result, FALSE);
            return S_OK;
        },
        [](const DispatchArgs&, VARIANT* result) {
            SetLong(result, FALSE);
            return S_OK;
        },
        // 29 DeleteAllFiles
        [](const DispatchArgs&, VARIANT*) { return S_OK; },
        // 30 CanHandleFile, 31 OpenFile, 32 CloseFile
        [](const DispatchArgs&, VARIANT* result) {
            SetLong(result, FALSE);
            return S_OK;
        },
        [](const DispatchArgs&, VARIANT* result) {
            SetLong(result, FALSE);
            return S_OK;
        },
        [](const DispatchArgs&, VARIANT* result) {
            SetLong(result, FALSE);
            return S_OK;
        },
        // 33 ProcessTolvaneRequest(LPCSTR sender, long notification) → SCODE
        [](const DispatchArgs& args, VARIANT* result) { return Notification(args, result); },
    };
    // The array of handlers is local and gone when this method returns, so each stored function
    // holds a copy of its handler. The inner function may capture by reference because Guarded
    // runs it before returning.
    for (int i = 0; i < 33; ++i) {
        Handler handler = handlers[i];
        m_xDispatch.Add(kMemberNames[i], [handler](const DispatchArgs& args, VARIANT* result) {
            return Guarded([&] { return handler(args, result); });
        });
    }
}

// ---------------------------------------------------------------- nested interfaces

BSTR ZuCComponentCommonInterface::XComponentUserTools::EchoText(BSTR bstrText) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    // The length is taken from the string itself, so embedded null characters survive the copy.
    // The argument is freed here as well, so a caller gives up ownership of what it passes and
    // owns the returned copy. A null argument has length 0 and gives an empty string.
    BSTR copy = SysAllocStringLen(bstrText, SysStringLen(bstrText));
    SysFreeString(bstrText);
    return copy;
}

BSTR ZuCComponentCommonInterface::XComponentUserTools::EmptyText() {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    return korvant::BstrFromUtf8("");
}

// The application alone weighs the record; nothing is stored here, so the same record may be asked
// about again.
LONG ZuCComponentCommonInterface::XComponentPriority::GetPriority(ZuTNotificationRecord* pRecord) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    return ZuGetOrbaneApp().GetNotificationPriority(pRecord);
}

// The direct counterpart of the OnCmdMsg dispatch member. Both end in the same application method,
// so routing behaves alike whichever way the host calls.
BOOL ZuCComponentCommonInterface::XCommandMessageSink::OnCmdMsg(LONG_PTR lId, LONG_PTR lCode,
                                                                LONG_PTR* pExtra,
                                                                LONG_PTR* pHandlerInfo) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    return ZuGetOrbaneApp().OnCmdMsg(static_cast<UINT>(lId), static_cast<int>(lCode), pExtra,
                                     pHandlerInfo);
}

// Has to agree with the single pair in kCommandRange. The host would use the count to ask for
// range indexes from 0 on.
LONG ZuCComponentCommonInterface::XCommandMessageSink::GetRangeCount() {
    return 1;
}

LONG ZuCComponentCommonInterface::XCommandMessageSink::GetFirstCommand(LONG lRange) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    // The table holds one range; any other index is refused instead of
    // reading past it.
    return lRange == 0 ? kCommandRange[0] : 0;
}

LONG ZuCComponentCommonInterface::XCommandMessageSink::GetRangeCount2() {
    return 1;
}

// Index 0 gives 57600 as the inclusive end of the range that starts at 38700. For another index
// both ends are 0.
LONG ZuCComponentCommonInterface::XCommandMessageSink::GetLastCommand(LONG lRange) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    return lRange == 0 ? kCommandRange[1] : 0;
}

// Reports the component's one scripting class as two parallel arrays, an identifier and a name at
// the same position. The arrays come from the COM task allocator and the entries are new strings,
// so the caller frees the strings first and then the arrays.
HRESULT ZuCComponentCommonInterface::XComponentInformation::GetClasses(BSTR bstrKind, LONG* pCount,
                                                                       BSTR** ppIds,
                                                                       BSTR** ppNames) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    if (!pCount || !ppIds || !ppNames)
        return E_POINTER;
    const std::string kind = korvant::Utf8FromBstr(bstrKind);
    // Upper and lower case are treated alike, so "event" and "Event" are both accepted, and both
    // kinds get the same answer. An unknown kind is reported with the code otherwise used for null
    // pointers, before anything is allocated.
    if (strcasecmp(kind.c_str(), "Automation") != 0 && strcasecmp(kind.c_str(), "Event") != 0)
        return E_POINTER;
    *pCount = 1;
    *ppIds = static_cast<BSTR*>(CoTaskMemAlloc(sizeof(BSTR)));
    *ppNames = static_cast<BSTR*>(CoTaskMemAlloc(sizeof(BSTR)));
    if (*ppIds == nullptr || *ppNames == nullptr)
        return E_POINTER;
    (*ppIds)[0] = korvant::BstrFromUtf8(kOrbaneInterfaceId);
    (*ppNames)[0] = korvant::BstrFromUtf8("Orbane");
    return S_OK;
}

// The two answers are constants and do not depend on the state of the component.
HRESULT ZuCComponentCommonInterface::XComponentInformation::GetFlags(LONG* pFirst, LONG* pSecond) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    if (!pFirst || !pSecond)
        return E_POINTER;
    *pFirst = 1;
    *pSecond = 0;
    return S_OK;
}

// The experiment-support positions forward to the component's experiment
// support; each refuses a null out-parameter.
#define ZU_EXPERIMENT ZuCOrbaneExperiment* support = ZuCOrbaneExperiment::GetInstance();

HRESULT ZuCComponentCommonInterface::XComponentExperimentSupport::GetState(LONG* pState) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    if (!pState)
        return E_POINTER;
    // The macro declares the local variable support that the next statement uses. It comes after
    // the null test, so a refused call does not fetch the experiment object.
    ZU_EXPERIMENT
    *pState = support->GetStateWord();
    return S_OK;
}

// The strings are converted to copies and stay the property of the caller; nothing in this group
// of methods frees them. The status only says that the question was put, while the support's
// answer is in the out-parameter.
HRESULT ZuCComponentCommonInterface::XComponentExperimentSupport::CanHandleFile(BSTR bstrName,
                                                                                BSTR bstrSecond,
                                                                                LONG* pResult) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    if (!pResult)
        return E_POINTER;
    ZU_EXPERIMENT
    *pResult = support->CanHandleFile(TextOf(bstrName), TextOf(bstrSecond));
    return S_OK;
}

// Success of the insertion is to be read from the out-parameter, since S_OK is returned whatever
// the support answered.
HRESULT ZuCComponentCommonInterface::XComponentExperimentSupport::InsertFile(BSTR bstrName,
                                                                             BSTR bstrSecond,
                                                                             LONG lValue,
                                                                             LONG* pResult) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    if (!pResult)
        return E_POINTER;
    ZU_EXPERIMENT
    *pResult = support->InsertFile(TextOf(bstrName), TextOf(bstrSecond), lValue);
    return S_OK;
}

// Needs the name alone, unlike opening and closing, which take a second text.
HRESULT ZuCComponentCommonInterface::XComponentExperimentSupport::DeleteFile(BSTR bstrName,
                                                                             LONG* pResult) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    if (!pResult)
        return E_POINTER;
    ZU_EXPERIMENT
    *pResult = support->DeleteFile(TextOf(bstrName));
    return S_OK;
}

HRESULT ZuCComponentCommonInterface::XComponentExperimentSupport::OpenFile(BSTR bstrName,
                                                                           BSTR bstrSecond,
                                                                           LONG* pResult) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    if (!pResult)
        return E_POINTER;
    ZU_EXPERIMENT
    *pResult = support->OpenFile(TextOf(bstrName), TextOf(bstrSecond));
    return S_OK;
}

HRESULT ZuCComponentCommonInterface::XComponentExperimentSupport::CloseFile(BSTR bstrName,
                                                                            BSTR bstrSecond,
                                                                            LONG* pResult) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    if (!pResult)
        return E_POINTER;
    ZU_EXPERIMENT
    *pResult = support->CloseFile(TextOf(bstrName), TextOf(bstrSecond));
    return S_OK;
}

// There is no out-parameter and so nothing to refuse; S_OK only means that the notification was
// passed on.
HRESULT ZuCComponentCommonInterface::XComponentExperimentSupport::FileNotification(BSTR bstrName) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    ZU_EXPERIMENT
    support->OnFileNotification(TextOf(bstrName));
    return S_OK;
}

// The menu handle travels as an integer of pointer size, so it is not cut short in a 64-bit
// process.
HRESULT ZuCComponentCommonInterface::XComponentExperimentSupport::ExtendContextMenu(LONG_PTR hMenu,
                                                                                    LONG lValue,
                                                                                    BSTR bstrName,
                                                                                    LONG* pResult) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    if (!pResult)
        return E_POINTER;
    ZU_EXPERIMENT
    *pResult = support->ExtendContextMenu(reinterpret_cast<HMENU>(hMenu), lValue, TextOf(bstrName));
    return S_OK;
}

// Returns the file names as a one-dimensional array of strings in the order the support listed
// them. The array passes to the caller, who clears the variant.
HRESULT ZuCComponentCommonInterface::XComponentExperimentSupport::GetSceneFiles(BSTR bstrName,
                                                                                VARIANT* pFiles) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    if (!pFiles)
        return E_POINTER;
    ZU_EXPERIMENT
    CStringArrayT<TCHAR> files;
    support->GetSceneFiles(TextOf(bstrName), files);
    // The lower bound is 0, so three files take the positions 0 to 2. With no files the result is
    // an empty array and not an empty variant.
    SAFEARRAY* array = SafeArrayCreateVector(VT_BSTR, 0, static_cast<ULONG>(files.GetSize()));
    for (LONG i = 0; array && i < static_cast<LONG>(files.GetSize()); ++i) {
        BSTR entry = korvant::BstrFromUtf8(Utf8(files[i]));
        // The array stores its own copy of a string element, so the temporary one has to be freed
        // in each round.
        SafeArrayPutElement(array, &i, entry);
        SysFreeString(entry);
    }
    // Clearing releases whatever the variant held, so the caller must pass an initialized one. It
    // comes after the names have been collected and before the fields are overwritten, which would
    // otherwise lose the old content.
    VariantClear(pFiles);
    pFiles->vt = VT_ARRAY | VT_BSTR;
    pFiles->parray = array;
    return S_OK;
}

// Whatever SaveFile answers is not passed on; the host sees S_OK once the call returns.
HRESULT ZuCComponentCommonInterface::XComponentExperimentSupport::SaveFile(BSTR bstrName) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    ZU_EXPERIMENT
    support->SaveFile(TextOf(bstrName));
    return S_OK;
}

// Only the pointer is tested; the value behind it is neither read nor written. No component object
// is touched, so the module state is not switched.
HRESULT ZuCComponentCommonInterface::XComponentExperimentSupport::HostValue13(void* pValue) {
    return pValue ? S_OK : E_POINTER;
}

HRESULT ZuCComponentCommonInterface::XComponentExperimentSupport::HostValue14(void* pValue) {
    return pValue ? S_OK : E_POINTER;
}

// This query and the next have the same shape and differ only in the support method they ask. The
// out-parameter is written only after the null test.
HRESULT ZuCComponentCommonInterface::XComponentExperimentSupport::QueryFileFirst(BSTR bstrName,
                                                                                 LONG* pResult) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    if (!pResult)
        return E_POINTER;
    ZU_EXPERIMENT
    *pResult = support->QueryFileFirst(TextOf(bstrName));
    return S_OK;
}

HRESULT ZuCComponentCommonInterface::XComponentExperimentSupport::QueryFileSecond(BSTR bstrName,
                                                                                  LONG* pResult) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    if (!pResult)
        return E_POINTER;
    ZU_EXPERIMENT
    *pResult = support->QueryFileSecond(TextOf(bstrName));
    return S_OK;
}
#undef ZU_EXPERIMENT
