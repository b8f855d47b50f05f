// The four pages of the CAN message block dialog and the signal comment
// editor, with the text helpers they share.
//
// Each page edits one part of the block model: "Message" (controller, data
// file, message header), "Message Composition" (the signals), "Options"
// (ports, initial and termination messages) and "Custom Encoding". A page
// loads its members from the model when data is attached, exchanges them
// with its controls as the class library does, and stores them back when it
// is left or the sheet applies.
#pragma once

#include "CanRMBlockModel.h"
#include "NumberFormatter.h"
#include "resource.h"

#include "mfc/dialogs.h"

#include <vector>

class QuorvCPropertySheet;
class CanRMPage2;
class CanRMPage3;
class CanRMPage4;

// The sheet's private notification: a page changed something.
#define WM_CANRM_PAGE_CHANGED (WM_USER + 5)

// ---- helpers ------------------------------------------------------------------

// A long path shortened to its first folders, "...\" and the file name.
CString AbbreviatePath(const CString& path);
// The name proposed for a copy: the number after the last blank or
// underscore, increased by one; empty when there is no such number of at
// least 1.
CString NextSignalName(const CString& name);
// Paths of a data-file list, each followed by a vertical bar.
std::vector<CString> SplitDataFileList(const CString& list);
// The board type's text and the three labels in front of the controller fields.
void BoardTypeTexts(int boardType, CString& text, CString labels[3]);
// Comment lines as one edit text (CR LF between lines) and back (each line
// cut to at most 254 characters).
CString JoinCommentLines(const CanRMLines& lines);
CanRMLines SplitCommentText(const CString& text);
// The prototype the custom encoding function must have; empty when there is
// no name or custom encoding is off.
CString EncodingPrototype(int boardType, const CString& functionName, bool selected, bool inport,
                          bool outport);
// The contents check of an initial or termination message: the text in upper
// case without a leading "0X". 0 valid, 1 not hexadecimal, 2 too long.
int CheckMessageContents(const CString& text, CString& cleaned);

// ---- common page behaviour -----------------------------------------------------

class CanRMPage : public CPropertyPage {
public:
    CanRMPage(UINT nIDTemplate, bool notifiesSheet);
    void SetModel(CanRMBlockModel* pModel) { m_pModel = pModel; }
    void SetOwnerSheet(QuorvCPropertySheet* pSheet) { m_pOwnerSheet = pSheet; }
    bool Editable() const { return m_pModel && !m_pModel->IsModelLocked(); }
    // The message header shown read-only on pages 2 to 4.
    void SetHeader(const CString& name, const CString& id, const CString& length);
    CString HeaderName() const { return m_strHdrName; }
    CString HeaderLength() const { return m_strHdrLength; }
    // The page's window is made anew: its next activation is a first one.
    void SetRestart() { m_bFirstSetActive = true; }

    BOOL OnSetActive() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

protected:
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void ExchangeHeader(CDataExchange* pDX);
    // A message box with the exclamation icon; the focus then goes to the control.
    void Warn(const CString& text, int focusId = 0, UINT icon = MB_ICONEXCLAMATION);

    CanRMBlockModel* m_pModel = nullptr;
    QuorvCPropertySheet* m_pOwnerSheet = nullptr;
    bool m_bNotifiesSheet;
    bool m_bFirstSetActive = true;
    CString m_strHdrName;
    CString m_strHdrId;
    CString m_strHdrLength;
};

// ---- "Message" --------------------------------------------------------------------

class CanRMPage1 : public CanRMPage {
public:
    CanRMPage1();
    void SetLinks(CanRMPage2* p2, CanRMPage3* p3, CanRMPage4* p4);
    void LoadFromModel();
    void StoreToModel();
    void Propagate();
    bool MustLoad() const { return m_bMustLoad; }
    int DataSource() const { return m_nDataSource; }
    bool FromFile() const { return m_bFromFile; }
    // Identifier check on a text in the formatter's current mode; 0 passes,
    // else the string resource that reports it.
    static UINT CheckIdentifier(NumberFormatter& formatter, const CString& text, int format);
    static bool SampleTimeValid(double value) { return value >= 0 || value == -1; }

    // Members exchanged with the controls.
    CString m_strBoardType, m_strBoardNo, m_strControllerNo;
    double m_dGroupNo = 0;
    int m_nDataSource = 0;
    CString m_strName;
    int m_bUseAsBlockName = 0;
    int m_nIdFormat = 0;
    int m_nIdDisplay = 0;
    CString m_strId;
    int m_nLength = 0;
    double m_dSampleTime = 0;
    CString m_strComment;

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    void OnDec();
    void OnHex();
    void OnIdKillFocus();
    void OnByHand();
    void OnFromFile();
    void OnLoadMessage();
    void OnSampleKillFocus();
    void OnLengthChange();
    void OnSelectController();
    // The controller chosen in the selection dialog becomes the model's.
    void ApplyController(const ControllerEntry& entry);
    void OnDataFileChange();
    DECLARE_MESSAGE_MAP()

private:
    void EnableStates(bool editable);
    bool IdentifierCheck();
    bool SampleTimeCheck();
    void LoadAllPages();

    CanRMPage2* m_pPage2 = nullptr;
    CanRMPage3* m_pPage3 = nullptr;
    CanRMPage4* m_pPage4 = nullptr;
    int m_nDataFileSupport = 0;
    CString m_strSelectedFile;
    CString m_strDataFileList;
    int m_nBoardType = 0, m_nBoardNo = 0, m_nControllerNo = 0;
    CString m_strGroup;
    int m_nGroupNo = 0;
    CString m_strLabels[3];
    int m_nLastLength = 0;
    NumberFormatter m_Formatter;
    bool m_bMustLoad = false;
    bool m_bFromFile = false;
    std::vector<CString> m_DataFilePaths; // item data n > 0 is path n - 1
};

// ---- "Message Composition" ---------------------------------------------------------

class CanRMPage2 : public CanRMPage {
public:
    enum State { EditingNew = 0, Selected = 1, EditingCopy = 2, Idle = 5 };

    CanRMPage2();
    void LoadFromModel();
    void StoreToModel();
    void RebuildModeFilter();
    int ListedSignals() const { return static_cast<int>(m_Signals.size()); }
    void SetFromFile(bool fromFile) { m_bFromFile = fromFile; }
    bool FromFile() const { return m_bFromFile; }
    bool Pending() const { return m_bPending; }
    int EditorState() const { return m_nState; }
    const std::vector<CanRMSignal>& Signals() const { return m_Signals; }

    // Editor members.
    CString m_strName;
    int m_nStartBit = 0;
    int m_nLength = 1;
    int m_nType = 0;
    CString m_strModeValue;
    int m_nDataType = 0;
    int m_nByteLayout = 0;
    float m_fFactor = 1.0f;
    float m_fOffset = 0.0f;
    CString m_strUnit;

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    void OnListClick(NMHDR* pNMHDR, LRESULT* pResult);
    void OnEditorChange();
    void OnTypeChange();
    void OnFilterChange();
    void OnNew();
    void OnCopy();
    void OnDelete();
    void OnEditorOK();
    void OnEditorCancel();
    void OnComments();
    DECLARE_MESSAGE_MAP()

private:
    void FillList();
    void FilterAdd(int value);
    void FilterRemove(int value);
    void EnableStates(bool editable);
    void FillEditor(const CanRMSignal& s);
    bool EditorCheck(CanRMSignal& base);
    int SelectedRecord() const; // working-list index of the first selected row, -1
    int RecordByName(const CString& name) const;
    void Renumber();
    CString Text(int id) const;

    std::vector<CanRMSignal> m_Signals;
    int m_nState = Idle;
    int m_nRemembered = -1;
    bool m_bPending = false;
    bool m_bFromFile = false;
    bool m_bFilling = false;
    CListCtrl m_List;
    CComboBox m_Filter;
};

// ---- "Options" -----------------------------------------------------------------------

class CanRMPage3 : public CanRMPage {
public:
    CanRMPage3();
    void LoadFromModel();
    void StoreToModel();

    int m_bStatus = 0, m_bTime = 0, m_bDeltaTime = 0, m_bDelayTime = 0;
    int m_bSignalNames = 0;
    int m_bInitial = 0;
    CString m_strInitial;
    int m_bTermination = 0;
    CString m_strTermination;
    int m_bEnablePort = 0;
    int m_bTriggerPort = 0;
    int m_nTriggerType = -1;
    int m_bUnusedBitsToOne = 0;

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    void OnInitialClicked();
    void OnTerminationClicked();
    void OnInitialKillFocus();
    void OnTerminationKillFocus();
    void OnTriggerPort();
    void OnEnablePort();
    void OnTriggerType();
    DECLARE_MESSAGE_MAP()

private:
    bool ContentsCheck(int editId);
    void EnableStates(bool editable);
};

// ---- "Custom Encoding" -------------------------------------------------------------

class CanRMPage4 : public CanRMPage {
public:
    CanRMPage4();
    void LoadFromModel();
    void StoreToModel();
    CString Prototype() const { return m_strPrototype; }

    int m_bSelected = 0;
    CString m_strFunction;
    int m_bInport = 0;
    int m_nInportWidth = 0;
    int m_bOutport = 0;
    int m_nOutportWidth = 0;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    void OnSelected();
    void OnInport();
    void OnOutport();
    void OnInportWidthKillFocus();
    void OnOutportWidthKillFocus();
    void OnFunctionChange();
    DECLARE_MESSAGE_MAP()

private:
    void EnableStates(bool editable);
    void RebuildPrototype();
    void PortClicked(int checkId, int editId, int& member);
    void ClampWidth(int editId);

    CString m_strPrototype;
};

// ---- the signal comment editor ----------------------------------------------------

class SignalCommentDialog : public CDialog {
public:
    SignalCommentDialog(CanRMSignal& record, bool readOnly, CWnd* pParent = nullptr);

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;

private:
    CanRMSignal& m_Record;
    bool m_bReadOnly;
};
