#include "worksheet.h"

// Defines the run-time class information of both MDI child classes.
IMPLEMENT_DYNAMIC(SECMDIChildWnd, CMDIChildWnd)
IMPLEMENT_DYNAMIC(SECWorksheet, SECMDIChildWnd)
