/*
 * Wraps the system's category manager for registering categories and linking classes to them. The
 * constructor obtains both interfaces once and the destructor releases them; the methods in
 * between turn the id text into a binary id and pass it on. If the manager can't be created, the
 * object still exists and its methods do nothing.
 */
#include "ZuCComponentCategoryHelper.h"

#include <algorithm>
#include <cwchar>

ZuCComponentCategoryHelper::ZuCComponentCategoryHelper() {
    IUnknown* manager = nullptr;
    if (FAILED(CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IUnknown, reinterpret_cast<void**>(&manager))))
        return;
    // Each successful query adds its own reference, so the manager pointer can be released right
    // away.
    manager->QueryInterface(IID_ICatInformation, reinterpret_cast<void**>(&m_pInformation));
    manager->QueryInterface(IID_ICatRegister, reinterpret_cast<void**>(&m_pRegister));
    manager->Release();
}

ZuCComponentCategoryHelper::~ZuCComponentCategoryHelper() {
    if (m_pRegister)
        m_pRegister->Release();
    if (m_pInformation)
        m_pInformation->Release();
}

HRESULT ZuCComponentCategoryHelper::RegisterCategory(const std::wstring& categoryId,
                                                     const std::wstring& description) {
    CATEGORYINFO info{};
    // The 0 returned here equals S_OK, so a caller can't tell a skipped registration from a
    // completed one.
    if (m_pRegister == nullptr || FAILED(IIDFromString(categoryId.c_str(), &info.catid)))
        return 0;
    info.lcid = 1033;
    // The description field holds 128 characters with its terminator; a text of 200 is cut to 127.
    const size_t length = std::min<size_t>(description.size(), 127);
    std::wmemcpy(info.szDescription, description.data(), length);
    info.szDescription[length] = L'\0';
    return m_pRegister->RegisterCategories(1, &info);
}

HRESULT ZuCComponentCategoryHelper::RegisterClassImplementedCategory(const std::wstring& categoryId,
                                                                     REFCLSID clsid) {
    CATID catid;
    if (m_pRegister == nullptr || FAILED(IIDFromString(categoryId.c_str(), &catid)))
        return 0;
    return m_pRegister->RegisterClassImplCategories(clsid, 1, &catid);
}

HRESULT
ZuCComponentCategoryHelper::UnregisterClassImplementedCategory(const std::wstring& categoryId,
                                                               REFCLSID clsid) {
    CATID catid;
    if (m_pRegister == nullptr || FAILED(IIDFromString(categoryId.c_str(), &catid)))
        return 0;
    return m_pRegister->UnRegisterClassImplCategories(clsid, 1, &catid);
}
