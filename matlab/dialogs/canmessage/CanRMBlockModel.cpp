/*
 * Moves the parameters of a CAN remote message block between a MATLAB struct and plain C++
 * members, and hands requests to the block's M-function. Read fills the members from the struct at
 * construction and again after a message is loaded from a data file; Write stores them back into
 * the struct. Edits stay in the members until Commit, which writes them and then calls the
 * M-function. All requests pass through CallBlockFcn, which traps errors and reports them to the
 * user. The link base class owns both MATLAB arrays, while each query frees the temporary arrays
 * it creates or receives.
 */
#include "CanRMBlockModel.h"

#include "mfc/dialogs.h"

#include <string>

namespace {

// Field names of the signal struct array that Write creates; their order here becomes the field
// order seen in MATLAB. A new signal field has to be added here, in Write and in Read under the
// same spelling.
const char* const kSignalFields[] = {
    "SgnName", "SgnStartBit", "SgnLength",  "SgnType", "ModeValue", "DataType", "ByteLayout",
    "Factor",  "Offset",      "SgnComment", "SgnUnit", "Min",       "Max"};
constexpr int kSignalFieldCount = sizeof kSignalFields / sizeof kSignalFields[0];

// The error text of a trapped call: MATLAB's exception carries the message;
// Octave's only names the function that failed.
CString TrappedMessage(const mxArray* error) {
    // The text is looked for in two steps: first a "message" field, then the error array itself if
    // it is a char array. The result can be empty, and the caller then puts in a general text.
    CString message = FieldText(error, "message");
    if (message.IsEmpty() && error && mxIsChar(error))
        message = MxToCString(error);
    return message;
}

} // namespace

// Accepts 0 to 3, the four column titles that GetControllerList fills; other indexes give an empty
// string, not a read outside the array.
CString ControllerList::Title(int index) const {
    return index >= 0 && index < 4 ? titles[index] : CString();
}

// ---- link to the block's M-function ---------------------------------------------

BlockFcnLink::BlockFcnLink(mxArray* dialogInfo, mxArray* blockParameters)
    : m_pBlockParameters(blockParameters), m_pDialogInfo(dialogInfo) {}

// The link owns both arrays from construction on. Whoever creates it must pass arrays it may
// destroy, never the borrowed inputs of a MEX call, and must not free them afterwards.
BlockFcnLink::~BlockFcnLink() {
    if (m_pBlockParameters)
        mxDestroyArray(m_pBlockParameters);
    if (m_pDialogInfo)
        mxDestroyArray(m_pDialogInfo);
}

// Only a double with the value 1 counts as locked. A missing lock field, or one of another type,
// leaves the model unlocked.
bool BlockFcnLink::IsModelLocked() const {
    const mxArray* lock = MxField(MxField(m_pDialogInfo, "simulink"), "lockModel");
    return lock && mxIsDouble(lock) && MxInt(lock) == 1;
}

// Calls the M-function as function(command, hBlock, inputs...). The inputs remain the caller's to
// free. After true the caller owns the outputs; after false all output slots are null and the user
// has already seen a message, so callers need not report the failure again.
bool BlockFcnLink::CallBlockFcn(const char* command, int nOutputs, mxArray* outputs[], int nInputs,
                                mxArray* inputs[]) {
    const mxArray* simulink = MxField(m_pDialogInfo, "simulink");
    const mxArray* common = MxField(m_pDialogInfo, "common");
    // The cast only satisfies the call interface, which takes non-const pointers. The handle stays
    // part of the dialog info and must not be destroyed here.
    mxArray* hBlock = const_cast<mxArray*>(MxField(simulink, "hBlock"));
    const CString function = FieldText(common, "mFcnName");
    // Done before the first return, so callers can clean up their output array without knowing how
    // far the call got.
    for (int i = 0; i < nOutputs; ++i)
        outputs[i] = nullptr;
    if (function.IsEmpty()) {
        AfxMessageBox("The block names no M-function to call.", MB_ICONEXCLAMATION);
        return false;
    }
    // Two slots are added for the command and the block handle. GetDataFileMessageData with its 4
    // inputs therefore makes a call with 6 arguments.
    std::vector<mxArray*> arguments(static_cast<size_t>(nInputs) + 2, nullptr);
    arguments[0] = mxCreateString(command);
    // A missing handle still reaches the M-function, as an empty array.
    mxArray* emptyHandle = hBlock ? nullptr : mxCreateDoubleMatrix(0, 0, mxREAL);
    arguments[1] = hBlock ? hBlock : emptyHandle;
    for (int i = 0; i < nInputs; ++i)
        arguments[static_cast<size_t>(i) + 2] = inputs[i];
    // Trapped: this runs inside window handlers, which a MATLAB error must not
    // unwind through.
    mxArray* error = mexCallMATLABWithTrap(nOutputs, outputs, nInputs + 2, arguments.data(),
                                           function.GetString());
    // Only what was created in this method is freed: the command string and, if the handle was
    // missing, the empty array.
    mxDestroyArray(arguments[0]);
    if (emptyHandle)
        mxDestroyArray(emptyHandle);
    // A null result from the trapped call means that no error was raised.
    if (!error)
        return true;
    // The text has to be read out before the error array is destroyed.
    CString message = TrappedMessage(error);
    mxDestroyArray(error);
    // Outputs that were set despite the error are freed and cleared, which keeps the promise that
    // a failed call leaves only null slots.
    for (int i = 0; i < nOutputs; ++i)
        if (outputs[i]) {
            mxDestroyArray(outputs[i]);
            outputs[i] = nullptr;
        }
    AfxMessageBox(message.IsEmpty() ? CString("The block's M-function " + function + " failed.")
                                    : message,
                  MB_ICONEXCLAMATION);
    return false;
}

// A locked model is refused silently, before the M-function is called, so false does not always
// mean that the user saw a message. The output is freed unread; the result tells whether the call
// ran without an error.
bool BlockFcnLink::SetBlockParameters() {
    if (IsModelLocked())
        return false;
    mxArray* output = nullptr;
    mxArray* inputs[] = {m_pBlockParameters};
    const bool called = CallBlockFcn("SetBlockParameters", 1, &output, 1, inputs);
    if (output)
        mxDestroyArray(output);
    return called;
}

bool BlockFcnLink::OpenOnlineHelp() {
    mxArray* output = nullptr;
    if (!CallBlockFcn("OpenOnlineHelp", 1, &output, 0, nullptr))
        return false;
    // The help counts as shown only if the M-function returns a number whose first element is 0. A
    // missing, empty or non-numeric output gives false without a message.
    const bool shown =
        output && mxIsDouble(output) && !mxIsEmpty(output) && mxGetPr(output)[0] == 0;
    if (output)
        mxDestroyArray(output);
    return shown;
}

// ---- model ------------------------------------------------------------------

CanRMBlockModel::CanRMBlockModel(mxArray* dialogInfo, mxArray* blockParameters)
    : BlockFcnLink(dialogInfo, blockParameters) {
    // The base class is constructed first, so the parameter array is already in place when Read
    // uses it.
    Read();
}

// Overwrites the whole editable state from the struct, so edits not yet written are lost. The
// field names must match those in Write, or a value would not survive a round trip.
void CanRMBlockModel::Read() {
    const mxArray* p = m_pBlockParameters;
    const mxArray* dataFile = MxField(p, "DataFileSupport");
    m_DataFile.master = FieldInt(dataFile, "DataFileSelectedMaster");
    m_DataFile.local = FieldInt(dataFile, "DataFileSelectedLocal");
    m_DataFile.dataFileList = FieldText(dataFile, "DataFileName");
    m_DataFile.selectedFile = FieldText(dataFile, "SelectedFile");

    const mxArray* general = MxField(p, "general");
    m_General.boardType = FieldInt(general, "BoardType");
    m_General.boardNo = FieldInt(general, "BoardNo");
    m_General.controllerNo = FieldInt(general, "ControllerNo");
    const mxArray* groupId = MxField(general, "GroupId");
    m_General.group = FieldText(groupId, "Group");
    m_General.groupNo = FieldInt(groupId, "No");

    const mxArray* message = MxField(p, "Message");
    m_Header.MsgOnBlocknameSelected = FieldInt(message, "MsgOnBlocknameSelected");
    m_Header.MsgName = FieldText(message, "MsgName");
    m_Header.MsgIdFormat = FieldInt(message, "MsgIdFormat");
    m_Header.MsgId = FieldInt(message, "MsgId");
    m_Header.MsgLength = FieldInt(message, "MsgLength");
    m_Header.NumSignals = FieldInt(message, "NumSignals");
    m_Header.SampleTime = FieldDouble(message, "SampleTime");
    m_Header.MsgIdNumFormat = FieldInt(message, "MsgIdNumFormat");
    m_Header.comment = FieldLines(message, "MsgComment");

    // Needed because Read runs again after a data file message is loaded; without it the new
    // signals would be appended to the old ones.
    m_Signals.clear();
    const mxArray* signals = MxField(message, "Signal");
    // The number of signals comes from the struct array itself, not from the NumSignals field. A
    // "Signal" entry that is missing or no struct gives an empty list.
    const size_t count = signals && mxIsStruct(signals) ? mxGetNumberOfElements(signals) : 0;
    for (size_t i = 0; i < count; ++i) {
        CanRMSignal s;
        s.name = FieldText(signals, "SgnName", i);
        s.startBit = FieldInt(signals, "SgnStartBit", 0, i);
        s.length = FieldInt(signals, "SgnLength", 0, i);
        s.type = FieldInt(signals, "SgnType", 0, i);
        s.modeValue = FieldInt(signals, "ModeValue", -1, i);
        s.dataType = FieldInt(signals, "DataType", 0, i);
        s.byteLayout = FieldInt(signals, "ByteLayout", 0, i);
        s.factor = FieldDouble(signals, "Factor", i);
        s.offset = FieldDouble(signals, "Offset", i);
        s.comment = FieldLines(signals, "SgnComment", i);
        s.unit = FieldText(signals, "SgnUnit", i);
        s.minimum = FieldDouble(signals, "Min", i);
        s.maximum = FieldDouble(signals, "Max", i);
        m_Signals.push_back(s);
    }

    const mxArray* options = MxField(p, "Options");
    m_Options.status = FieldInt(options, "StatusSelected");
    m_Options.time = FieldInt(options, "TimeSelected");
    m_Options.deltaTime = FieldInt(options, "DeltaTimeSelected");
    m_Options.delayTime = FieldInt(options, "DelayTimeSelected");
    m_Options.signalNamesOnInports = FieldInt(options, "SignalOnPortnameSelected");
    m_Options.unusedBitsToOne = FieldInt(options, "EncodeSetUnusedBitsToOne");
    m_Options.enablePort = FieldInt(options, "EnablePortSelected");
    const mxArray* initial = MxField(options, "InitialMsg");
    m_Options.initialMsgSelected = FieldInt(initial, "Selected");
    m_Options.initialMsg = FieldText(initial, "Byte0_7");
    const mxArray* termination = MxField(options, "TerminationMsg");
    m_Options.terminationMsgSelected = FieldInt(termination, "Selected");
    m_Options.terminationMsg = FieldText(termination, "Byte0_7");
    const mxArray* coding = MxField(options, "UserCoding");
    m_Options.customEncodingSelected = FieldInt(coding, "Selected");
    m_Options.functionName = FieldText(coding, "FcnName");
    m_Options.inportSelected = FieldInt(coding, "InportSelected");
    m_Options.inportWidth = FieldInt(coding, "InportWidth");
    m_Options.outportSelected = FieldInt(coding, "OutportSelected");
    m_Options.outportWidth = FieldInt(coding, "OutportWidth");
    const mxArray* trigger = MxField(options, "TriggerPort");
    m_Options.triggerPortSelected = FieldInt(trigger, "Selected");
    m_Options.triggerType = FieldInt(trigger, "TriggerType");
}

// The counterpart of Read: updates the owned struct in place and leaves top-level fields it does
// not name alone. It does not tell the block about the change; Commit does that.
void CanRMBlockModel::Write() {
    mxArray* p = m_pBlockParameters;
    if (!p || !mxIsStruct(p) || mxGetNumberOfElements(p) < 1)
        return;
    mxArray* dataFile = SubStruct(p, "DataFileSupport");
    SetFieldNumber(dataFile, "DataFileSelectedMaster", m_DataFile.master);
    SetFieldNumber(dataFile, "DataFileSelectedLocal", m_DataFile.local);
    SetFieldString(dataFile, "DataFileName", m_DataFile.dataFileList);
    SetFieldString(dataFile, "SelectedFile", m_DataFile.selectedFile);

    mxArray* general = SubStruct(p, "general");
    SetFieldNumber(general, "BoardType", m_General.boardType);
    SetFieldNumber(general, "BoardNo", m_General.boardNo);
    SetFieldNumber(general, "ControllerNo", m_General.controllerNo);
    mxArray* groupId = SubStruct(general, "GroupId");
    SetFieldString(groupId, "Group", m_General.group);
    SetFieldNumber(groupId, "No", m_General.groupNo);

    mxArray* message = SubStruct(p, "Message");
    SetFieldNumber(message, "MsgOnBlocknameSelected", m_Header.MsgOnBlocknameSelected);
    SetFieldString(message, "MsgName", m_Header.MsgName);
    SetFieldNumber(message, "MsgIdFormat", m_Header.MsgIdFormat);
    SetFieldNumber(message, "MsgId", m_Header.MsgId);
    SetFieldNumber(message, "MsgLength", m_Header.MsgLength);
    SetFieldNumber(message, "NumSignals", m_Header.NumSignals);
    SetFieldNumber(message, "SampleTime", m_Header.SampleTime);
    SetFieldNumber(message, "MsgIdNumFormat", m_Header.MsgIdNumFormat);
    SetFieldStringList(message, "MsgComment", m_Header.comment);

    // The signal array is built anew because the number of signals may have changed, so fields
    // outside kSignalFields are not carried over. Without signals it becomes a 1 by 0 struct that
    // still has all the field names.
    mxArray* signals = mxCreateStructMatrix(1, m_Signals.size(), kSignalFieldCount,
                                            const_cast<const char**>(kSignalFields));
    for (size_t i = 0; i < m_Signals.size(); ++i) {
        const CanRMSignal& s = m_Signals[i];
        SetFieldString(signals, "SgnName", s.name, i);
        SetFieldNumber(signals, "SgnStartBit", s.startBit, i);
        SetFieldNumber(signals, "SgnLength", s.length, i);
        SetFieldNumber(signals, "SgnType", s.type, i);
        SetFieldNumber(signals, "ModeValue", s.modeValue, i);
        SetFieldNumber(signals, "DataType", s.dataType, i);
        SetFieldNumber(signals, "ByteLayout", s.byteLayout, i);
        SetFieldNumber(signals, "Factor", s.factor, i);
        SetFieldNumber(signals, "Offset", s.offset, i);
        SetFieldStringList(signals, "SgnComment", s.comment, i);
        SetFieldString(signals, "SgnUnit", s.unit, i);
        SetFieldNumber(signals, "Min", s.minimum, i);
        SetFieldNumber(signals, "Max", s.maximum, i);
    }
    // Attached once it is filled. From here on it is part of the message struct, so it is not
    // freed in this method.
    SetFieldArray(message, "Signal", signals);

    mxArray* options = SubStruct(p, "Options");
    SetFieldNumber(options, "StatusSelected", m_Options.status);
    SetFieldNumber(options, "TimeSelected", m_Options.time);
    SetFieldNumber(options, "DeltaTimeSelected", m_Options.deltaTime);
    SetFieldNumber(options, "DelayTimeSelected", m_Options.delayTime);
    SetFieldNumber(options, "SignalOnPortnameSelected", m_Options.signalNamesOnInports);
    mxArray* initial = SubStruct(options, "InitialMsg");
    SetFieldNumber(initial, "Selected", m_Options.initialMsgSelected);
    SetFieldString(initial, "Byte0_7", m_Options.initialMsg);
    mxArray* termination = SubStruct(options, "TerminationMsg");
    SetFieldNumber(termination, "Selected", m_Options.terminationMsgSelected);
    SetFieldString(termination, "Byte0_7", m_Options.terminationMsg);
    SetFieldNumber(options, "EncodeSetUnusedBitsToOne", m_Options.unusedBitsToOne);
    SetFieldNumber(options, "EnablePortSelected", m_Options.enablePort);
    mxArray* coding = SubStruct(options, "UserCoding");
    SetFieldNumber(coding, "Selected", m_Options.customEncodingSelected);
    SetFieldString(coding, "FcnName", m_Options.functionName);
    SetFieldNumber(coding, "InportSelected", m_Options.inportSelected);
    SetFieldNumber(coding, "InportWidth", m_Options.inportWidth);
    SetFieldNumber(coding, "OutportSelected", m_Options.outportSelected);
    SetFieldNumber(coding, "OutportWidth", m_Options.outportWidth);
    mxArray* trigger = SubStruct(options, "TriggerPort");
    SetFieldNumber(trigger, "Selected", m_Options.triggerPortSelected);
    SetFieldNumber(trigger, "TriggerType", m_Options.triggerType);
}

// Write has to come first, since SetBlockParameters sends the struct and not the members. On a
// locked model the struct is still updated, but nothing is sent and the result is false.
bool CanRMBlockModel::Commit() {
    Write();
    return SetBlockParameters();
}

// Takes over everything except the signal count, which belongs to the model's own signal list.
// With 3 signals and a header from a data file list that holds -1, the count stays 3.
void CanRMBlockModel::SetMessageHeader(const CanRMMessageHeader& header) {
    const int numSignals = m_Header.NumSignals;
    m_Header = header;
    m_Header.NumSignals = numSignals;
}

// Returns copies of the named signals, numbered from 1 without gaps. For the names "A", "" and "B"
// the list holds A as 1 and B as 2, although B is the third stored signal, so a sequence number is
// not an index into the stored list.
void CanRMBlockModel::GetSignals(std::vector<CanRMSignal>& list) const {
    list.clear();
    for (const CanRMSignal& s : m_Signals) {
        if (s.name.IsEmpty())
            continue;
        list.push_back(s);
        // The number is the list size after the push, which makes the first one 1. It is set on
        // the copy; the stored signal is not touched.
        list.back().sequenceNumber = static_cast<int>(list.size());
    }
}

// The one place where an edited list enters the model, keeping NumSignals equal to its size.
// Passing back a list obtained from GetSignals drops the unnamed signals for good.
void CanRMBlockModel::SetSignals(const std::vector<CanRMSignal>& list) {
    m_Signals = list;
    m_Header.NumSignals = static_cast<int>(list.size());
}

// ---- queries ------------------------------------------------------------------

mxArray* CanRMBlockModel::ControllerSpec() const {
    // Builds a new struct with the block's current controller, nested as spec.general.GroupId like
    // the block parameters. The caller owns it. The field counts 1, 4 and 2 given below must equal
    // the lengths of these name arrays.
    const char* top[] = {"general"};
    const char* generalFields[] = {"BoardType", "BoardNo", "ControllerNo", "GroupId"};
    const char* groupFields[] = {"Group", "No"};
    mxArray* spec = mxCreateStructMatrix(1, 1, 1, top);
    mxArray* general = mxCreateStructMatrix(1, 1, 4, generalFields);
    mxArray* groupId = mxCreateStructMatrix(1, 1, 2, groupFields);
    mxSetField(groupId, 0, "Group", mxCreateString(m_General.group.GetString()));
    mxSetField(groupId, 0, "No", mxCreateDoubleScalar(m_General.groupNo));
    mxSetField(general, 0, "BoardType", mxCreateDoubleScalar(m_General.boardType));
    mxSetField(general, 0, "BoardNo", mxCreateDoubleScalar(m_General.boardNo));
    mxSetField(general, 0, "ControllerNo", mxCreateDoubleScalar(m_General.controllerNo));
    // A struct owns the arrays set as its fields, so destroying spec later frees the nested
    // structs and values too; they must not be freed one by one.
    mxSetField(general, 0, "GroupId", groupId);
    mxSetField(spec, 0, "general", general);
    return spec;
}

namespace {
// Zero means success. A status that is missing, empty or not a double counts as a failure.
bool StatusIsSuccess(const mxArray* status) {
    return status && mxIsDouble(status) && !mxIsEmpty(status) && mxGetPr(status)[0] == 0;
}
// Skips null slots and clears the ones it frees, so it works on partly filled arrays and a second
// call does nothing.
void DestroyAll(mxArray* arrays[], int count) {
    for (int i = 0; i < count; ++i)
        if (arrays[i]) {
            mxDestroyArray(arrays[i]);
            arrays[i] = nullptr;
        }
}
} // namespace

// Fetches the messages of the selected data file for the current controller. The caller's list is
// replaced only on success and is left as it was on failure.
bool CanRMBlockModel::GetDataFileMessageList(std::vector<CanRMMessageHeader>& list) {
    mxArray* inputs[] = {ControllerSpec(), mxCreateString(m_DataFile.selectedFile.GetString())};
    mxArray* outputs[2] = {nullptr, nullptr};
    bool called = false;
    {
        // The inner block ends the hourglass as soon as the call is over, as the cursor object
        // restores the pointer in its destructor.
        CWaitCursor wait;
        called = CallBlockFcn("GetDataFileMessageList", 2, outputs, 2, inputs);
    }
    DestroyAll(inputs, 2);
    // Two kinds of failure meet here: a call that raised an error has already shown a message,
    // while a status other than zero returns false without one.
    if (!called || !StatusIsSuccess(outputs[1])) {
        DestroyAll(outputs, 2);
        return false;
    }
    list.clear();
    const mxArray* result = outputs[0];
    const mxArray* messages = MxField(result, "Message");
    const size_t available = messages && mxIsStruct(messages) ? mxGetNumberOfElements(messages) : 0;
    // The sign is tested before the cast, since a negative number would turn into a huge size_t.
    // With NumMsg 5 and 3 structs the loop reads 3 entries; with NumMsg 0 or below it reads none.
    const int wanted = FieldInt(result, "NumMsg");
    // Never more entries than the struct array holds.
    const size_t count = wanted <= 0 ? 0 : std::min(available, static_cast<size_t>(wanted));
    for (size_t i = 0; i < count; ++i) {
        CanRMMessageHeader entry;
        entry.MsgId = FieldInt(messages, "MsgId", 0, i);
        entry.MsgName = FieldText(messages, "MsgName", i);
        entry.MsgLength = FieldInt(messages, "MsgLength", 0, i);
        // -1 marks a count the data file result does not supply, so that it can be told from a
        // message with 0 signals.
        entry.NumSignals = mxGetFieldNumber(messages, "NumSignals") >= 0
                               ? FieldInt(messages, "NumSignals", 0, i)
                               : -1;
        entry.MsgIdFormat = FieldInt(messages, "MsgIdFormat", 0, i);
        const mxArray* comment = MxField(messages, "MsgComment", i);
        if (comment && mxIsCell(comment))
            for (size_t k = 0; k < mxGetNumberOfElements(comment); ++k)
                entry.comment.push_back(MxText(mxGetCell(comment, k)));
        list.push_back(entry);
    }
    DestroyAll(outputs, 2);
    return true;
}

// Loads one message and lets it replace the block parameters. The members are written first, so
// the M-function works on the user's current edits. On failure the members are unchanged, but the
// struct keeps what Write stored.
bool CanRMBlockModel::GetDataFileMessageData(const CString& messageName) {
    Write();
    mxArray* name = mxCreateString(messageName.GetString());
    mxArray* spec = ControllerSpec();
    mxArray* file = mxCreateString(m_DataFile.selectedFile.GetString());
    // Three of the inputs are temporary and freed after the call. The block parameters are the
    // model's own struct and have to survive it in case the load fails.
    mxArray* inputs[] = {name, m_pBlockParameters, spec, file};
    mxArray* outputs[2] = {nullptr, nullptr};
    const bool called = CallBlockFcn("GetDataFileMessageData", 2, outputs, 4, inputs);
    mxDestroyArray(name);
    mxDestroyArray(spec);
    mxDestroyArray(file);
    // A first output that is no struct fails as a bad status does.
    if (!called || !StatusIsSuccess(outputs[1]) || !outputs[0] || !mxIsStruct(outputs[0]) ||
        mxGetNumberOfElements(outputs[0]) < 1) {
        DestroyAll(outputs, 2);
        return false;
    }
    // Arrays that a MEX function receives are freed when it returns. The dialog stays open between
    // calls, so the new struct has to be made persistent before it is kept.
    mexMakeArrayPersistent(outputs[0]);
    // If the output is the very array passed in, destroying the old one would also destroy the new
    // one.
    if (m_pBlockParameters != outputs[0])
        mxDestroyArray(m_pBlockParameters);
    m_pBlockParameters = outputs[0];
    // Brings the members in line with the new struct; without it the next Write would put the old
    // message back.
    Read();
    mxDestroyArray(outputs[1]);
    return true;
}

// Asks for the available controllers and keeps the result in the model. If the call fails, the
// previous list is returned, so a caller that must tell the two apart passes ok; null is allowed.
// The returned reference points to the member, whose contents the next successful call replaces.
const ControllerList& CanRMBlockModel::GetControllerList(bool* ok) {
    mxArray* inputs[] = {ControllerSpec()};
    mxArray* outputs[4] = {nullptr, nullptr, nullptr, nullptr};
    const bool called = CallBlockFcn("GetControllerList", 4, outputs, 1, inputs);
    mxDestroyArray(inputs[0]);
    if (ok)
        *ok = called;
    if (!called)
        return m_ControllerList;
    ControllerList list;
    const mxArray* controllers = outputs[0];
    const size_t count =
        controllers && mxIsStruct(controllers) ? mxGetNumberOfElements(controllers) : 0;
    for (size_t i = 0; i < count; ++i) {
        const mxArray* general = MxField(controllers, "general", i);
        const mxArray* groupId = MxField(general, "GroupId");
        const mxArray* dataFile = MxField(controllers, "DataFileSupport", i);
        ControllerEntry entry;
        entry.boardType = FieldInt(general, "BoardType");
        entry.boardNo = FieldInt(general, "BoardNo");
        entry.controllerNo = FieldInt(general, "ControllerNo");
        entry.group = FieldText(groupId, "Group");
        entry.groupNo = FieldInt(groupId, "No");
        // Joins group name and number for display: group "A" with number 2 gives "A2".
        entry.groupLabel = entry.group + IntToText(entry.groupNo, 10);
        entry.dataFileSupport = FieldInt(dataFile, "DataFileSelectedMaster");
        entry.dataFileList = FieldText(dataFile, "DataFileName");
        list.controllers.push_back(entry);
    }
    list.preselection = MxInt(outputs[2]);
    // The order fixes the meaning of the index in ControllerList::Title: 0 is the board type, 1
    // the board number, 2 the controller number and 3 the group.
    const char* titleFields[] = {"BoardType", "BoardNo", "ControllerNo", "GroupId"};
    for (int t = 0; t < 4; ++t)
        list.titles[t] = FieldText(outputs[1], titleFields[t]);
    list.caption = MxText(outputs[3]);
    m_ControllerList = list;
    DestroyAll(outputs, 4);
    return m_ControllerList;
}
