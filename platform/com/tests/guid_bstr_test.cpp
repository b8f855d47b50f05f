/*
 * Checks the text form of GUIDs in both directions and the memory layout rules of BSTR strings.
 * Each test is self-contained and frees what it allocates with the function that matches the
 * allocator: CoTaskMemFree for StringFromCLSID, SysFreeString for strings.
 */
#include "com/bstr.h"
#include "com/guid.h"
#include "com/runtime.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// {8303D9B4-3CE0-11D2-B891-0060977727D8}
DEFINE_GUID(CLSID_Sample, 0x8303D9B4, 0x3CE0, 0x11D2, 0xB8, 0x91, 0x00, 0x60, 0x97, 0x77, 0x27,
            0xD8);

TEST(Guid, TextFormBothWays) {
    wchar_t text[39];
    // The text has 38 characters and the terminator makes 39, which is both the smallest buffer
    // that works and the returned count. One element less gives 0.
    EXPECT_EQ(StringFromGUID2(CLSID_Sample, text, 39), 39);
    EXPECT_STREQ(text, L"{8303D9B4-3CE0-11D2-B891-0060977727D8}");
    EXPECT_EQ(StringFromGUID2(CLSID_Sample, text, 38), 0);

    CLSID parsed{};
    // Lower-case digits are accepted when reading, while the text written above is in upper case.
    EXPECT_EQ(CLSIDFromString(L"{8303d9b4-3ce0-11d2-b891-0060977727d8}", &parsed), S_OK);
    EXPECT_EQ(parsed, CLSID_Sample);
    EXPECT_TRUE(IsEqualCLSID(parsed, CLSID_Sample));
    EXPECT_NE(parsed, GUID_NULL);

    LPOLESTR allocated = nullptr;
    ASSERT_EQ(StringFromCLSID(CLSID_Sample, &allocated), S_OK);
    // Relies on text still holding the full form, so the refused call with 38 elements must not
    // have changed the buffer.
    EXPECT_STREQ(allocated, text);
    CoTaskMemFree(allocated);
    EXPECT_EQ(korvant::GuidToString(CLSID_Sample), "{8303D9B4-3CE0-11D2-B891-0060977727D8}");
}

TEST(Guid, MalformedTextsAreRefused) {
    const wchar_t* cases[] = {
        L"8303D9B4-3CE0-11D2-B891-0060977727D8",    // no braces
        L"{8303D9B4-3CE0-11D2-B891-0060977727D8",   // one brace
        L"{8303D9B4-3CE0-11D2-B891-0060977727DX}",  // not hex
        L"{8303D9B4:3CE0-11D2-B891-0060977727D8}",  // wrong separator
        L"{8303D9B4-3CE0-11D2-B891-0060977727D8}x", // trailing text
        L"",
    };
    for (const wchar_t* text : cases) {
        // Starts from a known value so that a partial write shows up. The text ending in X is
        // wrong only in its last digit, after the rest could already have been parsed.
        IID iid = CLSID_Sample;
        EXPECT_EQ(IIDFromString(text, &iid), E_INVALIDARG) << text;
        EXPECT_EQ(iid, CLSID_Sample) << "left unchanged";
    }
    CLSID clsid{};
    // Not braced: taken as a ProgID, which no registry here knows.
    EXPECT_EQ(CLSIDFromString(L"{1234}", &clsid), CO_E_CLASSSTRING);
    // A null text is not an error here and yields the null GUID.
    EXPECT_EQ(CLSIDFromString(nullptr, &clsid), S_OK);
    EXPECT_EQ(clsid, GUID_NULL);
}

TEST(Bstr, LengthPrefixEmbeddedZerosAndNull) {
    BSTR text = SysAllocString(L"Orbane");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(SysStringLen(text), 6u);
    EXPECT_EQ(SysStringByteLen(text), 6 * sizeof(OLECHAR));
    EXPECT_STREQ(text, L"Orbane");

    BSTR zeros = SysAllocStringLen(L"a\0b", 3);
    // The length comes from the stored prefix; a search for the terminator would stop at 1.
    EXPECT_EQ(SysStringLen(zeros), 3u);
    EXPECT_EQ(korvant::ViewOf(zeros), std::wstring_view(L"a\0b", 3));

    // Without a source the 4 characters are zeroed here, and index 4 is the terminator beyond the
    // counted length.
    BSTR blank = SysAllocStringLen(nullptr, 4);
    EXPECT_EQ(SysStringLen(blank), 4u);
    EXPECT_EQ(blank[0], L'\0');
    EXPECT_EQ(blank[4], L'\0');

    BSTR bytes = SysAllocStringByteLen("abc", 3);
    EXPECT_EQ(SysStringByteLen(bytes), 3u);
    // Compares 4 bytes to include the zero that follows the 3 counted ones.
    EXPECT_EQ(std::memcmp(bytes, "abc", 4), 0);

    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    SysFreeString(nullptr);

    // The source lies inside the string being replaced, so its characters have to be copied before
    // the old memory is freed. Skipping 3 characters of "Orbane" leaves "ane".
    EXPECT_TRUE(SysReAllocString(&text, text + 3)); // from the old string itself
    EXPECT_STREQ(text, L"ane");
    BSTR wide = korvant::BstrFromUtf8("Grüße");
    // Five characters from seven UTF-8 bytes, since ü and ß take two bytes each.
    EXPECT_EQ(SysStringLen(wide), 5u);
    EXPECT_EQ(korvant::Utf8FromBstr(wide), "Grüße");

    for (BSTR b : {text, zeros, blank, bytes, wide})
        SysFreeString(b);
}

} // namespace
