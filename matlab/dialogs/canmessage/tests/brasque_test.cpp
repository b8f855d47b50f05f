// Brasque's MEX entry over the MEX stand-in: argument checks, the registry,
// locks, deletion from inside a handler and the exit callback.
#include "DialogRegistry.h"
#include "fixtures.h"

#include "mfc/uidriver.h"

#include <gtest/gtest.h>

using namespace canmsg_test;
using korvant::UiDriver;

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);
// Null after the exit callback has run, so Entries tests it before use.
const DialogRegistry* BrasqueRegistry();

namespace {

// Stands in for the block's M-function with a lambda that records each command and, when
// deleteInside is set, deletes the dialog while the sheet's own handler is still waiting for the
// call to return.
class BrasqueTest : public ::testing::Test {
protected:
    void SetUp() override {
        korvant::mex::ClearFunctions();
        korvant::mex::RegisterFunction(
            "blockfcn", [this](int nlhs, mxArray* plhs[], int, mxArray* prhs[]) {
                const std::string command = Text(prhs[0]);
                calls.push_back(command);
                if (command == "SetBlockParameters" && deleteInside) {
                    // Call destroys its inputs, but prhs[1] belongs to whoever called this
                    // function, so a copy is passed.
                    mxArray* args[] = {Str("DeleteDialog"), mxDuplicateArray(prhs[1])};
                    Call(2, args);
                }
                // Each output the caller asked for must be set; 0 stands for all of them.
                for (int i = 0; i < nlhs; ++i)
                    plhs[i] = Num(0);
            });
        driver.Install();
        driver.Reset();
    }
    void TearDown() override {
        // Runs first, so sheets a test left open go while the block function and the driver are
        // still in place.
        korvant::mex::RunAtExit(); // releases the registry, as unloading does
        korvant::mex::ClearFunctions();
        driver.Uninstall();
    }
    // Calls the entry; the inputs are destroyed; the error text, if any.
    std::string Call(int nrhs, mxArray* inputs[], std::string* output = nullptr) {
        mxArray* outputs[1] = {nullptr};
        std::string error;
        try {
            mexFunction(1, outputs, nrhs, const_cast<const mxArray**>(inputs));
        } catch (const korvant::mex::MexError& e) {
            // The error becomes text instead of leaving the function, so inputs and output are
            // freed on both paths. An empty result means success.
            error = e.what();
        }
        for (int i = 0; i < nrhs; ++i)
            mxDestroyArray(inputs[i]);
        if (output)
            *output = outputs[0] ? Text(outputs[0]) : "<none>";
        if (outputs[0])
            mxDestroyArray(outputs[0]);
        return error;
    }
    // Takes over the given parameters, since Call destroys them; a caller must not use them again.
    std::string OpenBlock(double handle, mxArray* parameters = nullptr) {
        mxArray* args[] = {Str("OpenDialog"), Num(handle), DialogInfo(),
                           parameters ? parameters : BlockParameters()};
        return Call(4, args);
    }
    std::string DeleteBlock(double handle) {
        mxArray* args[] = {Str("DeleteDialog"), Num(handle)};
        return Call(2, args);
    }
    size_t Entries() { return BrasqueRegistry() ? BrasqueRegistry()->Entries().size() : 0; }
    // Needs an index below Entries(), and a registry that exists.
    HWND SheetOf(size_t i) { return BrasqueRegistry()->Entries()[i].sheet->m_hWnd; }

    UiDriver& driver = UiDriver::Instance();
    std::vector<std::string> calls;
    bool deleteInside = false;
};

TEST_F(BrasqueTest, ArgumentErrors) {
    // The cases hold functions, not arrays, because arrays must be made fresh for each call and
    // are destroyed by it.
    const struct {
        std::vector<mxArray*> (*inputs)();
        const char* error;
    } cases[] = {
        {[] { return std::vector<mxArray*>{Str("OpenDialog")}; },
         "Invalid number of input parameters!"},
        {[] {
             return std::vector<mxArray*>{Str("OpenDialog"), Num(1), DialogInfo()};
         },
         "Invalid number of input parameters for 'OpenDialog'!"},
        {[] {
             return std::vector<mxArray*>{Str("OpenDialog"), Str("h"), DialogInfo(),
                                          BlockParameters()};
         },
         "Invalid block handle!"},
        {[] {
             return std::vector<mxArray*>{Str("OpenDialog"), mxCreateDoubleMatrix(0, 0, mxREAL),
                                          DialogInfo(), BlockParameters()};
         },
         "Invalid block handle!"},
        {[] {
             return std::vector<mxArray*>{Str("DeleteDialog"), Str("h")};
         },
         "Invalid block handle!"},
        {[] {
             return std::vector<mxArray*>{Str("OpenDialog"), Num(1), Num(2), BlockParameters()};
         },
         "Invalid parameters for 'OpenDialog'!"},
        {[] {
             return std::vector<mxArray*>{Str("OpenDialog"), Num(1), DialogInfo(), Str("p")};
         },
         "Invalid parameters for 'OpenDialog'!"},
        {[] {
             return std::vector<mxArray*>{Num(3), Num(1)};
         },
         "Error getting String from mxArray !"},
    };
    for (const auto& c : cases) {
        std::vector<mxArray*> inputs = c.inputs();
        std::string output;
        EXPECT_EQ(Call(static_cast<int>(inputs.size()), inputs.data(), &output), c.error);
        EXPECT_EQ(output, "<none>");
    }
    // A refused call must leave nothing behind: no entry, no lock and no window.
    EXPECT_EQ(Entries(), 0u);
    EXPECT_EQ(korvant::mex::LockCount(), 0);
    EXPECT_TRUE(driver.TopLevelWindows().empty());
}

TEST_F(BrasqueTest, OpenKeepsOneDialogPerBlockAndOneLock) {
    std::string output;
    mxArray* args[] = {Str("OpenDialog"), Num(42.5), DialogInfo(), BlockParameters()};
    EXPECT_EQ(Call(4, args, &output), "");
    EXPECT_EQ(output, "OpenDialog");
    ASSERT_EQ(Entries(), 1u);
    EXPECT_EQ(BrasqueRegistry()->Entries()[0].reserved, 0);
    EXPECT_EQ(korvant::mex::LockCount(), 1);
    const HWND first = SheetOf(0);
    EXPECT_EQ(GetForegroundWindow(), first);
    // Open again while open: the same window, the new parameters unused.
    EXPECT_EQ(OpenBlock(42.5, BlockParameters({"Other"})), "");
    EXPECT_EQ(SheetOf(0), first);
    EXPECT_EQ(korvant::mex::LockCount(), 1);
    driver.SwitchTab(first, "Message Composition");
    auto* list = static_cast<CListCtrl*>(CWnd::FromHandle(driver.Find("#1102", first)));
    // Two rows come from the first parameters; the single "Other" passed on the second open would
    // have given one.
    EXPECT_EQ(list->GetItemCount(), 2);
    // A second block: a second sheet, in front.
    EXPECT_EQ(OpenBlock(7), "");
    ASSERT_EQ(Entries(), 2u);
    EXPECT_NE(SheetOf(1), first);
    EXPECT_EQ(GetForegroundWindow(), SheetOf(1));
    EXPECT_EQ(korvant::mex::LockCount(), 2);
    // Closed by the user, opened again: new window with the new parameters.
    driver.Close(first);
    EXPECT_FALSE(IsWindow(first));
    // Closing by the user destroys the window but keeps the registry entry, and the lock with it.
    EXPECT_EQ(Entries(), 2u);
    EXPECT_EQ(OpenBlock(42.5, BlockParameters({"Other"})), "");
    // Opening again reuses the entry, so the count stays at 2 and the new window is found at index
    // 0.
    EXPECT_EQ(korvant::mex::LockCount(), 2);
    const HWND again = SheetOf(0);
    ASSERT_TRUE(IsWindow(again));
    driver.SwitchTab(again, "Message Composition");
    list = static_cast<CListCtrl*>(CWnd::FromHandle(driver.Find("#1102", again)));
    // One row named "Other" shows that the new parameters were loaded this time, unlike in the
    // second open above.
    ASSERT_EQ(list->GetItemCount(), 1);
    EXPECT_STREQ(list->GetItemText(0, 1), "Other");
}

TEST_F(BrasqueTest, DeleteAndOtherCommands) {
    ASSERT_EQ(OpenBlock(1), "");
    std::string output;
    // Commands are case-sensitive. An unknown one raises no error, changes nothing and comes back
    // as the output.
    mxArray* unknown[] = {Str("opendialog"), Num(1)};
    EXPECT_EQ(Call(2, unknown, &output), "");
    EXPECT_EQ(output, "opendialog");
    EXPECT_EQ(Entries(), 1u);
    // Deleting a handle that was never opened succeeds quietly and must not give back the lock of
    // block 1.
    mxArray* never[] = {Str("DeleteDialog"), Num(99)};
    EXPECT_EQ(Call(2, never, &output), "");
    EXPECT_EQ(output, "DeleteDialog");
    EXPECT_EQ(korvant::mex::LockCount(), 1);
    const HWND sheet = SheetOf(0);
    EXPECT_EQ(DeleteBlock(1), "");
    EXPECT_EQ(Entries(), 0u);
    EXPECT_FALSE(IsWindow(sheet));
    // The lock goes with the last entry, so the count is back at 0.
    EXPECT_EQ(korvant::mex::LockCount(), 0);
}

TEST_F(BrasqueTest, DeleteFromInsideSetBlockParametersWaitsForTheHandler) {
    // The test block's M-function deletes the block of its dialog information (42.5).
    ASSERT_EQ(OpenBlock(42.5), "");
    const HWND sheet = SheetOf(0);
    deleteInside = true;
    // The click runs the sheet's OK handler, which calls the M-function, which calls DeleteDialog.
    // The sheet object has to outlive that chain, though its entry and lock are already gone.
    driver.Click(driver.Find("OK", sheet));
    EXPECT_EQ(calls.back(), "SetBlockParameters");
    EXPECT_EQ(Entries(), 0u);
    EXPECT_EQ(korvant::mex::LockCount(), 0);
    EXPECT_FALSE(IsWindow(sheet));
    // The same from Apply: the window stays until the handler returns, then goes.
    deleteInside = false;
    ASSERT_EQ(OpenBlock(42.5), "");
    const HWND second = SheetOf(0);
    driver.SwitchTab(second, "Options");
    driver.Click(driver.Find("Enable RM time outport", second));
    deleteInside = true;
    driver.Click(driver.Find("#12321", second));
    EXPECT_EQ(Entries(), 0u);
    EXPECT_FALSE(IsWindow(second));
}

TEST_F(BrasqueTest, ExitCallbackReleasesOpenSheets) {
    ASSERT_EQ(OpenBlock(1), "");
    ASSERT_EQ(OpenBlock(2), "");
    // The window handles are read now because the registry is gone after the next line.
    const HWND a = SheetOf(0), b = SheetOf(1);
    korvant::mex::RunAtExit();
    EXPECT_EQ(BrasqueRegistry(), nullptr);
    EXPECT_FALSE(IsWindow(a));
    EXPECT_FALSE(IsWindow(b));
}

} // namespace
