// Values and strings of Lindquor, the template instrument's toolbar library.
#pragma once

// Toolbars.cpp registers both the toolbar resource and its bitmap under this id and returns it
// from GetToolBarResourceID, so a host finds the two with one number. The resource types keep them
// apart.
#define KORVANT_TOOLBAR_ID 4200
// A string id, not a command: QueryDefaultToolBar passes it to NameString, which loads the text
// from the library's own string table. Without an entry for it in KORVANT_TOOLBAR_STRINGS the
// caller would get an empty name.
#define KORVANT_DEFAULT_TOOLBAR_NAME 36099
// Used the same way by QueryBtnGroup. It has its own entry although both texts currently read
// "Template Instrument", so either name can change without the other.
#define KORVANT_BTN_GROUP_NAME 36098
// 0 is a separator.
#define KORVANT_DEFAULT_TOOLBAR                                                                    \
    36027, 36041, 0, 36028, 36030, 36000, 36032, 36033, 0, 36034, 36035, 36036, 36037, 36038, 0,   \
        36039, 36040, 36048, 36043, 0, 36060, 36061, 36064, 0, 36063
// Toolbars.cpp expands this list twice: as the array QueryBtnGroup returns and as the WORD items
// of the toolbar resource, so each id must fit in 16 bits. The bitmap width is 16 pixels times the
// number of entries, here 16 * 25 = 400; a 0 added as a separator would count as a button and
// widen it. The default toolbar also has 25 entries, but 5 of them are separators: the line style
// commands 36049, 36052, 36026, 36050 and 36051 appear only here. Each id needs a command string
// below.
#define KORVANT_BTN_GROUP                                                                          \
    36027, 36028, 36030, 36000, 36032, 36033, 36034, 36035, 36036, 36037, 36038, 36041, 36049,     \
        36052, 36026, 36050, 36051, 36039, 36040, 36048, 36043, 36060, 36061, 36064, 36063

// Each command string is "status text\ntool tip".
#define KORVANT_TOOLBAR_STRINGS(lang)                                                              \
    KORVANT_STRING(36000, lang,                                                                    \
                   "Zooms into the interval between the cursors.\nZoom Cursor Interval"),          \
        KORVANT_STRING(36026, lang, "Draws the curves with markers.\nLinestyle Markers"),          \
        KORVANT_STRING(36027, lang,                                                                \
                       "Applies commands to all windows of the instrument or to the active one "   \
                       "only.\nToggle All Windows Mode"),                                          \
        KORVANT_STRING(36028, lang, "Starts zooming with a rectangle.\nStart Zoom"),               \
        KORVANT_STRING(36030, lang, "Shows or leaves the zoomed view.\nZoomed"),                   \
        KORVANT_STRING(36032, lang, "Undoes the last zoom step.\nZoom Undo"),                      \
        KORVANT_STRING(36033, lang, "Redoes the last undone zoom step.\nZoom Redo"),               \
        KORVANT_STRING(36034, lang, "Hides the cursors.\nNo Cursor"),                              \
        KORVANT_STRING(36035, lang, "Shows a crosshair cursor.\nCrosshair Cursor"),                \
        KORVANT_STRING(36036, lang,                                                                \
                       "Shows two cursors that measure a distance in X.\nDeltaX Cursor"),          \
        KORVANT_STRING(36037, lang,                                                                \
                       "Shows two cursors that measure a distance in Y.\nDeltaY Cursor"),          \
        KORVANT_STRING(36038, lang,                                                                \
                       "Shows two cursors that measure distances in X and Y.\nDeltaXY Cursor"),    \
        KORVANT_STRING(36039, lang, "Keeps the cursors on the curve.\nStick on Curve"),            \
        KORVANT_STRING(36040, lang,                                                                \
                       "Synchronizes the cursors in the instruments contained in the Template "    \
                       "instrument.\nSynchronize"),                                                \
        KORVANT_STRING(36041, lang, "Shows or hides the grid.\nToggle Grid"),                      \
        KORVANT_STRING(36043, lang, "Rescales the axes to the data shown.\nRescale"),              \
        KORVANT_STRING(36048, lang,                                                                \
                       "Shows or hides the frames of the instruments.\nToggle Frameless View"),    \
        KORVANT_STRING(36049, lang, "Draws the curves as smooth lines.\nLinestyle Smooth"),        \
        KORVANT_STRING(                                                                            \
            36050, lang,                                                                           \
            "Draws the curves as steps that start at each sample.\nLinestyle Staircase Forward"),  \
        KORVANT_STRING(                                                                            \
            36051, lang,                                                                           \
            "Draws the curves as steps that end at each sample.\nLinestyle Staircase Backward"),   \
        KORVANT_STRING(36052, lang, "Draws the curves as dots.\nLinestyle Dotted"),                \
        KORVANT_STRING(36060, lang, "Adds a plotter to the template instrument.\nAdd Plotter"),    \
        KORVANT_STRING(36061, lang,                                                                \
                       "Adds a logic analyzer to the template instrument.\nAdd LogicAnalyzer"),    \
        KORVANT_STRING(36063, lang,                                                                \
                       "Shows the properties of the selected instrument.\nShow Properties"),       \
        KORVANT_STRING(36064, lang, "Adds an XY plot to the template instrument.\nAdd XYPlot"),    \
        KORVANT_STRING(36098, lang, "Template Instrument"),                                        \
        KORVANT_STRING(36099, lang, "Template Instrument")

// Must be 1 in a Unicode build. The static_assert in Toolbars.cpp compares it with the size of
// TCHAR, so a mismatch stops compilation instead of producing wrong names. With UNICODE defined,
// NameString passes the loaded text straight to SysAllocString.
#define KORVANT_TOOLBAR_WIDE_TEXT 1
