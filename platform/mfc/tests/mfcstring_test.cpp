/*
 * Tests the string class in its narrow and wide forms: extraction, searching, editing, trimming,
 * comparison, tokens, raw buffer access, formatting and conversion between the two widths.
 * Out-of-range arguments are clamped or reported as -1 in most operations, while character access
 * by GetAt and SetAt throws. Several tests edit one string step by step, so an expected count or
 * text depends on the lines before it.
 */
#include "mfc/mfcstring.h"

#include <gtest/gtest.h>

#include <stdexcept>

TEST(CString, ExtractionClampsLikeTheClassLibrary) {
    const CStringA s("Hello World");
    // Pairs a computed result with its text. A negative start is raised to 0 without shortening
    // the count, so Mid(-2, 3) gives "Hel"; a count beyond the end is cut, so Mid(8, 100) gives
    // "rld"; negative counts give an empty string.
    struct Case {
        CStringA got;
        const char* expected;
    } cases[] = {
        {s.Mid(6), "World"},
        {s.Mid(6, 3), "Wor"},
        {s.Mid(-2, 3), "Hel"},
        {s.Mid(8, 100), "rld"},
        {s.Mid(20), ""},
        {s.Mid(2, -1), ""},
        {s.Left(5), "Hello"},
        {s.Left(-1), ""},
        {s.Left(99), "Hello World"},
        {s.Right(5), "World"},
        {s.Right(99), "Hello World"},
        {s.Right(0), ""},
        {s.SpanIncluding("lHe"), "Hell"},
        {s.SpanExcluding(" "), "Hello"},
        {s.SpanExcluding("xyz"), "Hello World"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(c.got, c.expected);
}

TEST(CString, FindsCharactersAndTexts) {
    const CStringA s("a.b.c");
    EXPECT_EQ(s.Find('.'), 1);
    EXPECT_EQ(s.Find('.', 2), 3);
    // The text has length 5. A start at or past the end finds no character, and a negative start
    // is refused instead of being raised to 0.
    EXPECT_EQ(s.Find('.', 5), -1);
    EXPECT_EQ(s.Find('.', -1), -1);
    EXPECT_EQ(s.Find("b.c"), 2);
    // An empty search text matches at the start index itself.
    EXPECT_EQ(s.Find("", 2), 2);
    EXPECT_EQ(s.Find("x"), -1);
    EXPECT_EQ(s.Find("a", 6), -1);
    EXPECT_EQ(s.ReverseFind('.'), 3);
    EXPECT_EQ(s.ReverseFind('x'), -1);
    // The result is the leftmost match in the string, "b" at 2, although "c" stands first in the
    // set.
    EXPECT_EQ(s.FindOneOf("cb"), 2);
    EXPECT_EQ(s.FindOneOf(""), -1);
}

TEST(CString, EditsInPlaceAndReportsCounts) {
    CStringA s("one two one");
    EXPECT_EQ(s.Replace("one", "three"), 2);
    EXPECT_STREQ(s, "three two three");
    // An empty search text replaces nothing and does not loop.
    EXPECT_EQ(s.Replace("", "x"), 0);
    EXPECT_EQ(s.Replace('t', 'T'), 3);
    // "Three Two Three" loses four letters e and becomes 11 characters long, which the following
    // insert raises to 12.
    EXPECT_EQ(s.Remove('e'), 4);
    EXPECT_STREQ(s, "Thr Two Thr");
    EXPECT_EQ(s.Insert(0, '<'), 12);
    // Insert clamps an index past the end to the end and returns the new length.
    EXPECT_EQ(s.Insert(100, ">"), 13);
    EXPECT_STREQ(s, "<Thr Two Thr>");
    EXPECT_EQ(s.Delete(0), 12);
    // Insert and Delete return the length after the edit. From index 3 the count of 100 is cut to
    // what is left, and the next Delete starts past the end and changes nothing.
    EXPECT_EQ(s.Delete(3, 100), 3);
    EXPECT_EQ(s.Delete(10, 1), 3);
    EXPECT_STREQ(s, "Thr");
    EXPECT_STREQ(s.MakeUpper(), "THR");
    EXPECT_STREQ(s.MakeLower(), "thr");
    EXPECT_STREQ(s.MakeReverse(), "rht");
}

TEST(CString, TrimsWhitespaceOrGivenCharacters) {
    CStringA s(" \t text \r\n");
    // Trimming works in place, so temporary copies are used to keep the whitespace of s for the
    // next line.
    EXPECT_STREQ(CStringA(s).TrimLeft(), "text \r\n");
    EXPECT_STREQ(CStringA(s).TrimRight(), " \t text");
    EXPECT_STREQ(s.Trim(), "text");
    EXPECT_STREQ(CStringA("xxaxx").Trim('x'), "a");
    // The argument is a set of characters, not a prefix: "-+" is removed although the set is
    // written "+-".
    EXPECT_STREQ(CStringA("-+a+-").TrimLeft("+-"), "a+-");
    EXPECT_STREQ(CStringA("xxxx").Trim('x'), "");
}

TEST(CString, ComparesWithAndWithoutCase) {
    CStringA a("Scene3D");
    EXPECT_TRUE(a == "Scene3D");
    EXPECT_TRUE("Scene3D" == a);
    EXPECT_TRUE(a != CStringA("scene3d"));
    EXPECT_EQ(a.CompareNoCase("SCENE3D"), 0);
    // The first difference decides: '3' sorts before '4', whatever follows it.
    EXPECT_LT(a.Compare("Scene4"), 0);
    EXPECT_GT(a.Compare("Scene"), 0);
    EXPECT_LT(a.CompareNoCase("scene4"), 0);
    EXPECT_TRUE(CStringA("a") < CStringA("b"));
    EXPECT_TRUE(a == CStringA("Scene") + "3D");
    EXPECT_TRUE(a == 'S' + CStringA("cene3") + 'D');
}

TEST(CString, IndexErrorsThrowInsteadOfReadingOutside) {
    CStringA s("ab");
    EXPECT_EQ(s.GetAt(1), 'b');
    // The index operator accepts the length itself and reads the terminator, whereas GetAt stops
    // at the last character.
    EXPECT_EQ(s[2], '\0');
    EXPECT_THROW(s.GetAt(2), std::out_of_range);
    EXPECT_THROW(s.GetAt(-1), std::out_of_range);
    EXPECT_THROW(s.SetAt(2, 'x'), std::out_of_range);
    s.SetAt(0, 'x');
    EXPECT_STREQ(s, "xb");
}

TEST(CString, TokenizeWalksTokensAndEndsWithMinusOne) {
    CStringA s("%a%%b c%");
    int pos = 0;
    std::vector<std::string> tokens;
    // Runs of delimiters count as one and leading ones are skipped. The end shows in pos, not in
    // an empty token, so pos is tested after each call.
    for (CStringA t = s.Tokenize("% ", pos); pos != -1; t = s.Tokenize("% ", pos))
        tokens.emplace_back(t.GetString());
    EXPECT_EQ(tokens, (std::vector<std::string>{"a", "b", "c"}));

    // Without delimiters the rest comes once, then the walk ends.
    pos = 1;
    EXPECT_STREQ(s.Tokenize("", pos), "a%%b c%");
    EXPECT_STREQ(s.Tokenize("", pos), "");
    EXPECT_EQ(pos, -1);
}

TEST(CString, BufferAccessFollowsReleaseBuffer) {
    CStringA s("abc");
    char* p = s.GetBuffer(10);
    // Ten characters were requested, and the terminator takes an eleventh place.
    std::snprintf(p, 11, "%s", "0123456789");
    s.ReleaseBuffer();
    EXPECT_STREQ(s, "0123456789");
    p = s.GetBuffer();
    p[2] = '\0';
    // Without an argument the length is measured up to the terminator, so the zero written at
    // index 2 shortens the string to 2.
    s.ReleaseBuffer();
    EXPECT_EQ(s.GetLength(), 2);
    s.GetBufferSetLength(1);
    // A length of 5 is more than the one character just set, and the text still reads "0".
    s.ReleaseBuffer(5);
    EXPECT_STREQ(s, "0");
    s.GetBuffer(4);
    s.ReleaseBuffer(0);
    EXPECT_TRUE(s.IsEmpty());
}

TEST(CString, FormatKeepsWindowsConversions) {
    CStringA a;
    // In a narrow format %s and %c take narrow arguments while %S and %C take wide ones. %*d reads
    // its width from the arguments, here 3, then the value 9.
    a.Format("%d|%5.2f|%-4s|%S|%c|%C|%I64d|%x|%%|%05u|%*d", -7, 3.14159, "ab", L"wide", 'z', L'W',
             static_cast<long long>(1) << 40, 255u, 42u, 3, 9);
    EXPECT_STREQ(a, "-7| 3.14|ab  |wide|z|W|1099511627776|ff|%|00042|  9");

    CStringW w;
    // In a wide format the meaning flips: %s is wide and %S is narrow UTF-8. %hs and %ls fix the
    // width regardless of the format, and %.2s cuts "abc" to "ab".
    w.Format(L"%s+%S+%hs+%ls+%c+%ld+%.2s", L"w\u00e9", "n\xc3\xa9", "h", L"l", L'\u00e9', 5L,
             L"abc");
    EXPECT_STREQ(w, L"w\u00e9+n\u00e9+h+l+\u00e9+5+ab");

    a.AppendFormat("<%s>", "x");
    EXPECT_EQ(a.Right(3), CStringA("<x>"));
}

TEST(CString, FormatRefusesWhatItCannotRenderSafely) {
    CStringA s("kept?");
    int n = 0;
    // A refused format empties the string; it keeps neither the old text nor the part before the
    // bad conversion. %n must not write through its pointer, so n stays 0.
    s.Format("%d%n", 1, &n);
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_EQ(n, 0);
    s.Format("%999999999d", 1);
    EXPECT_TRUE(s.IsEmpty());
    s.Format("trailing %");
    EXPECT_TRUE(s.IsEmpty());
    s.Format(static_cast<const char*>(nullptr));
    EXPECT_TRUE(s.IsEmpty());
}

TEST(CString, ConvertsBetweenAnsiAndUnicodeThroughUtf8) {
    // The literal is split because a hex escape takes in every hex digit that follows, and the
    // letter e would become part of \x9f.
    CStringW w("Gr\xc3\xbc\xc3\x9f"
               "e \xe2\x82\xac");
    EXPECT_STREQ(w, L"Gr\u00fc\u00dfe \u20ac");
    CStringA back(w);
    EXPECT_STREQ(back, "Gr\xc3\xbc\xc3\x9f"
                       "e \xe2\x82\xac");
    // A byte that is not UTF-8 survives as its Latin-1 character.
    CStringW latin("caf\xe9");
    EXPECT_STREQ(latin, L"caf\u00e9");
    CStringA fromNull(static_cast<const wchar_t*>(nullptr));
    EXPECT_TRUE(fromNull.IsEmpty());
}

TEST(CString, CStringFollowsTheBuildCharacterType) {
    CString s(_T("abc"));
    EXPECT_EQ(s.GetLength(), 3);
    // The character type of CString must equal TCHAR, whichever width the build selects.
    EXPECT_TRUE((std::is_same_v<CString::XCHAR, TCHAR>));
}
