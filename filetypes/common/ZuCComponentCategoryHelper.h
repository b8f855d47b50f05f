// Registers component categories and the categories a class implements,
// through the system's component categories manager.
#pragma once

#include "com/categories.h"
#include "com/com.h"

#include <string>

class ZuCComponentCategoryHelper {
public:
    ZuCComponentCategoryHelper();
    ~ZuCComponentCategoryHelper();
    ZuCComponentCategoryHelper(const ZuCComponentCategoryHelper&) = delete;
    ZuCComponentCategoryHelper& operator=(const ZuCComponentCategoryHelper&) = delete;

    // Each returns the manager's result, or 0 when the manager is missing or
    // the text is not a category id.
    HRESULT RegisterCategory(const std::wstring& categoryId, const std::wstring& description);
    HRESULT RegisterClassImplementedCategory(const std::wstring& categoryId, REFCLSID clsid);
    HRESULT UnregisterClassImplementedCategory(const std::wstring& categoryId, REFCLSID clsid);

private:
    ICatRegister* m_pRegister = nullptr;
    ICatInformation* m_pInformation = nullptr;
};
