// The component's error object: the host error module's object with one call
// that sets an error and shows it. It must be created (Create) before it
// shows anything; the component does that once at start.
#pragma once

#include "Fablor.h"

class ZuCFablorWrapper : public ZuCTvFablor {
    DECLARE_DYNCREATE(ZuCFablorWrapper)

public:
    ZuCFablorWrapper();
    ~ZuCFablorWrapper() override;

    // Texts may be null. Nothing is shown when the module gives no id.
    void SetErrorAndDisplay(ZuERR_ClassEnum eClass, ZuERR_DialogEnum eDialog, unsigned int uFirst,
                            unsigned int uNumber, LPCTSTR lpszText1, LPCTSTR lpszText2);
};
