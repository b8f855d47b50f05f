// Registration of the component library: its class factories, the
// component key the host desk finds it by, and the error-text library
// value the host's error module reads. The library's four COM exports
// (DllGetClassObject, DllCanUnloadNow, DllRegisterServer,
// DllUnregisterServer) are defined beside it.
#pragma once

#include "mfc/afx.h"

#include <string>

// The values of the component key and of the error-text value, written for
// a component library and a resource library at these paths. S_OK when
// every value was written; otherwise the first failure, after writing every
// value it could.
HRESULT ZuRegisterComponentKeys(const std::string& strComponentPath,
                                const std::string& strResourcePath);
// Deletes the component key and the error-text value; S_OK also when they
// were not there.
HRESULT ZuUnregisterComponentKeys();
