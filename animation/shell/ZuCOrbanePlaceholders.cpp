/*
 * Gives ZuCComponentTab, which adds no behaviour to CWnd, MFC's run-time creation.
 */
#include "ZuCOrbanePlaceholders.h"

IMPLEMENT_DYNCREATE(ZuCComponentTab, CWnd)
