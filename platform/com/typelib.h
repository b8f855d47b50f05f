// Removing a type library's registration.
//
// Stands in for UnRegisterTypeLib, which the plug-ins call when they
// unregister. The system has no type libraries of its own (clients bind by
// name), so only the removal exists: it deletes
// HKEY_CLASSES_ROOT\TypeLib\{libid}\<major>.<minor> (hexadecimal) with
// everything below it, and the {libid} key once no version is left.
// TYPE_E_REGISTRYACCESS when that version is not registered, as on Windows.
// Left out: loading, registering and reading type libraries, and the
// interface keys a registration would also have written.
#pragma once

#include "com/guid.h"

enum SYSKIND { SYS_WIN16 = 0, SYS_WIN32 = 1, SYS_MAC = 2, SYS_WIN64 = 3 };

extern "C" HRESULT UnRegisterTypeLib(REFGUID libID, WORD wVerMajor, WORD wVerMinor, LCID lcid,
                                     SYSKIND syskind);
