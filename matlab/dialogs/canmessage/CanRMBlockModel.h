// The CAN message block's parameters as one model, the link to the block's
// M-function, and the data-file and controller queries built on it.
//
// The model reads the block-parameter struct into typed sections, lets the
// dialog pages read and replace them, writes them back into the struct and
// hands it to the M-function ("SetBlockParameters"). Every call of the
// M-function is trapped: these calls run from window handlers, through which
// a MATLAB error must not unwind; a failed call shows its error in a message
// box and the operation reports false.
#pragma once

#include "MxAccess.h"

#include <vector>

struct CanRMDataFile {
    int master = 0;
    int local = 0;
    CString dataFileList;
    CString selectedFile;
};

struct CanRMMessageHeader {
    int MsgOnBlocknameSelected = 0;
    CString MsgName;
    int MsgIdFormat = 0;
    int MsgId = 0;
    int MsgLength = 0;
    int NumSignals = 0;
    double SampleTime = 0.0;
    int MsgIdNumFormat = 0;
    CanRMLines comment;
};

struct CanRMSignal {
    int sequenceNumber = 0;
    CString name;
    int startBit = 0;
    int length = 0;
    int type = 0;
    int modeValue = -1;
    int dataType = 0;
    int byteLayout = 0;
    double factor = 0.0;
    double offset = 0.0;
    double minimum = 0.0;
    double maximum = 0.0;
    CanRMLines comment;
    CString unit;
};

struct CanRMOptions {
    int status = 0;
    int time = 0;
    int deltaTime = 0;
    int delayTime = 0;
    int signalNamesOnInports = 0;
    int unusedBitsToOne = 0;
    int enablePort = 0;
    int initialMsgSelected = 0;
    CString initialMsg;
    int terminationMsgSelected = 0;
    CString terminationMsg;
    int triggerPortSelected = 0;
    int triggerType = 0;
    int customEncodingSelected = 0;
    CString functionName;
    int inportSelected = 0;
    int inportWidth = 0;
    int outportSelected = 0;
    int outportWidth = 0;
};

struct CanRMGeneral {
    int boardType = 0;
    int boardNo = 0;
    int controllerNo = 0;
    CString group;
    int groupNo = 0;
};

struct ControllerEntry {
    double boardType = 0;
    double boardNo = 0;
    double controllerNo = 0;
    CString group;
    int groupNo = 0;
    CString groupLabel;
    double dataFileSupport = 0;
    CString dataFileList;
    CString reserved;
};

struct ControllerList {
    CString caption;
    std::vector<ControllerEntry> controllers;
    CString titles[4];
    double preselection = 0;
    // Titles 0 to 3; any other index gives the empty text.
    CString Title(int index) const;
};

class BlockFcnLink {
public:
    // Takes both arrays (persistent copies) and destroys them with the link.
    BlockFcnLink(mxArray* dialogInfo, mxArray* blockParameters);
    virtual ~BlockFcnLink();
    BlockFcnLink(const BlockFcnLink&) = delete;
    BlockFcnLink& operator=(const BlockFcnLink&) = delete;

    bool IsModelLocked() const;
    // outputs = mFcnName(command, hBlock, inputs...); false (with a message
    // box) when the M-function failed, and then every output is null.
    bool CallBlockFcn(const char* command, int nOutputs, mxArray* outputs[], int nInputs,
                      mxArray* inputs[]);
    bool SetBlockParameters();
    bool OpenOnlineHelp();

    mxArray* BlockParameters() const { return m_pBlockParameters; }
    mxArray* DialogInfo() const { return m_pDialogInfo; }

protected:
    mxArray* m_pBlockParameters;
    mxArray* m_pDialogInfo;
};

class CanRMBlockModel : public BlockFcnLink {
public:
    CanRMBlockModel(mxArray* dialogInfo, mxArray* blockParameters);
    ~CanRMBlockModel() override = default;

    void Read();
    void Write();
    bool Commit();

    CanRMDataFile GetDataFile() const { return m_DataFile; }
    void SetDataFile(const CanRMDataFile& data) { m_DataFile = data; }
    CanRMGeneral GetControllerSpec() const { return m_General; }
    void SetControllerSpec(const CanRMGeneral& general) { m_General = general; }
    CanRMMessageHeader GetMessageHeader() const { return m_Header; }
    void SetMessageHeader(const CanRMMessageHeader& header);
    CanRMOptions GetOptions() const { return m_Options; }
    void SetOptions(const CanRMOptions& options) { m_Options = options; }
    void GetSignals(std::vector<CanRMSignal>& list) const;
    void SetSignals(const std::vector<CanRMSignal>& list);
    // Every signal, also those without a name (the pages never see these).
    const std::vector<CanRMSignal>& AllSignals() const { return m_Signals; }

    // Queries of the block's M-function.
    bool GetDataFileMessageList(std::vector<CanRMMessageHeader>& list);
    bool GetDataFileMessageData(const CString& messageName);
    const ControllerList& GetControllerList(bool* ok = nullptr);

private:
    mxArray* ControllerSpec() const;

    CanRMDataFile m_DataFile;
    CanRMMessageHeader m_Header;
    std::vector<CanRMSignal> m_Signals;
    CanRMOptions m_Options;
    CanRMGeneral m_General;
    ControllerList m_ControllerList;
};
