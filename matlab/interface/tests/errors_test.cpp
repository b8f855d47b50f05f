/*
 * Checks how error codes become the texts a user sees. Numbered slots hold formats that take up to
 * two arguments, and error_message fills them in. The raise functions throw a SarnicError with the
 * finished text, taking arguments either from library_state or from a translator that words the
 * codes of a lower layer. Comparisons are exact, so spacing and line breaks are part of what is
 * checked.
 */
#include "commands/library_state.h"
#include "commands/sarnic_errors.h"

#include <gtest/gtest.h>

#include <string>

TEST(SarnicErrors, NumbersFollowTheDisplayRule) {
    struct Case {
        int code;
        const char* text;
    };
    // Codes in the first group are displayed one higher than they are, so 0 shows as 1 and 56 as
    // 57; from 100 on the number is shown unchanged.
    const Case cases[] = {
        {0, "  Sarnic    1 > No processor board selected."},
        {56, "  Sarnic   57 > StreamToDisk mode cannot be activated !\n                  Set the "
             "name of the MAT-file first."},
        {100, "  Sarnic  100 > Specified SDF file does not describe a multiprocessor system\n"
              "                  based on ZuJorvan or ZuAlvor boards."},
        {302, "  Sarnic  302 > A"},
        {104, "  Sarnic  104 > Board is locked by another host application."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(error_message(c.code, "A", "B"), c.text) << c.code;
}

TEST(SarnicErrors, InsertsBothArgumentsAndTreatsNullAsEmpty) {
    EXPECT_EQ(error_message(22, "cpu", "cpu"), "  Sarnic   23 > Error while accessing the field "
                                               "'cpu'.\n                  'cpu' field missing ! ");
    EXPECT_EQ(error_message(1, nullptr, nullptr),
              "  Sarnic    2 > Sarnic function '' not implemented.");
}

TEST(SarnicErrors, LongArgumentsAreCutToTheMessageBuffer) {
    std::string huge(4000, 'x');
    std::string text = error_message(125, huge.c_str(), "");
    // The text is cut at 511 characters, which leaves room for the terminator in a buffer of 512.
    EXPECT_EQ(text.size(), 511u);
    EXPECT_TRUE(text.starts_with("  Sarnic  125 > Can't find address of variable 'xxx"));
}

TEST(SarnicErrors, RaiseUsesTheLibraryArguments) {
    // Only a pointer is stored here, so the string has to live until the error has been raised.
    library_state.error_arg1 = "board7";
    try {
        error_raise(102);
        FAIL();
    } catch (const SarnicError& e) {
        EXPECT_EQ(e.text, "  Sarnic  102 > Processor board 'board7' not registered.");
    }
    // The arguments are shared by the whole library; resetting them keeps this name out of later
    // messages.
    error_args_reset();
    EXPECT_STREQ(library_state.error_arg1, "");
}

// Unknown codes give an empty text from the TRC and SDF translators but a general phrase from the
// other two, so callers cannot test all of them for emptiness.
TEST(SarnicErrors, TranslatorsFallBackForUnknownCodes) {
    EXPECT_EQ(error_text_trc(77), "");
    EXPECT_EQ(error_text_sdf(8), "");
    EXPECT_EQ(error_text_mpcmd(77, "p"), "Unknown error.");
    EXPECT_EQ(error_text_cmdqueue(77), "Unknown error.");
    EXPECT_EQ(error_text_mpcmd(106, "cpu2"), "Processor cpu2 is not reachable for host.");
    EXPECT_EQ(error_text_mpcmd(21, nullptr),
              "Unrecoverable error in Sarnic. Ostrel error code = 21\n");
    try {
        // The first number selects the wording and the second the slot it is shown under.
        error_raise_cmdqueue(26, 116);
        FAIL();
    } catch (const SarnicError& e) {
        EXPECT_EQ(e.text, "  Sarnic  116 > Time out. Maybe master_cmd_server is not called.");
    }
    try {
        error_raise_trc(5, "app.map");
        FAIL();
    } catch (const SarnicError& e) {
        EXPECT_EQ(e.text, "  Sarnic  134 > Error while parsing the TRC file 'app.map'.\nMap file "
                          "does not exist !");
    }
}

TEST(SarnicErrors, KestrinTransferFailuresHaveTheirOwnTexts) {
    struct Case {
        int code;
        const char* text;
    };
    // Several codes share one text, such as 16 with 102 and 26 with 108. The processor name
    // appears only for 106 and 110, and 14 shows the fallback.
    const Case cases[] = {
        {12, "Unrecoverable error in Sarnic. Ostrel error code = 12\n"},
        {22, "Unrecoverable error in Sarnic. Ostrel error code = 22\n"},
        {13, "Mutltprocessor communication buffer  is full."},
        {113, "Multiprocessor system is not running or it is running the wrong application."},
        {16, "Host-DSP communication error."},
        {102, "Host-DSP communication error."},
        {17, "Commands queue is full.Probably one of services: master_cmd_svc() or "
             "slave_cmd_svc() is not called.\nCheck if your application is running."},
        {18, "Services are missing or initialized incorrectly."},
        {104, "Services are missing or initialized incorrectly."},
        {26, "Time out. Probably one of services: slave_arrray_svc(), master_cmd_svc() or "
             "slave_cmd_svc() is not called.\nCheck if your application is running."},
        {108, "Time out. Probably one of services: slave_arrray_svc(), master_cmd_svc() or "
              "slave_cmd_svc() is not called.\nCheck if your application is running."},
        {109, "Unrecoverable error in Sarnic. Calvex error code = 109\n"},
        {105, "Board is locked by another host application."},
        {106, "Processor slave is not reachable for host."},
        {107, "The allocated array channel is to small."},
        {110, "Processor slave cannot be found."},
        {112, "Datatype not supported."},
        {14, "Unknown error."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(error_text_mpvar(c.code, "slave"), c.text) << c.code;
    try {
        // The translated text travels as the argument of slot 302, whose format adds nothing but
        // the number.
        error_raise_mpvar(107, "slave");
        FAIL();
    } catch (const SarnicError& e) {
        EXPECT_EQ(e.text, "  Sarnic  302 > The allocated array channel is to small.");
    }
}

TEST(SarnicErrors, EverySlotHasOneNumberAndAtMostTwoTexts) {
    for (int code : {0, 56, 100, 140, 200, 209, 300, 302}) {
        const char* f = error_slot_format(code);
        // Stops here on a null format, because building a std::string from it below would be
        // undefined.
        ASSERT_NE(f, nullptr) << code;
        EXPECT_EQ(std::string(f).rfind("%4d > ", 0), 0u);
    }
    // These codes follow directly on the last used slot of their group and have to come back as
    // null.
    EXPECT_EQ(error_slot_format(57), nullptr);
    EXPECT_EQ(error_slot_format(141), nullptr);
    EXPECT_EQ(error_slot_format(303), nullptr);
}
