// Values and strings of Pomvade, the table-editor instrument's toolbar library.
#pragma once

// Names both the toolbar resource and its bitmap. It differs from Lindquor's 4200, and the string
// ids do not overlap either, because a desk that links both libraries looks resources up by id
// through one chain.
#define KORVANT_TOOLBAR_ID 4205
// Id of the text that QueryDefaultToolBar returns as the name; it needs an entry in
// KORVANT_TOOLBAR_STRINGS.
#define KORVANT_DEFAULT_TOOLBAR_NAME 36199
// The matching string id for QueryBtnGroup, separate from 36199 even though the two texts are
// equal.
#define KORVANT_BTN_GROUP_NAME 36198
// The default toolbar and the button group hold the same commands.
#define KORVANT_DEFAULT_TOOLBAR                                                                    \
    36100, 36101, 36102, 36103, 36104, 36119, 36120, 36114, 36105, 36106, 36107, 36117, 36113,     \
        36108, 36118, 36111, 36115, 36116, 36109, 36110, 36112
// The alias works because the default list has no separators. Its 21 commands also become the
// toolbar resource, with a bitmap 16 * 21 = 336 pixels wide. A 0 added to the default list would
// end up in that resource and be counted as a button, so the group would then need a list of its
// own. Toolbars.cpp still builds two arrays from the one list.
#define KORVANT_BTN_GROUP KORVANT_DEFAULT_TOOLBAR

// Each command string is "status text\ntool tip".
#define KORVANT_TOOLBAR_STRINGS(lang)                                                              \
    KORVANT_STRING(36100, lang, "Reads the table values from the board.\nUpload"),                 \
        KORVANT_STRING(36101, lang, "Rotates the chart about its X axis.\nRotation X Axis"),       \
        KORVANT_STRING(36102, lang, "Rotates the chart about its Y axis.\nRotation Y Axis"),       \
        KORVANT_STRING(36103, lang, "Rotates the chart about its Z axis.\nRotation Z Axis"),       \
        KORVANT_STRING(36104, lang, "Returns the chart to its initial view.\nReset Chart"),        \
        KORVANT_STRING(36105, lang, "Shows or hides the legend of the chart.\nShow Chart Legend"), \
        KORVANT_STRING(36106, lang, "Shows the projection onto the XZ plane.\nProjection XZ"),     \
        KORVANT_STRING(36107, lang, "Shows the projection onto the YZ plane.\nProjection YZ"),     \
        KORVANT_STRING(36108, lang, "Shows or hides the working point.\nToggle Working Point"),    \
        KORVANT_STRING(36109, lang,                                                                \
                       "Saves the table values as reference data.\nSave Reference Data"),          \
        KORVANT_STRING(36110, lang, "Loads reference data into the table.\nLoad Reference Data"),  \
        KORVANT_STRING(36111, lang, "Changes the selected table values.\nChange Values"),          \
        KORVANT_STRING(36112, lang, "Writes the table values to the board.\nDownload"),            \
        KORVANT_STRING(36113, lang, "Shows a section parallel to the YZ plane.\nSection YZ"),      \
        KORVANT_STRING(36114, lang, "Shows or hides the chart.\nToggle Chart"),                    \
        KORVANT_STRING(36115, lang, "Removes the connections of the table.\nRemoveConnections"),   \
        KORVANT_STRING(                                                                            \
            36116, lang,                                                                           \
            "Removes the connections of the working point.\nRemove WorkingPoint Connections"),     \
        KORVANT_STRING(36117, lang, "Shows a section parallel to the XZ plane.\nSection XZ"),      \
        KORVANT_STRING(36118, lang, "Shows or hides the edit point.\nToggle Edit Point"),          \
        KORVANT_STRING(36119, lang,                                                                \
                       "Keeps the current settings as the user default.\nSet as user default"),    \
        KORVANT_STRING(36120, lang,                                                                \
                       "Returns to the settings of the user default.\nRestore user default"),      \
        KORVANT_STRING(36198, lang, "TableEditor Instrument"),                                     \
        KORVANT_STRING(36199, lang, "TableEditor Instrument")

// Must be 0 in an ANSI build, or the static_assert in Toolbars.cpp fails. NameString then converts
// the loaded text with BstrFromUtf8, so callers receive a BSTR just as they do from the Unicode
// library.
#define KORVANT_TOOLBAR_WIDE_TEXT 0
