// Stand-in, with the signature the application object uses, for the
// component's navigator tab, which comes with the navigator.
#pragma once

#include "mfc/winapp.h"

// The navigator tab of the component.
class ZuCComponentTab : public CWnd {
    DECLARE_DYNCREATE(ZuCComponentTab)
};
