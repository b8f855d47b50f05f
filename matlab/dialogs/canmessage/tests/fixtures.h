// Block structs and a block M-function for the dialog's tests, on KorvantMx
// arrays and the KorvantMex stand-in.
#pragma once

#include "CanRMBlockModel.h"

#include <string>
#include <vector>

namespace canmsg_test {

// The order of the pairs becomes the field order of the 1x1 struct. The value arrays are handed
// over and not copied, as mxSetField does in the mx API, so a caller must not destroy them or put
// the same array into two structs.
inline mxArray* Struct(std::vector<std::pair<const char*, mxArray*>> fields) {
    std::vector<const char*> names;
    for (auto& f : fields)
        names.push_back(f.first);
    mxArray* s = mxCreateStructMatrix(1, 1, static_cast<int>(names.size()), names.data());
    for (auto& f : fields)
        mxSetField(s, 0, f.first, f.second);
    return s;
}
inline mxArray* Num(double v) {
    return mxCreateDoubleScalar(v);
}
inline mxArray* Str(const char* text) {
    return mxCreateString(text);
}
// Texts fill the cell by linear index, column first: a 2x2 cell given a, b, c, d holds a and b in
// its first column. The caller must give at most m * n texts, since the loop runs over the texts
// and not over the cell's size.
inline mxArray* Cell(size_t m, size_t n, std::vector<const char*> texts) {
    mxArray* c = mxCreateCellMatrix(m, n);
    for (size_t i = 0; i < texts.size(); ++i)
        mxSetCell(c, i, mxCreateString(texts[i]));
    return c;
}

// Order matters here: the model tests compare the field names of a written Signal struct with this
// table position by position.
inline const char* const kSignalFields[] = {
    "SgnName", "SgnStartBit", "SgnLength",  "SgnType", "ModeValue", "DataType", "ByteLayout",
    "Factor",  "Offset",      "SgnComment", "SgnUnit", "Min",       "Max"};

// Signal i takes eight bits from start bit 8 * i, so Torque, the second default signal, starts at
// bit 8. An empty name list gives a 1x0 struct array that still has its fields.
inline mxArray* Signals(const std::vector<std::string>& names) {
    mxArray* s = mxCreateStructMatrix(1, names.size(), 13, const_cast<const char**>(kSignalFields));
    for (size_t i = 0; i < names.size(); ++i) {
        mxSetField(s, i, "SgnName", Str(names[i].c_str()));
        mxSetField(s, i, "SgnStartBit", Num(8.0 * static_cast<double>(i)));
        mxSetField(s, i, "SgnLength", Num(8));
        mxSetField(s, i, "SgnType", Num(0));
        mxSetField(s, i, "ModeValue", Num(-1));
        mxSetField(s, i, "DataType", Num(0));
        mxSetField(s, i, "ByteLayout", Num(1));
        mxSetField(s, i, "Factor", Num(0.5));
        mxSetField(s, i, "Offset", Num(-10));
        mxSetField(s, i, "SgnComment", Cell(1, 1, {"a signal"}));
        mxSetField(s, i, "SgnUnit", Str("km/h"));
        mxSetField(s, i, "Min", Num(-10));
        // Fits the factor and offset above: the largest 8-bit raw value 255 gives 255 * 0.5 - 10 =
        // 117.5, and raw 0 gives the minimum -10.
        mxSetField(s, i, "Max", Num(117.5));
    }
    return s;
}

// A complete parameter struct with the message "EngineData" (id 100).
inline mxArray* BlockParameters(const std::vector<std::string>& signals = {"Speed", "Torque"}) {
    // Both data file flags are 1, so by default a page opens with its message taken from the file;
    // page tests that edit by hand set DataFileSelectedLocal to 0. NumSignals follows the given
    // list, which keeps it equal to the length of Signal.
    return Struct({
        {"DataFileSupport", Struct({{"DataFileSelectedMaster", Num(1)},
                                    {"DataFileSelectedLocal", Num(1)},
                                    {"DataFileName", Str("/data/a.dbc|/data/b.dbc|")},
                                    {"SelectedFile", Str("/data/a.dbc")}})},
        {"general", Struct({{"BoardType", Num(102)},
                            {"BoardNo", Num(1)},
                            {"ControllerNo", Num(2)},
                            {"GroupId", Struct({{"Group", Str("CAN")}, {"No", Num(2)}})}})},
        {"Message", Struct({{"MsgOnBlocknameSelected", Num(1)},
                            {"MsgName", Str("EngineData")},
                            {"MsgIdFormat", Num(0)},
                            {"MsgId", Num(100)},
                            {"MsgLength", Num(8)},
                            {"NumSignals", Num(static_cast<double>(signals.size()))},
                            {"SampleTime", Num(0.01)},
                            {"MsgIdNumFormat", Num(1)},
                            {"MsgComment", Cell(2, 1, {"first", "second"})},
                            {"Signal", Signals(signals)}})},
        {"Options",
         Struct({{"StatusSelected", Num(1)},
                 {"TimeSelected", Num(0)},
                 {"DeltaTimeSelected", Num(1)},
                 {"DelayTimeSelected", Num(0)},
                 {"SignalOnPortnameSelected", Num(1)},
                 {"EncodeSetUnusedBitsToOne", Num(0)},
                 {"EnablePortSelected", Num(1)},
                 {"InitialMsg", Struct({{"Selected", Num(1)}, {"Byte0_7", Str("0102")}})},
                 {"TerminationMsg", Struct({{"Selected", Num(0)}, {"Byte0_7", Str("")}})},
                 {"UserCoding", Struct({{"Selected", Num(0)},
                                        {"FcnName", Str("enc")},
                                        {"InportSelected", Num(1)},
                                        {"InportWidth", Num(4)},
                                        {"OutportSelected", Num(0)},
                                        {"OutportWidth", Num(64)}})},
                 {"TriggerPort", Struct({{"Selected", Num(1)}, {"TriggerType", Num(3)}})}})},
    });
}

inline mxArray* DialogInfo(mxArray* lockModel = nullptr) {
    // The handle has a fraction so that a cast to an integer on its way to the M-function would
    // show.
    std::vector<std::pair<const char*, mxArray*>> simulink = {{"hBlock", Num(42.5)}};
    // Without a lock value the field is left out, which lets a test tell a missing lockModel from
    // one that holds 0.
    if (lockModel)
        simulink.push_back({"lockModel", lockModel});
    return Struct(
        {{"common", Struct({{"namDialog", Str("CAN block")}, {"mFcnName", Str("blockfcn")}})},
         {"simulink", Struct(simulink)}});
}

// The marker for null or non-text arrays keeps a failed field lookup distinct from a text that is
// empty.
inline std::string Text(const mxArray* a) {
    return a && mxIsChar(a) ? std::string(MxToCString(a).GetString()) : std::string("<none>");
}

} // namespace canmsg_test
