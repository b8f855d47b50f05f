// Thin automation wrappers of the host desk's objects. Each holds one
// IDispatch through the dispatch driver: a wrapper made from an interface
// takes it over and releases it when it dies; a copy or an assignment shares
// the interface with a reference of its own. The host's members are reached
// through the dispatch driver (InvokeHelper); this library adds none.
#pragma once

#include "COleDispatchDriver.h"

#define ZU_DECLARE_AUTOMATION_WRAPPER(class_name)                                                  \
    class class_name : public COleDispatchDriver {                                                 \
    public:                                                                                        \
        class_name();                                                                              \
        explicit class_name(LPDISPATCH pDispatch);                                                 \
        class_name(const class_name& other);                                                       \
        class_name& operator=(const class_name& other);                                            \
        ~class_name() override;                                                                    \
    }

ZU_DECLARE_AUTOMATION_WRAPPER(ZuIToolWindow);             // the host desk's tool window
ZU_DECLARE_AUTOMATION_WRAPPER(ZuINavigatorBar);           // the navigator bar
ZU_DECLARE_AUTOMATION_WRAPPER(ZuIScriptEngine);           // the script engine
ZU_DECLARE_AUTOMATION_WRAPPER(ZuIComponents);             // the collection of components
ZU_DECLARE_AUTOMATION_WRAPPER(ZuIProgressCtrl);           // the progress control
ZU_DECLARE_AUTOMATION_WRAPPER(ZuITolvaneRemoteInterface); // the host application object
ZU_DECLARE_AUTOMATION_WRAPPER(ZuITolvaneMenu);            // a menu of the host desk
ZU_DECLARE_AUTOMATION_WRAPPER(ZuITolvaneProperties);      // the properties object
ZU_DECLARE_AUTOMATION_WRAPPER(ZuITolvaneDocument);        // a document of the host desk
ZU_DECLARE_AUTOMATION_WRAPPER(ZuIControlBarInterface);    // the control-bar interface
ZU_DECLARE_AUTOMATION_WRAPPER(ZuIStatusBarInterface);     // the status bar
