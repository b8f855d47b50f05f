// Built with UNICODE defined: the build-dependent names take wide text.
#include "mfc/afx.h"

#include <gtest/gtest.h>

#include <type_traits>

TEST(UnicodeBuild, TextTypesAreWide) {
    static_assert(std::is_same_v<TCHAR, wchar_t>);
    static_assert(std::is_same_v<CString, CStringW>);
    CMapStringToString map;
    // The value is built from a narrow literal, so its UTF-8 bytes are converted to wide text on
    // the way into the map.
    map.SetAt(_T("name"), CString("Gr\xc3\xbc\xc3\x9f"));
    CString value;
    ASSERT_TRUE(map.Lookup(_T("name"), value));
    EXPECT_STREQ(value, L"Gr\u00fc\u00df");
    CStringList list;
    list.AddTail(value);
    CStringArray array;
    array.Add(list.GetHead());
    // The variadic call converts nothing, so the wide pointer is taken explicitly to match %s.
    value.Format(_T("%s=%d"), array[0].GetString(), 5);
    EXPECT_STREQ(value, L"Gr\u00fc\u00df=5");
}
