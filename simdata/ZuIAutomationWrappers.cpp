/*
 * Expands one macro per wrapper class to define the constructors, assignment and destructor that
 * the header declares. Every body forwards to COleDispatchDriver, so the reference counting of the
 * held interface lives in that base alone.
 */
#include "ZuIAutomationWrappers.h"

// The macro must match the member list of ZU_DECLARE_AUTOMATION_WRAPPER, since a member declared
// there but not defined here fails at link time when used. The last line carries no semicolon,
// because each use below supplies it.
#define ZU_IMPLEMENT_AUTOMATION_WRAPPER(class_name)                                                \
    class_name::class_name() = default;                                                            \
    class_name::class_name(LPDISPATCH pDispatch) : COleDispatchDriver(pDispatch) {}                \
    class_name::class_name(const class_name& other) : COleDispatchDriver(other) {}                 \
    class_name& class_name::operator=(const class_name& other) {                                   \
        COleDispatchDriver::operator=(other);                                                      \
        return *this;                                                                              \
    }                                                                                              \
    class_name::~class_name() = default

ZU_IMPLEMENT_AUTOMATION_WRAPPER(ZuIToolWindow);
ZU_IMPLEMENT_AUTOMATION_WRAPPER(ZuINavigatorBar);
ZU_IMPLEMENT_AUTOMATION_WRAPPER(ZuIScriptEngine);
ZU_IMPLEMENT_AUTOMATION_WRAPPER(ZuIComponents);
ZU_IMPLEMENT_AUTOMATION_WRAPPER(ZuIProgressCtrl);
ZU_IMPLEMENT_AUTOMATION_WRAPPER(ZuITolvaneRemoteInterface);
ZU_IMPLEMENT_AUTOMATION_WRAPPER(ZuITolvaneMenu);
ZU_IMPLEMENT_AUTOMATION_WRAPPER(ZuITolvaneProperties);
ZU_IMPLEMENT_AUTOMATION_WRAPPER(ZuITolvaneDocument);
ZU_IMPLEMENT_AUTOMATION_WRAPPER(ZuIControlBarInterface);
ZU_IMPLEMENT_AUTOMATION_WRAPPER(ZuIStatusBarInterface);
