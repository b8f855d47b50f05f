/*
 * Checks the simulation page's data exchange and the registration of its class without creating a
 * window. The fake objects are given to the page with SetObjects, which has to come before
 * DoDataExchange: FALSE loads their setting into m_bInitialStreamMode, TRUE writes that member
 * back to them. The registration test works on a registry file of its own, which it removes at the
 * end.
 */
#include "ZuCSimulationPropertyPage.h"

#include "com/guid.h"
#include "com/hresult.h"
#include "com/variant.h"
#include "win32/registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// An automation object with the one property, or without it.
class StreamModeObject : public IDispatch {
public:
    StreamModeObject(bool knows, bool value) : m_knows(knows), value(value) {}
    STDMETHODIMP QueryInterface(REFIID, void** ppv) override {
        *ppv = this;
        return S_OK;
    }
    // Constant counts, since the objects are locals of the test and a Release must not delete
    // them.
    STDMETHODIMP_(ULONG) AddRef() override { return 1; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP GetTypeInfoCount(UINT* n) override {
        *n = 0;
        return S_OK;
    }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR* names, UINT, LCID, DISPID* id) override {
        // An object that does not know the property refuses its name like any foreign one, so the
        // page gets no id to call Invoke with.
        if (!m_knows || std::wstring(names[0]) != L"InitialStreamMode")
            return DISP_E_UNKNOWNNAME;
        *id = 7;
        return S_OK;
    }
    STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                        EXCEPINFO*, UINT*) override {
        if (flags & DISPATCH_PROPERTYPUT) {
            // VARIANT_TRUE is -1, so anything other than VARIANT_FALSE is taken as true.
            value = params->rgvarg[0].boolVal != VARIANT_FALSE;
            ++puts;
            return S_OK;
        }
        VariantInit(result);
        result->vt = VT_BOOL;
        result->boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }

    bool m_knows;
    bool value;
    int puts = 0;
};

TEST(SimulationPropertyPage, ShowsTheFirstValueAndSavesItToAll) {
    // The unaware object comes first and the two others disagree, so the value shown has to come
    // from the first object that knows the property.
    StreamModeObject unaware(false, false), first(true, true), second(true, false);
    ZuCSimulationPropertyPage page;
    EXPECT_EQ(std::string(CStringA(page.m_strCaption).GetString()), "Simulation");
    page.SetObjects({&unaware, &first, &second});
    page.DoDataExchange(FALSE);
    EXPECT_TRUE(page.m_bInitialStreamMode);
    // Saving without a change still writes the loaded value to both aware objects, so second turns
    // from false to true.
    page.DoDataExchange(TRUE);
    EXPECT_TRUE(second.value);
    EXPECT_EQ(unaware.puts, 0);
    page.m_bInitialStreamMode = FALSE;
    page.DoDataExchange(TRUE);
    EXPECT_FALSE(first.value);
    EXPECT_FALSE(second.value);
}

TEST(SimulationPropertyPage, FactoryRegistersAndRemovesTheClass) {
    // There is no fixture here, so the test redirects the registry itself, before the factory is
    // used.
    const auto registry =
        std::filesystem::temp_directory_path() / ("simpage-registry-" + std::to_string(::getpid()));
    ::setenv("KORVANT_REGISTRY", registry.c_str(), 1);
    ZuCSimulationPropertyPageFactory& factory = ZuGetSimulationPropertyPageFactory();
    EXPECT_EQ(std::string(CStringA(factory.GetProgID()).GetString()), "Simulation.PropPage.1");
    ASSERT_TRUE(factory.UpdateRegistry(TRUE));
    const std::string key = "CLSID\\{6FA5D0E6-A73F-4F91-8611-18D3CF4D8328}";
    const std::string dump = korvant::DumpRegistry(HKEY_CLASSES_ROOT, key.c_str());
    // In the dump "@" stands for the key's default value, which holds the class's display name.
    EXPECT_NE(dump.find("@=\"Simulation\""), std::string::npos) << dump;
    EXPECT_NE(dump.find("InprocServer32"), std::string::npos) << dump;
    EXPECT_TRUE(factory.UpdateRegistry(FALSE));
    EXPECT_EQ(korvant::DumpRegistry(HKEY_CLASSES_ROOT, key.c_str()), "");
    std::filesystem::remove(registry);
    std::filesystem::remove(registry.string() + ".lock");
}

} // namespace
