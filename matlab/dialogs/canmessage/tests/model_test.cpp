/*
 * Tests CanRMBlockModel on its own, with no dialog open. The tests build a dialog info struct and
 * a parameter struct, read values through the model's getters, change them through its setters,
 * and look at the struct that Write produces. Where the model calls out to the block's M-function,
 * a lambda registered as blockfcn stands in for it, checks the arguments and fills the outputs.
 * The function registry and the UI driver are shared by the whole process, so the fixture resets
 * both around each test.
 */
#include "fixtures.h"

#include "mfc/uidriver.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

using namespace canmsg_test;

namespace {

class ModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        korvant::mex::ClearFunctions();
        korvant::UiDriver::Instance().Install();
        korvant::UiDriver::Instance().Reset();
    }
    void TearDown() override {
        // Registered lambdas capture locals of the test by reference, so they have to be gone
        // before another test could call them.
        korvant::mex::ClearFunctions();
        korvant::UiDriver::Instance().Uninstall();
    }
    const std::vector<std::string>& Log() { return korvant::UiDriver::Instance().Log(); }
};

TEST_F(ModelTest, ReadsEverySection) {
    CanRMBlockModel model(DialogInfo(), BlockParameters());
    EXPECT_EQ(model.GetDataFile().master, 1);
    EXPECT_STREQ(model.GetDataFile().selectedFile, "/data/a.dbc");
    EXPECT_EQ(model.GetControllerSpec().boardType, 102);
    EXPECT_STREQ(model.GetControllerSpec().group, "CAN");
    EXPECT_EQ(model.GetControllerSpec().groupNo, 2);
    const CanRMMessageHeader header = model.GetMessageHeader();
    EXPECT_STREQ(header.MsgName, "EngineData");
    EXPECT_EQ(header.MsgId, 100);
    EXPECT_EQ(header.SampleTime, 0.01);
    ASSERT_EQ(header.comment.size(), 2u);
    EXPECT_STREQ(header.comment[1], "second");
    std::vector<CanRMSignal> signals;
    model.GetSignals(signals);
    ASSERT_EQ(signals.size(), 2u);
    EXPECT_STREQ(signals[1].name, "Torque");
    // Sequence numbers count from 1 while the vector counts from 0, so the second signal has
    // number 2 and, with eight bits per signal, start bit 8.
    EXPECT_EQ(signals[1].sequenceNumber, 2);
    EXPECT_EQ(signals[1].startBit, 8);
    EXPECT_EQ(signals[1].maximum, 117.5);
    EXPECT_EQ(model.GetOptions().triggerType, 3);
    EXPECT_EQ(model.GetOptions().outportWidth, 64);
    EXPECT_STREQ(model.GetOptions().initialMsg, "0102");
}

TEST_F(ModelTest, WritesNoSignalsAsA1x0StructWithTheThirteenFieldsInOrder) {
    // Even with no elements the written struct must carry its field names, in the order of
    // kSignalFields; a plain empty array would lose them.
    CanRMBlockModel model(DialogInfo(), BlockParameters({}));
    model.Write();
    const mxArray* signal = MxField(MxField(model.BlockParameters(), "Message"), "Signal");
    ASSERT_NE(signal, nullptr);
    ASSERT_TRUE(mxIsStruct(signal));
    EXPECT_EQ(mxGetM(signal), 1u);
    EXPECT_EQ(mxGetN(signal), 0u);
    ASSERT_EQ(mxGetNumberOfFields(signal), 13);
    for (int i = 0; i < 13; ++i)
        EXPECT_STREQ(mxGetFieldNameByNumber(signal, i), kSignalFields[i]);
}

TEST_F(ModelTest, CommentLinesFollowTheRowsOfTheField) {
    struct Case {
        mxArray* comment;
        std::vector<std::string> lines;
        size_t writtenColumns;
    };
    // One line is read per row, from the first column: a 1x2 cell gives just its first text. A
    // char array counts as one line, and a number or an empty cell gives none. Writing turns the
    // lines into a single row, so the 2x1 cell comes back as 1x2, and no lines come back as one
    // cell with empty text.
    const Case cases[] = {
        {Cell(2, 1, {"one", "two"}), {"one", "two"}, 2},
        {Cell(1, 2, {"one", "two"}), {"one"}, 1},
        {Str("a text"), {"a text"}, 1},
        {Num(5), {}, 1},
        {mxCreateCellMatrix(0, 0), {}, 1},
    };
    for (const Case& c : cases) {
        mxArray* params = BlockParameters();
        mxArray* message = const_cast<mxArray*>(MxField(params, "Message"));
        SetFieldArray(message, "MsgComment", c.comment);
        CanRMBlockModel model(DialogInfo(), params);
        const CanRMLines lines = model.GetMessageHeader().comment;
        ASSERT_EQ(lines.size(), c.lines.size());
        for (size_t i = 0; i < lines.size(); ++i)
            EXPECT_EQ(std::string(lines[i].GetString()), c.lines[i]);
        model.Write();
        const mxArray* written = MxField(MxField(model.BlockParameters(), "Message"), "MsgComment");
        ASSERT_TRUE(mxIsCell(written));
        EXPECT_EQ(mxGetM(written), 1u);
        EXPECT_EQ(mxGetN(written), c.writtenColumns);
        if (c.lines.empty()) {
            EXPECT_EQ(Text(mxGetCell(written, 0)), "");
        }
    }
}

TEST_F(ModelTest, SampleTimeSurvivesReadAndWriteExactly) {
    // 0.01 has no exact binary form, so a detour through text or a narrower type could change it;
    // the comparisons below are exact for that reason. The negative value shows that the sign is
    // kept too.
    for (double sampleTime : {0.01, -1.0}) {
        mxArray* params = BlockParameters();
        SetFieldNumber(const_cast<mxArray*>(MxField(params, "Message")), "SampleTime", sampleTime);
        CanRMBlockModel model(DialogInfo(), params);
        model.Write();
        // Reading again makes the getter answer from the struct just written instead of from the
        // value first loaded.
        model.Read();
        EXPECT_EQ(model.GetMessageHeader().SampleTime, sampleTime);
        EXPECT_EQ(MxDouble(MxField(MxField(model.BlockParameters(), "Message"), "SampleTime")),
                  sampleTime);
    }
}

TEST_F(ModelTest, CheckedAccessorGivesDefaultsForWhatIsNotADouble) {
    struct Case {
        const char* what;
        mxArray* value;
        int expected;
    };
    mxArray* int32 = mxCreateNumericMatrix(1, 1, mxINT32_CLASS, mxREAL);
    static_cast<int*>(mxGetData(int32))[0] = 77;
    // Other array classes, empty arrays and NaN give 0. Doubles out of range stop at the int
    // limits, and fractions are cut toward zero, so -3.9 becomes -3.
    const Case cases[] = {
        {"logical", mxCreateLogicalScalar(true), 0},
        {"int32", int32, 0},
        {"empty", mxCreateDoubleMatrix(0, 0, mxREAL), 0},
        {"NaN", Num(NAN), 0},
        {"1e12", Num(1e12), INT_MAX},
        {"-1e12", Num(-1e12), INT_MIN},
        {"-3.9", Num(-3.9), -3},
        {"text", Str("12"), 0},
        {"null", nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mxArray* params = BlockParameters();
        mxArray* message = const_cast<mxArray*>(MxField(params, "Message"));
        if (c.value) {
            SetFieldArray(message, "MsgId", c.value);
        } else {
            // A null value in the table stands for a field that is absent. mxRemoveField does not
            // free the field's content, so the old array is fetched first and destroyed
            // afterwards.
            mxArray* old = mxGetField(message, 0, "MsgId");
            mxRemoveField(message, mxGetFieldNumber(message, "MsgId"));
            mxDestroyArray(old);
        }
        CanRMBlockModel model(DialogInfo(), params);
        EXPECT_EQ(model.GetMessageHeader().MsgId, c.expected);
    }
    // A mode value that is not there reads as -1 (none).
    mxArray* params = BlockParameters();
    mxArray* signal = const_cast<mxArray*>(MxField(MxField(params, "Message"), "Signal"));
    SetFieldArray(signal, "ModeValue", mxCreateDoubleMatrix(0, 0, mxREAL), 1);
    CanRMBlockModel model(DialogInfo(), params);
    EXPECT_EQ(model.AllSignals()[1].modeValue, -1);
}

TEST_F(ModelTest, MissingSectionsReadAsDefaultsAndAreWrittenBack) {
    // The input has a Message section with one field and nothing else, so the getters must cope
    // with sections and fields that are absent.
    CanRMBlockModel model(DialogInfo(), Struct({{"Message", Struct({{"MsgName", Str("X")}})}}));
    EXPECT_STREQ(model.GetMessageHeader().MsgName, "X");
    EXPECT_EQ(model.GetOptions().status, 0);
    model.Write();
    // The fallback of -5 would come back if the field were missing, so a result of 0 proves that
    // Write created it with the default.
    EXPECT_EQ(FieldInt(MxField(MxField(model.BlockParameters(), "Options"), "TriggerPort"),
                       "TriggerType", -5),
              0);
}

TEST_F(ModelTest, LockModelTruncatesToOne) {
    struct Case {
        mxArray* lock;
        bool locked;
    };
    // A lock needs a number that truncates to exactly 1: 1.7 locks, 2 does not, and the text 1
    // does not either.
    const Case cases[] = {{nullptr, false}, {Str("1"), false}, {Num(0), false},
                          {Num(1), true},   {Num(1.7), true},  {Num(2), false}};
    for (const Case& c : cases) {
        int calls = 0;
        // The function leaves its output unset, yet an unlocked Commit is still expected to
        // succeed. When locked, Commit returns false without calling it.
        korvant::mex::RegisterFunction("blockfcn",
                                       [&](int, mxArray*[], int, mxArray*[]) { ++calls; });
        CanRMBlockModel model(DialogInfo(c.lock), BlockParameters());
        EXPECT_EQ(model.IsModelLocked(), c.locked);
        EXPECT_EQ(model.Commit(), !c.locked);
        EXPECT_EQ(calls, c.locked ? 0 : 1);
    }
}

TEST_F(ModelTest, SignalsWithoutNameStayInTheModelButNotOnThePages) {
    CanRMBlockModel model(DialogInfo(), BlockParameters({"A", "", "C"}));
    std::vector<CanRMSignal> list;
    model.GetSignals(list);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_STREQ(list[1].name, "C");
    // C is third in the struct but second in the list, as numbering skips the nameless signal.
    EXPECT_EQ(list[1].sequenceNumber, 2);
    model.Write();
    // Write goes by the model's own signals, so the nameless one is still there. SetSignals then
    // replaces them with the page list, which drops it for good.
    EXPECT_EQ(mxGetNumberOfElements(MxField(MxField(model.BlockParameters(), "Message"), "Signal")),
              3u);
    model.SetSignals(list);
    EXPECT_EQ(model.GetMessageHeader().NumSignals, 2);
    model.Write();
    EXPECT_EQ(mxGetNumberOfElements(MxField(MxField(model.BlockParameters(), "Message"), "Signal")),
              2u);
}

TEST_F(ModelTest, SettingTheHeaderKeepsTheStoredSignalCount) {
    CanRMBlockModel model(DialogInfo(), BlockParameters());
    CanRMMessageHeader header = model.GetMessageHeader();
    // The count belongs to the signal list, so a header carrying 9 must not override the 2 signals
    // stored; the changed name is taken over.
    header.NumSignals = 9;
    header.MsgName = "Other";
    model.SetMessageHeader(header);
    EXPECT_EQ(model.GetMessageHeader().NumSignals, 2);
    EXPECT_STREQ(model.GetMessageHeader().MsgName, "Other");
}

TEST_F(ModelTest, SetBlockParametersHandsTheBlockHandleAndTheStruct) {
    std::string command;
    double handle = 0;
    std::string name;
    // The expected call is command name, block handle and parameter struct, with one output for
    // the status. Values are copied out into locals because the input arrays belong to the caller.
    korvant::mex::RegisterFunction("blockfcn",
                                   [&](int nlhs, mxArray* plhs[], int nrhs, mxArray* prhs[]) {
                                       ASSERT_EQ(nrhs, 3);
                                       EXPECT_EQ(nlhs, 1);
                                       command = Text(prhs[0]);
                                       handle = MxDouble(prhs[1]);
                                       name = Text(MxField(MxField(prhs[2], "Message"), "MsgName"));
                                       plhs[0] = Num(0);
                                   });
    CanRMBlockModel model(DialogInfo(), BlockParameters());
    CanRMMessageHeader header = model.GetMessageHeader();
    header.MsgName = "Renamed";
    model.SetMessageHeader(header);
    // No Write comes before this: Commit itself has to put the changed header into the struct it
    // sends.
    EXPECT_TRUE(model.Commit());
    EXPECT_EQ(command, "SetBlockParameters");
    EXPECT_EQ(handle, 42.5);
    EXPECT_EQ(name, "Renamed");
}

// ---- queries ----

mxArray* Messages(std::vector<mxArray*> elements) {
    // Each element a 1x1 struct with the same fields.
    const int fields = mxGetNumberOfFields(elements[0]);
    // The name pointers belong to the first element, so it must stay alive until the new struct
    // has been created. The list must not be empty.
    std::vector<const char*> names;
    for (int f = 0; f < fields; ++f)
        names.push_back(mxGetFieldNameByNumber(elements[0], f));
    mxArray* s = mxCreateStructMatrix(1, elements.size(), fields, names.data());
    for (size_t i = 0; i < elements.size(); ++i) {
        // An array can sit in one struct at a time, so values are duplicated; destroying the
        // element then frees the originals.
        for (int f = 0; f < fields; ++f)
            mxSetFieldByNumber(s, i, f, mxDuplicateArray(mxGetFieldByNumber(elements[i], 0, f)));
        mxDestroyArray(elements[i]);
    }
    return s;
}

TEST_F(ModelTest, MessageListTakesNumMsgEntriesBoundedByTheArray) {
    struct Case {
        double numMsg;
        size_t expected;
    };
    // NumMsg asks for a number of entries and the array sets the upper bound: 5 with three
    // messages gives 3. Negative and NaN counts give none.
    for (const Case& c : {Case{0, 0}, Case{2, 2}, Case{5, 3}, Case{-1, 0}, Case{NAN, 0}}) {
        korvant::mex::RegisterFunction("blockfcn", [&](int, mxArray* plhs[], int nrhs,
                                                       mxArray* prhs[]) {
            EXPECT_EQ(Text(prhs[0]), "GetDataFileMessageList");
            ASSERT_EQ(nrhs, 4);
            EXPECT_EQ(MxInt(MxField(MxField(prhs[2], "general"), "BoardType")), 102);
            EXPECT_EQ(Text(prhs[3]), "/data/a.dbc");
            plhs[0] = Struct(
                {{"NumMsg", Num(c.numMsg)},
                 {"Message",
                  Messages(
                      {Struct({{"MsgId", Num(1)}, {"MsgName", Str("A")}, {"MsgLength", Num(8)}}),
                       Struct({{"MsgId", Num(2)}, {"MsgName", Str("B")}, {"MsgLength", Num(4)}}),
                       Struct(
                           {{"MsgId", Num(3)}, {"MsgName", Str("C")}, {"MsgLength", Num(2)}})})}});
            plhs[1] = Num(0);
        });
        CanRMBlockModel model(DialogInfo(), BlockParameters());
        // Starting with one entry shows that a successful call replaces the list: with NumMsg 0 it
        // ends up empty.
        std::vector<CanRMMessageHeader> list(1);
        EXPECT_TRUE(model.GetDataFileMessageList(list));
        EXPECT_EQ(list.size(), c.expected);
        if (!list.empty()) {
            EXPECT_EQ(list[0].NumSignals, -1); // no NumSignals field
            EXPECT_EQ(list[0].MsgIdFormat, 0);
        }
    }
}

TEST_F(ModelTest, MessageListReadsOptionalFieldsAndCommentsInLinearOrder) {
    korvant::mex::RegisterFunction("blockfcn", [&](int, mxArray* plhs[], int, mxArray*[]) {
        plhs[0] = Struct({{"NumMsg", Num(1)},
                          {"Message", Struct({{"MsgId", Num(0x7EF)},
                                              {"MsgName", Str("Gear")},
                                              {"MsgLength", Num(3)},
                                              {"NumSignals", Num(4)},
                                              {"MsgIdFormat", Num(1)},
                                              {"MsgComment", Cell(2, 2, {"a", "b", "c", "d"})}})}});
        plhs[1] = Num(0);
    });
    CanRMBlockModel model(DialogInfo(), BlockParameters());
    std::vector<CanRMMessageHeader> list;
    ASSERT_TRUE(model.GetDataFileMessageList(list));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].NumSignals, 4);
    EXPECT_EQ(list[0].MsgIdFormat, 1);
    ASSERT_EQ(list[0].comment.size(), 4u);
    // Comments of file messages are read by linear index through the entire cell, so b, in row 2
    // of column 1, comes second. The block's own MsgComment is read from its first column instead.
    EXPECT_STREQ(list[0].comment[1], "b");
    EXPECT_STREQ(list[0].comment[3], "d");
}

TEST_F(ModelTest, MessageListFailsOnABadStatusAndKeepsTheList) {
    struct Case {
        // A creator function and not an array, since the M-function's outputs pass to the caller;
        // the array is made when the call happens.
        mxArray* (*status)();
        bool ok;
    };
    // Success needs a numeric 0. Another number, the text 0 or an output left null counts as
    // failure, and the list keeps its two entries.
    const Case cases[] = {{[]() { return Num(0); }, true},
                          {[]() { return Num(1); }, false},
                          {[]() { return Str("0"); }, false},
                          {[]() { return static_cast<mxArray*>(nullptr); }, false}};
    for (const Case& c : cases) {
        korvant::mex::RegisterFunction("blockfcn", [&](int, mxArray* plhs[], int, mxArray*[]) {
            plhs[0] = Struct({{"NumMsg", Num(0)}, {"Message", Num(0)}});
            plhs[1] = c.status();
        });
        CanRMBlockModel model(DialogInfo(), BlockParameters());
        std::vector<CanRMMessageHeader> list(2);
        EXPECT_EQ(model.GetDataFileMessageList(list), c.ok);
        EXPECT_EQ(list.size(), c.ok ? 0u : 2u);
    }
}

TEST_F(ModelTest, MessageDataWithStatusOneKeepsTheModelButHasWrittenItsValues) {
    korvant::mex::RegisterFunction("blockfcn",
                                   [&](int, mxArray* plhs[], int nrhs, mxArray* prhs[]) {
                                       ASSERT_EQ(nrhs, 6);
                                       EXPECT_EQ(Text(prhs[2]), "Other");
                                       // A valid struct is returned together with status 1, so the
                                       // status alone must keep it out of the model.
                                       plhs[0] = BlockParameters({"X"});
                                       plhs[1] = Num(1);
                                   });
    CanRMBlockModel model(DialogInfo(), BlockParameters());
    CanRMMessageHeader header = model.GetMessageHeader();
    header.MsgName = "Edited";
    model.SetMessageHeader(header);
    EXPECT_FALSE(model.GetDataFileMessageData("Other"));
    EXPECT_STREQ(model.GetMessageHeader().MsgName, "Edited");
    // The edited name reached the struct even though the call failed, because the model writes its
    // values before asking the M-function.
    EXPECT_EQ(Text(MxField(MxField(model.BlockParameters(), "Message"), "MsgName")), "Edited");
}

TEST_F(ModelTest, MessageDataReplacesTheParametersOnSuccessOnly) {
    struct Case {
        bool structOutput;
        bool ok;
    };
    for (const Case& c : {Case{true, true}, Case{false, false}}) {
        korvant::mex::RegisterFunction("blockfcn", [&](int, mxArray* plhs[], int, mxArray* prhs[]) {
            // The input struct belongs to the caller, so the changed parameters are built on a
            // copy.
            mxArray* params = mxDuplicateArray(prhs[3]);
            SetFieldString(const_cast<mxArray*>(MxField(params, "Message")), "MsgName", "Loaded");
            if (c.structOutput) {
                plhs[0] = params;
            } else {
                mxDestroyArray(params);
                // Status 0 with a number in place of the struct still has to count as failure.
                plhs[0] = Num(3);
            }
            plhs[1] = Num(0);
        });
        CanRMBlockModel model(DialogInfo(), BlockParameters());
        EXPECT_EQ(model.GetDataFileMessageData("Loaded"), c.ok);
        EXPECT_STREQ(model.GetMessageHeader().MsgName, c.ok ? "Loaded" : "EngineData");
    }
}

TEST_F(ModelTest, ControllerListIsFilledFromTheFourOutputs) {
    korvant::mex::RegisterFunction("blockfcn", [&](int nlhs, mxArray* plhs[], int, mxArray*[]) {
        ASSERT_EQ(nlhs, 4);
        const char* names[] = {"general", "DataFileSupport"};
        mxArray* list = mxCreateStructMatrix(1, 2, 2, names);
        for (size_t i = 0; i < 2; ++i) {
            // The type 7.9 in the second entry is cut to 7, and the group label joins group and
            // number into CAN2.
            mxSetField(list, i, "general",
                       Struct({{"BoardType", Num(i ? 7.9 : 102)},
                               {"BoardNo", Num(1)},
                               {"ControllerNo", Num(static_cast<double>(i + 1))},
                               {"GroupId", Struct({{"Group", Str("CAN")}, {"No", Num(2)}})}}));
            mxSetField(
                list, i, "DataFileSupport",
                Struct({{"DataFileSelectedMaster", Num(1)}, {"DataFileName", Str("x.dbc|")}}));
        }
        plhs[0] = list;
        plhs[1] = Struct({{"BoardType", Str("Type")},
                          {"BoardNo", Str("Board")},
                          {"ControllerNo", Str("Controller")},
                          {"GroupId", Str("Group")}});
        plhs[2] = Num(1.6);
        plhs[3] = Str("Choose a controller");
    });
    CanRMBlockModel model(DialogInfo(), BlockParameters());
    bool ok = false;
    const ControllerList& list = model.GetControllerList(&ok);
    EXPECT_TRUE(ok);
    ASSERT_EQ(list.controllers.size(), 2u);
    EXPECT_EQ(list.controllers[1].boardType, 7);
    EXPECT_STREQ(list.controllers[0].groupLabel, "CAN2");
    EXPECT_STREQ(list.controllers[0].dataFileList, "x.dbc|");
    EXPECT_EQ(list.preselection, 1);
    EXPECT_STREQ(list.Title(2), "Controller");
    // Titles run from 0 to 3; an index past them gives an empty text.
    EXPECT_STREQ(list.Title(4), "");
    EXPECT_STREQ(list.caption, "Choose a controller");

    korvant::mex::RegisterFunction("blockfcn", [&](int, mxArray* plhs[], int, mxArray*[]) {
        // An array of no elements and no fields, with the other outputs left unset, must give an
        // empty list and an empty caption.
        plhs[0] = mxCreateStructMatrix(0, 0, 0, nullptr);
        // Outputs the function leaves unset arrive as null.
    });
    EXPECT_TRUE(model.GetControllerList().controllers.empty());
    EXPECT_STREQ(model.GetControllerList().caption, "");
}

TEST_F(ModelTest, AnErrorInTheMFunctionShowsABoxAndTheCallFails) {
    korvant::mex::RegisterFunction(
        "blockfcn", [&](int, mxArray*[], int, mxArray*[]) { mexErrMsgTxt("no data file here"); });
    CanRMBlockModel model(DialogInfo(), BlockParameters());
    std::vector<CanRMMessageHeader> list(1);
    EXPECT_FALSE(model.GetDataFileMessageList(list));
    EXPECT_EQ(list.size(), 1u);
    EXPECT_FALSE(model.GetDataFileMessageData("A"));
    EXPECT_STREQ(model.GetMessageHeader().MsgName, "EngineData");
    bool ok = true;
    model.GetControllerList(&ok);
    EXPECT_FALSE(ok);
    EXPECT_FALSE(model.Commit());
    // The four failed calls above leave four entries in the log; the missing function adds the
    // fifth.
    ASSERT_EQ(Log().size(), 4u);
    EXPECT_EQ(Log()[0], "box: exclamation Korvant: no data file here");
    // An M-function that is not there fails the same way.
    korvant::mex::ClearFunctions();
    EXPECT_FALSE(model.OpenOnlineHelp());
    EXPECT_EQ(Log().size(), 5u);
}

TEST_F(ModelTest, OnlineHelpReportsTheMFunctionsAnswer) {
    for (double answer : {0.0, 1.0}) {
        korvant::mex::RegisterFunction("blockfcn", [&](int, mxArray* plhs[], int, mxArray* prhs[]) {
            EXPECT_EQ(Text(prhs[0]), "OpenOnlineHelp");
            plhs[0] = Num(answer);
        });
        CanRMBlockModel model(DialogInfo(), BlockParameters());
        EXPECT_EQ(model.OpenOnlineHelp(), answer == 0.0);
    }
}

TEST(IntToText, FollowsTheRuntimesConversion) {
    EXPECT_STREQ(IntToText(-5, 10), "-5");
    EXPECT_STREQ(IntToText(255, 16), "ff");
    // Bases other than ten show the bits of the 32-bit value, so -1 turns into eight f digits,
    // while base ten keeps the minus sign.
    EXPECT_STREQ(IntToText(-1, 16), "ffffffff");
    EXPECT_STREQ(IntToText(5, 2), "101");
    EXPECT_STREQ(RealToText(0.01), "0.01");
}

} // namespace
