// Dialog templates of the layer's tests.
#pragma once

// Numbers the dialogs from 100 and their controls from 1001, with the three radio buttons
// consecutive so they can be addressed as a range.
enum {
    IDD_FIELDS = 100,
    IDD_PAGE_ONE = 101,
    IDD_PAGE_TWO = 102,
    IDC_INT = 1001,
    IDC_UINT = 1002,
    IDC_FLOAT = 1003,
    IDC_DOUBLE = 1004,
    IDC_NAME = 1005,
    IDC_RADIO_A = 1010,
    IDC_RADIO_B = 1011,
    IDC_RADIO_C = 1012,
    IDC_CHECK = 1020,
    IDC_COMBO = 1030,
    IDC_LIST = 1040,
    IDC_READONLY = 1050,
    IDC_HIDDEN = 1051,
    IDC_DISABLED = 1052,
};
