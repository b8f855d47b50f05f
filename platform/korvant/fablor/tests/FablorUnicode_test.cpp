// The Unicode build takes wide texts and shows the same message.
#include "fablor_fixture.h"

using fablortest::FablorTest;

TEST_F(FablorTest, UnicodeBuildShowsWideArguments) {
    // Stops the build if TCHAR is narrow, since the test would then not cover the wide path.
    static_assert(std::is_same_v<TCHAR, wchar_t>);
    RegisterTexts();
    ZuCTvFablor module;
    ASSERT_TRUE(module.Create(ZuERR_MAINMOD_ORBANE, 0, 1, nullptr, L"Orbane"));
    DWORD id = module.TvSetError(ZuERR_CLASS_ERROR, ZuERR_DIALOG_MESSAGEBOX, 0, 354, 0,
                                 L"C:\\Daten\\Fahrt\u00e4.txt", L".txt");
    ASSERT_TRUE(module.TvDisplayLastError(id & 0xFFFF, 1));
    ASSERT_EQ(sink.boxes.size(), 1u);
    // The wide character U+00E4 must arrive as the two UTF-8 bytes C3 A4, as messages are kept as
    // UTF-8 in this build too.
    EXPECT_EQ(sink.boxes[0].text, "FILE: The 'C:\\Daten\\Fahrt\xc3\xa4.txt'  file has an invalid "
                                  "file extension '.txt'.");
    EXPECT_EQ(sink.boxes[0].caption, "Orbane - Error");
}
