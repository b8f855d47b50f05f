// The component object "Orbane.Component": the host desk's one entry into
// the component. Its automation part answers 33 members bound by name or by
// position (the DISPID of a member is its place in the map, 1 to 33); five
// nested interfaces of the host framework sit beside it. It keeps no state
// of its own: every member forwards to the application object, the toolbar
// and button-group managers or the experiment support.
//
// Members and interfaces that carried addresses in 32-bit values carry them
// pointer-sized here (VT_I8); a null address is refused.
#pragma once

#include "ComponentExperimentSupport.h"
#include "PnKrnl.h"
#include "dispatchtools.h"

#include "mfc/olefactory.h"

// {CC51646D-6A0C-11D4-879E-009027A2F788}
DEFINE_GUID(CLSID_ZuCComponentCommonInterface, 0xCC51646D, 0x6A0C, 0x11D4, 0x87, 0x9E, 0x00, 0x90,
            0x27, 0xA2, 0xF7, 0x88);
DEFINE_GUID(IID_ZuIComponentDispatch, 0xD0BBC9DE, 0x4F6C, 0x11D1, 0xB2, 0x34, 0x00, 0x60, 0x97,
            0x77, 0x27, 0xFB);
DEFINE_GUID(IID_ZuIComponentPriority, 0x0102CDC3, 0x3670, 0x11D2, 0xB3, 0x0D, 0x00, 0x60, 0x08,
            0x4C, 0xC1, 0x8C);
DEFINE_GUID(IID_ZuICommandMessageSink, 0xD71D9305, 0x6693, 0x11D3, 0x9A, 0xDD, 0x00, 0x90, 0x27,
            0x2D, 0x0C, 0xFD);
DEFINE_GUID(IID_ZuIComponentInformation, 0x616DE991, 0xA0ED, 0x11D3, 0x9B, 0x15, 0x00, 0x90, 0x27,
            0x43, 0x54, 0xBC);
// Not in the interface map: QueryInterface never hands it out.
DEFINE_GUID(IID_ZuIComponentUserTools, 0x5B7C2E41, 0x1D2A, 0x4F0B, 0x8E, 0x3C, 0x6A, 0x21, 0x90,
            0x44, 0xD7, 0x1E);

// The trailing numbers here and below are vtable slots counted from 0: IUnknown takes 0 to 2, so
// the first method of each interface is slot 3. Callers reach the methods by slot, so their order
// and signatures must not change.
struct ZuIComponentPriority : IUnknown {
    STDMETHOD_(LONG, GetPriority)(ZuTNotificationRecord* pRecord) PURE; // 3
};

// Results come back as plain values instead of an HRESULT, so an implementation has no separate
// channel for reporting a failure.
struct ZuICommandMessageSink : IUnknown {
    STDMETHOD_(BOOL, OnCmdMsg)
    (LONG_PTR lId, LONG_PTR lCode, LONG_PTR* pExtra, LONG_PTR* pHandlerInfo) PURE; // 3
    STDMETHOD_(LONG, GetRangeCount)() PURE;                                        // 4
    STDMETHOD_(LONG, GetFirstCommand)(LONG lRange) PURE;                           // 5
    STDMETHOD_(LONG, GetRangeCount2)() PURE;                                       // 6
    STDMETHOD_(LONG, GetLastCommand)(LONG lRange) PURE;                            // 7
};

struct ZuIComponentInformation : IUnknown {
    STDMETHOD(GetClasses)(BSTR bstrKind, LONG* pCount, BSTR** ppIds, BSTR** ppNames) PURE; // 3
    STDMETHOD(GetFlags)(LONG* pFirst, LONG* pSecond) PURE;                                 // 4
    // Slots 5 to 9 are held so that the table has ten entries; a call to one of them must reach a
    // function and not run past the end of the table.
    STDMETHOD(Unused5)() PURE;
    STDMETHOD(Unused6)() PURE;
    STDMETHOD(Unused7)() PURE;
    STDMETHOD(Unused8)() PURE;
    STDMETHOD(Unused9)() PURE;
};

struct ZuIComponentUserTools : IUnknown {
    STDMETHOD_(BSTR, EchoText)(BSTR bstrText) PURE; // 3
    STDMETHOD_(BSTR, EmptyText)() PURE;             // 4
};

// One COM object with several vtables. Each nested struct is embedded by value and answers for one
// interface, while its QueryInterface, AddRef and Release go to this object. The parts therefore
// share a single reference count and lifetime, and a reference taken on one of them keeps the
// whole object alive.
class ZuCComponentCommonInterface : public CCmdTarget {
    DECLARE_DYNCREATE(ZuCComponentCommonInterface)
public:
    // Each nested m_pThis starts out null and is dereferenced without a test, so it must point to
    // this object before an interface pointer is handed out.
    ZuCComponentCommonInterface();
    ~ZuCComponentCommonInterface() override;

    // QueryInterface on the nested parts ends here, so the answer to an IID does not depend on
    // which interface pointer was asked, as COM identity requires.
    HRESULT ExternalQueryInterface(REFIID iid, void** ppvObj) override;
    void OnFinalRelease() override;
    HRESULT GetClassID(CLSID* pClsid);

    // Returns the address of the embedded part without adding a reference. A caller that keeps the
    // pointer must call AddRef on it, which counts on the whole object.
    IDispatch* GetIDispatch() { return &m_xDispatch; }

    // The member names in DISPID order (DISPID = index + 1).
    static const char* const kMemberNames[33];

    class ZuCComponentCommonInterfaceFactory : public COleObjectFactory {
    public:
        ZuCComponentCommonInterfaceFactory();
        BOOL UpdateRegistry(BOOL bRegister) override;
    };

    struct XDispatch : korvant::hostdesk::DispatchObject {
        // A plain back pointer that is not counted: a counted one would make the object hold
        // itself alive.
        ZuCComponentCommonInterface* m_pThis = nullptr;
        void Add(const char* name, korvant::hostdesk::DispatchHandler handler) {
            AddMember(name, std::move(handler));
        }
        STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
            return m_pThis->ExternalQueryInterface(riid, ppv);
        }
        STDMETHODIMP_(ULONG) AddRef() override { return m_pThis->ExternalAddRef(); }
        STDMETHODIMP_(ULONG) Release() override { return m_pThis->ExternalRelease(); }
    } m_xDispatch;

// Gives a nested interface struct its back pointer and the three IUnknown methods. A sibling base
// class would not do, because its methods would not override those the struct inherits through its
// interface.
#define ZU_NESTED_UNKNOWN                                                                          \
    ZuCComponentCommonInterface* m_pThis = nullptr;                                                \
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {                                \
        return m_pThis->ExternalQueryInterface(riid, ppv);                                         \
    }                                                                                              \
    STDMETHODIMP_(ULONG) AddRef() override {                                                       \
        return m_pThis->ExternalAddRef();                                                          \
    }                                                                                              \
    STDMETHODIMP_(ULONG) Release() override {                                                      \
        return m_pThis->ExternalRelease();                                                         \
    }

    struct XComponentUserTools : ZuIComponentUserTools {
        ZU_NESTED_UNKNOWN
        STDMETHODIMP_(BSTR) EchoText(BSTR bstrText) override;
        STDMETHODIMP_(BSTR) EmptyText() override;
    } m_xComponentUserTools;

    struct XComponentPriority : ZuIComponentPriority {
        ZU_NESTED_UNKNOWN
        STDMETHODIMP_(LONG) GetPriority(ZuTNotificationRecord* pRecord) override;
    } m_xComponentPriority;

    struct XCommandMessageSink : ZuICommandMessageSink {
        ZU_NESTED_UNKNOWN
        STDMETHODIMP_(BOOL)
        OnCmdMsg(LONG_PTR lId, LONG_PTR lCode, LONG_PTR* pExtra, LONG_PTR* pHandlerInfo) override;
        STDMETHODIMP_(LONG) GetRangeCount() override;
        STDMETHODIMP_(LONG) GetFirstCommand(LONG lRange) override;
        STDMETHODIMP_(LONG) GetRangeCount2() override;
        STDMETHODIMP_(LONG) GetLastCommand(LONG lRange) override;
    } m_xCommandMessageSink;

    struct XComponentInformation : ZuIComponentInformation {
        ZU_NESTED_UNKNOWN
        STDMETHODIMP GetClasses(BSTR bstrKind, LONG* pCount, BSTR** ppIds, BSTR** ppNames) override;
        STDMETHODIMP GetFlags(LONG* pFirst, LONG* pSecond) override;
        STDMETHODIMP Unused5() override { return E_NOTIMPL; }
        STDMETHODIMP Unused6() override { return E_NOTIMPL; }
        STDMETHODIMP Unused7() override { return E_NOTIMPL; }
        STDMETHODIMP Unused8() override { return E_NOTIMPL; }
        STDMETHODIMP Unused9() override { return E_NOTIMPL; }
    } m_xComponentInformation;

    struct XComponentExperimentSupport : ZuIComponentExperimentSupport {
        ZU_NESTED_UNKNOWN
        STDMETHODIMP GetState(LONG* pState) override;
        STDMETHODIMP CanHandleFile(BSTR bstrName, BSTR bstrSecond, LONG* pResult) override;
        STDMETHODIMP InsertFile(BSTR bstrName, BSTR bstrSecond, LONG lValue,
                                LONG* pResult) override;
        STDMETHODIMP DeleteFile(BSTR bstrName, LONG* pResult) override;
        STDMETHODIMP OpenFile(BSTR bstrName, BSTR bstrSecond, LONG* pResult) override;
        STDMETHODIMP CloseFile(BSTR bstrName, BSTR bstrSecond, LONG* pResult) override;
        STDMETHODIMP FileNotification(BSTR bstrName) override;
        // hMenu is LONG_PTR because a menu handle is as wide as a pointer; a LONG would cut it to
        // 32 bits in a 64-bit build.
        STDMETHODIMP ExtendContextMenu(LONG_PTR hMenu, LONG lValue, BSTR bstrName,
                                       LONG* pResult) override;
        STDMETHODIMP GetSceneFiles(BSTR bstrName, VARIANT* pFiles) override;
        STDMETHODIMP SaveFile(BSTR bstrName) override;
        // Counting from GetState as slot 3 in the order listed here, this method and the next fall
        // on slots 13 and 14, the numbers in their names.
        STDMETHODIMP HostValue13(void* pValue) override;
        STDMETHODIMP HostValue14(void* pValue) override;
        STDMETHODIMP QueryFileFirst(BSTR bstrName, LONG* pResult) override;
        STDMETHODIMP QueryFileSecond(BSTR bstrName, LONG* pResult) override;
    } m_xComponentExperimentSupport;
#undef ZU_NESTED_UNKNOWN

private:
    // The order in which members are added must match kMemberNames: index 0 is DISPID 1 and index
    // 32 is DISPID 33. A member inserted in the middle would shift the later numbers and break
    // callers that bind by position.
    void BuildDispatchMap();
};
