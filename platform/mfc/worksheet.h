// The docking kit's MDI child windows over the class library's: the kit's
// MDI child frame and its worksheet window, which the scene's child frame
// derives from. Headless they add nothing to the class library's MDI child:
// the kit's sizing and activation handling of WM_SIZE and WM_MDIACTIVATE is the
// class library's. Left out: docking, floating and the kit's menus.
#pragma once

#include "docview.h"

class SECMDIChildWnd : public CMDIChildWnd {
    DECLARE_DYNAMIC(SECMDIChildWnd)
};

class SECWorksheet : public SECMDIChildWnd {
    DECLARE_DYNAMIC(SECWorksheet)
};
