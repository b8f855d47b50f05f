// The component's automation objects besides the component object: the
// component interface ("About", "Documents"), the properties object
// "Orbane.Properties" ("LibraryPath3D", "MouseSensitivity",
// "InitialStreamMode", and the standard property-page list), and two empty
// automation shells.
#pragma once

#include "ZuCVistrelAbstractObject.h"

#include "com/proppages.h"
#include "com/runtime.h"
#include "mfc/olefactory.h"

// The interface and class identifiers of the properties object differ only in their first field,
// ending in 6F and 70, so they are easy to mix up. Clients and registry entries depend on these
// values, so they must not change.
DEFINE_GUID(IID_ZuIOrbaneProperties, 0xCC51646F, 0x6A0C, 0x11D4, 0x87, 0x9E, 0x00, 0x90, 0x27, 0xA2,
            0xF7, 0x88);
DEFINE_GUID(CLSID_ZuCOrbaneProperties, 0xCC516470, 0x6A0C, 0x11D4, 0x87, 0x9E, 0x00, 0x90, 0x27,
            0xA2, 0xF7, 0x88);
DEFINE_GUID(IID_ZuIConnectionController, 0xFBFDAFE6, 0xCF3C, 0x11D4, 0x88, 0x67, 0x00, 0x90, 0x27,
            0xA2, 0xF7, 0x88);
DEFINE_GUID(IID_ZuI3DObject, 0xC3BFE056, 0xBB93, 0x11D4, 0x86, 0xC2, 0x00, 0x10, 0x4B, 0x6A, 0x20,
            0x8F);
// The component's general page and the simulation page.
DEFINE_GUID(CLSID_ZuCOrbanePropPage, 0xFED9C7B9, 0xDDAF, 0x11D0, 0xB1, 0xB8, 0x00, 0x60, 0x97, 0x77,
            0x27, 0xFB);
DEFINE_GUID(CLSID_ZuCSimulationPropertyPage, 0x6FA5D0E6, 0xA73F, 0x4F91, 0x86, 0x11, 0x18, 0xD3,
            0xCF, 0x4D, 0x83, 0x28);
// Numbers its members 1 for About and 2 for Documents. Documents is read-only: a put on it is
// answered with DISP_E_MEMBERNOTFOUND.
class ZuCOrbaneInterface : public ZuCAutomationTarget {
    DECLARE_DYNCREATE(ZuCOrbaneInterface)
public:
    ZuCOrbaneInterface() = default;

protected:
    DISPID GetMemberId(const CStringW& strName) override;
    HRESULT InvokeMember(DISPID id, WORD wFlags, DISPPARAMS* pParams, VARIANT* pResult) override;
    BOOL IsOwnInterface(REFIID iid) override;
};

// Holds a module lock from construction to destruction. Its property values live in the
// application's objects, so several instances show the same settings.
class ZuCOrbaneProperties : public ZuCAutomationTarget {
    DECLARE_DYNCREATE(ZuCOrbaneProperties)
public:
    ZuCOrbaneProperties();
    ~ZuCOrbaneProperties() override;

    // Being virtual, this and the page list below can be replaced by a derived class; GetPages
    // asks through GetPropPageIDs and so follows such a change.
    virtual CLSID GetClassID() const { return CLSID_ZuCOrbaneProperties; }
    // The pages' class identifiers; the count.
    virtual ULONG GetPropPageIDs(GUID* pIds, ULONG nMax) const;
    HRESULT ExternalQueryInterface(REFIID iid, void** ppvObj) override;

    // Creates properties objects under the program name Orbane.Properties; registration is passed
    // on unchanged to the base factory.
    class ZuCOrbanePropertiesFactory : public COleObjectFactory {
    public:
        ZuCOrbanePropertiesFactory();
        BOOL UpdateRegistry(BOOL bRegister) override;
    };
    static ZuCOrbanePropertiesFactory factory;

protected:
    DISPID GetMemberId(const CStringW& strName) override;
    HRESULT InvokeMember(DISPID id, WORD wFlags, DISPPARAMS* pParams, VARIANT* pResult) override;
    BOOL IsOwnInterface(REFIID iid) override;

private:
    // Embedded in the properties object and living exactly as long as it. AddRef and Release go to
    // the outer object, so a client holding just this interface still keeps the whole object
    // alive.
    struct XSpecifyPropertyPages : ISpecifyPropertyPages {
        // Not counted, as a counted pointer to the owner would keep it alive forever. The owner's
        // constructor sets it before the interface can be handed out.
        ZuCOrbaneProperties* m_pThis = nullptr;
        STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override;
        STDMETHOD_(ULONG, AddRef)() override;
        STDMETHOD_(ULONG, Release)() override;
        STDMETHOD(GetPages)(CAUUID* pPages) override;
    } m_xSpecifyPropertyPages;
};

// Automation shells without members.
class ZuCConnectionController : public ZuCAutomationTarget {
    DECLARE_DYNCREATE(ZuCConnectionController)
protected:
    // No name resolves and no number can be invoked, so the object offers clients little beyond
    // its identity.
    DISPID GetMemberId(const CStringW&) override { return DISPID_UNKNOWN; }
    HRESULT InvokeMember(DISPID, WORD, DISPPARAMS*, VARIANT*) override {
        return DISP_E_MEMBERNOTFOUND;
    }
    BOOL IsOwnInterface(REFIID iid) override {
        return IsEqualIID(iid, IID_ZuIConnectionController);
    }
};

// Built like the connection controller and differing in the interface identifier it accepts.
class ZuC3DObject : public ZuCAutomationTarget {
    DECLARE_DYNCREATE(ZuC3DObject)
protected:
    DISPID GetMemberId(const CStringW&) override { return DISPID_UNKNOWN; }
    HRESULT InvokeMember(DISPID, WORD, DISPPARAMS*, VARIANT*) override {
        return DISP_E_MEMBERNOTFOUND;
    }
    BOOL IsOwnInterface(REFIID iid) override { return IsEqualIID(iid, IID_ZuI3DObject); }
};
