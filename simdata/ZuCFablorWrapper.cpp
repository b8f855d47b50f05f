#include "ZuCFablorWrapper.h"

// The error module's classes carry no run-time class of their own, so the
// wrapper's chain goes straight to CObject.
IMPLEMENT_DYNCREATE(ZuCFablorWrapper, CObject)

ZuCFablorWrapper::ZuCFablorWrapper() = default;

ZuCFablorWrapper::~ZuCFablorWrapper() = default;

void ZuCFablorWrapper::SetErrorAndDisplay(ZuERR_ClassEnum eClass, ZuERR_DialogEnum eDialog,
                                          unsigned int uFirst, unsigned int uNumber,
                                          LPCTSTR lpszText1, LPCTSTR lpszText2) {
    DWORD dwId = TvSetError(eClass, eDialog, uFirst, uNumber, 0, lpszText1, lpszText2);
    if ((dwId & 0xFFFF) == 0)
        return;
    TvDisplayLastError(dwId & 0xFFFF, 1);
}
