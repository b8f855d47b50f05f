#include "mex.h"

#include <gtest/gtest.h>

namespace {

class MexStandIn : public ::testing::Test {
protected:
    void TearDown() override {
        korvant::mex::ClearFunctions();
        korvant::mex::RunAtExit();
        korvant::mex::TakePrinted();
    }
};

TEST_F(MexStandIn, CallsRegisteredFunctionsAndTrapsTheirErrors) {
    korvant::mex::RegisterFunction(
        "twice", [](int nlhs, mxArray* plhs[], int nrhs, mxArray* prhs[]) {
            // A failed ASSERT returns from this lambda only; the test body goes on.
            ASSERT_EQ(nrhs, 1);
            if (nlhs > 0)
                plhs[0] = mxCreateDoubleScalar(2 * mxGetScalar(prhs[0]));
            // The output is already set when the error is raised, so the failing calls below show
            // what becomes of it.
            if (mxGetScalar(prhs[0]) < 0)
                mexErrMsgIdAndTxt("test:negative", "negative input %g", mxGetScalar(prhs[0]));
        });
    mxArray* in = mxCreateDoubleScalar(4);
    mxArray* out = nullptr;
    EXPECT_EQ(mexCallMATLAB(1, &out, 1, &in, "twice"), 0);
    EXPECT_EQ(mxGetScalar(out), 8);
    mxDestroyArray(out);

    // The same input array is changed in place: 4 gave 8, and -1 now takes the error path.
    mxGetPr(in)[0] = -1;
    EXPECT_THROW(mexCallMATLAB(1, &out, 1, &in, "twice"), korvant::mex::MexError);
    mxDestroyArray(out); // what the function made before failing stays the caller's
    out = nullptr;
    mxArray* error = mexCallMATLABWithTrap(1, &out, 1, &in, "twice");
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(out, nullptr); // outputs of a failed call are gone
    char text[64];
    mxGetString(mxGetField(error, 0, "message"), text, sizeof text);
    EXPECT_STREQ(text, "negative input -1");
    mxGetString(mxGetField(error, 0, "identifier"), text, sizeof text);
    EXPECT_STREQ(text, "test:negative");
    mxDestroyArray(error);

    error = mexCallMATLABWithTrap(0, nullptr, 1, &in, "missing");
    ASSERT_NE(error, nullptr);
    mxDestroyArray(error);
    mxDestroyArray(in);
}

int exits = 0;
void CountExit() {
    ++exits;
}

TEST_F(MexStandIn, PrintsLocksAndExitCallbacks) {
    mexPrintf("%d %s|", 5, "five");
    mexWarnMsgTxt("careful");
    EXPECT_EQ(korvant::mex::TakePrinted(), "5 five|warning: careful\n");
    EXPECT_EQ(korvant::mex::TakePrinted(), "");
    mexLock();
    mexLock();
    // Two locks and one unlock leave one lock standing, which RunAtExit then releases.
    mexUnlock();
    EXPECT_TRUE(mexIsLocked());
    mexAtExit(CountExit);
    korvant::mex::RunAtExit();
    EXPECT_EQ(exits, 1);
    EXPECT_FALSE(mexIsLocked());
    // A callback runs once: the second run must leave the count at 1.
    korvant::mex::RunAtExit();
    EXPECT_EQ(exits, 1);
    EXPECT_THROW(mexErrMsgTxt("stop"), korvant::mex::MexError);
}

} // namespace
