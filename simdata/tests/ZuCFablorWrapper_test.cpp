// Errors on their way from a data point to what the user sees.
#include "ZuCFablorWrapper.h"
#include "fablor_fixture.h"
#include "test_datapoint.h"

using fablortest::FablorTest;

namespace {

// The runtime class names CObject as the base, so ZuCTvFablor is not reached through that chain;
// the dynamic_cast shows that the object is one as well.
TEST_F(FablorTest, WrapperIsCreatableByItsClassName) {
    CRuntimeClass* runtimeClass = CRuntimeClass::FromName("ZuCFablorWrapper");
    ASSERT_NE(runtimeClass, nullptr);
    EXPECT_EQ(runtimeClass->m_pBaseClass, RUNTIME_CLASS(CObject));
    std::unique_ptr<CObject> object(runtimeClass->CreateObject());
    ASSERT_NE(object, nullptr);
    EXPECT_TRUE(object->IsKindOf(RUNTIME_CLASS(ZuCFablorWrapper)));
    EXPECT_NE(dynamic_cast<ZuCTvFablor*>(object.get()), nullptr);
}

// The texts are registered, so the silence comes from the skipped Create and not from an unknown
// error number. The log stays empty too.
TEST_F(FablorTest, WrapperShowsNothingBeforeTheModuleIsCreated) {
    RegisterTexts();
    ZuCFablorWrapper wrapper;
    wrapper.SetErrorAndDisplay(ZuERR_CLASS_ERROR, ZuERR_DIALOG_MESSAGEBOX, 0, 3, nullptr, nullptr);
    EXPECT_TRUE(sink.boxes.empty());
    EXPECT_TRUE(korvant::fablor::LogEntries().empty());
}

// Same call as above but after Create: one box appears, and its icon follows the error class, here
// a warning.
TEST_F(FablorTest, WrapperSetsAndShowsInOneCall) {
    RegisterTexts();
    ZuCFablorWrapper wrapper;
    ASSERT_TRUE(wrapper.Create(ZuERR_MAINMOD_ORBANE, 0, 1, nullptr, _T("Orbane")));
    wrapper.SetErrorAndDisplay(ZuERR_CLASS_WARNING, ZuERR_DIALOG_MESSAGEBOX, 1, 3, nullptr,
                               nullptr);
    ASSERT_EQ(sink.boxes.size(), 1u);
    EXPECT_EQ(sink.boxes[0].text, "This is a test message for testing the error module (qel).");
    EXPECT_EQ(sink.boxes[0].type & MB_ICONMASK, MB_ICONWARNING);
}

// Takes the whole path: the data point leaves a record, ZuSetAndDisplayErrorDef unpacks it and
// sets it in the router's module, and the module shows the box and writes the log.
TEST_F(FablorTest, DataPointErrorReachesTheUser) {
    RegisterTexts();
    ZuCFablorWrapper router;
    ASSERT_TRUE(
        router.Create(ZuERR_MAINMOD_ORBANE, 4, 1, nullptr, _T("SimulationDataPointManager")));
    TestDataPoint point(nullptr, _T("File"), true, true);
    // A wrong stream type: the point leaves error 354 with flag 1.
    EXPECT_FALSE(point.SetChannelProperties(_T("TXT"), _T("C:\\data\\run1.txt"), 1));
    ZuTErrorDefEx* error = point.GetLastError();
    ASSERT_NE(error, nullptr);
    DWORD id = ZuSetAndDisplayErrorDef(router, *error);
    // The low word is what the display step tests and uses, so zero there would mean that nothing
    // was shown.
    ASSERT_NE(id & 0xFFFF, 0u);

    korvant::fablor::ErrorEntry kept;
    ASSERT_TRUE(korvant::fablor::FindError(id, kept));
    EXPECT_EQ(kept.errorClass, ZuERR_CLASS_ERROR);
    EXPECT_EQ(kept.dialog, ZuERR_DIALOG_MESSAGEBOX);
    EXPECT_EQ(kept.first, 1u);
    EXPECT_EQ(kept.number, 354u);
    EXPECT_EQ(kept.related, 0u);
    ASSERT_EQ(sink.boxes.size(), 1u);
    EXPECT_EQ(sink.boxes[0].text,
              "FILE: The 'C:\\data\\run1.txt'  file has an invalid file extension 'TXT'.");
    // The caption joins the name given to Create with the error class.
    EXPECT_EQ(sink.boxes[0].caption, "SimulationDataPointManager - Error");
    auto log = korvant::fablor::LogEntries();
    ASSERT_EQ(log.size(), 1u);
    // rfind with position 0 can match only at the start, so this tests the beginning of the log
    // line.
    EXPECT_EQ(log[0].rfind("Error 31.4 #354: FILE: The 'C:\\data\\run1.txt'", 0), 0u);
}

// Class 3 and kind 1 are packed as 0x03100000. Comparing with plain numbers pins the bit positions
// and the enum values together.
TEST_F(FablorTest, RecordIsSetWithItsPackedClassKindAndFlag) {
    ZuCFablorWrapper module;
    ASSERT_TRUE(module.Create(ZuERR_MAINMOD_ORBANE, 4, 1, nullptr, _T("x")));
    ZuTErrorDefEx error;
    ZuSetErrorDefClassAndDialog(error, ZuERR_CLASS_ERROR, ZuERR_DIALOG_MESSAGEBOX);
    error.dwErrorNumber = 354;
    DWORD id = ZuSetAndDisplayErrorDef(module, error);
    korvant::fablor::ErrorEntry kept;
    ASSERT_TRUE(korvant::fablor::FindError(id, kept));
    EXPECT_EQ(kept.errorClass, 3);
    EXPECT_EQ(kept.dialog, 1);
    EXPECT_EQ(kept.first, 0u);
    EXPECT_EQ(kept.number, 354u);
    // The related number is 0 because ZuSetAndDisplayErrorDef passes a constant 0 for it.
    EXPECT_EQ(kept.related, 0u);
}

// TvSetError gives 0 without a created module, so the helper skips the display. Number 3 has a
// registered text, which rules out a missing text as the cause.
TEST_F(FablorTest, RecordOfAnUncreatedModuleShowsNothing) {
    RegisterTexts();
    ZuCFablorWrapper module;
    ZuTErrorDefEx error;
    ZuSetErrorDefClassAndDialog(error, ZuERR_CLASS_ERROR, ZuERR_DIALOG_MESSAGEBOX);
    error.dwErrorNumber = 3;
    EXPECT_EQ(ZuSetAndDisplayErrorDef(module, error), 0u);
    EXPECT_TRUE(sink.boxes.empty());
}

} // namespace
