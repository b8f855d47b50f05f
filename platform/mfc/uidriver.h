// The driver that works headless windows as a user would.
//
// korvant::UiDriver finds windows and controls (by id, by caption, or by the
// label in front of a control), clicks, types, picks combo entries, switches
// tabs, clicks rows, empty space and headers, presses keys, closes windows,
// asks for help and resizes them; it queues scripts for modal dialogs and
// answers for message boxes, reads every control's state and keeps the log of
// the boxes and modal dialogs shown. It does only what a user can: a disabled,
// hidden or read-only control refuses with korvant::UiError; focus moves
// first (the control left gets its kill-focus notification) and a click is
// dropped when that handler took the focus back. Its state lives in this
// shared library: every MEX file and component of the process drives the
// same windows, and unloading one of them leaves nothing dangling.
#pragma once

#include "mfc/dialogs.h"
#include "win32/clock.h"

#include <deque>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// Sent to a control of its own kind (a colour well) whose entry the driver
// picked: wParam is the entry's index; the control tells its parent.
#define KORVANT_WM_PICKED 0xBF00

namespace korvant {

class UiError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One step of a script, as Octave's korvant_ui hands it over: a verb and its
// arguments as texts ("click", "OK"), ("type", "Identifier", "12").
struct UiAction {
    std::string verb;
    std::vector<std::string> args;
};

class UiDriver {
public:
    // The process-wide driver; Install makes it the message-box sink and
    // the player of modal scripts, Uninstall restores the defaults.
    static UiDriver& Instance();
    void Install();
    void Uninstall();
    bool Installed() const { return installed_; }
    void Reset(); // queues, log, held button and clock cleared

    // Windows.
    std::vector<HWND> TopLevelWindows() const; // visible ones, oldest first
    HWND ActiveWindow() const;                 // the newest visible top-level window
    // A control of the window (or of the active window): "#12" or "12" by id,
    // else by caption (the "&" ignored), else by the label before it.
    HWND Find(const std::string& what, HWND window = nullptr) const;

    // What a user does.
    void Click(HWND control);
    // Holding a button down and letting it go: a button that reports being
    // held sees both (BN_PUSHED, BN_UNPUSHED); letting go clicks it, unless it
    // was disabled meanwhile. The release reaches the button in any case, as
    // the mouse stays captured by it.
    void Press(HWND button);
    void Release(HWND button);
    void Type(HWND control, const std::string& text);    // replaces an edit's text
    void Pick(HWND combo, const std::string& entry);     // by text, or "#n" by index
    void SwitchTab(HWND sheet, const std::string& page); // by caption or "#n"
    // A dialog's own tab control (not a property sheet's): the parent may
    // refuse the change (TCN_SELCHANGING answers non-zero), which is logged.
    void SwitchTabControl(HWND tab, const std::string& item);
    // Trackbars: dragging the thumb to a position, clicking the channel
    // ("up" or "down" a page); keys go through PressKey.
    void DragThumb(HWND trackbar, int position);
    void ClickChannel(HWND trackbar, bool down);
    // Makes a top-level window the active one (WM_ACTIVATE to both).
    void Activate(HWND window);
    void ClickRow(HWND list, int row);
    void DoubleClickRow(HWND list, int row);
    void RightClickRow(HWND list, int row);
    void ClickHeader(HWND list, int column);
    void PressKey(HWND control, int virtualKey, bool shift = false);
    void TypeKeys(HWND control, const std::string& keys); // one key per character
    void Close(HWND window);
    void Help(HWND window);
    void Resize(HWND window, int width, int height);
    void ChooseSystemMenu(HWND window, UINT command);
    // Plays one action; window is where its controls are looked for.
    void Play(const UiAction& action, HWND window);
    void Play(const std::vector<UiAction>& script, HWND window);

    // Modal dialogs and boxes.
    using ModalScript = std::function<void(HWND dialog)>;
    void QueueModal(ModalScript script);
    void QueueModal(std::vector<UiAction> script);
    void QueueBoxAnswer(int answer);
    // Answers for file dialogs: a path, or Cancel.
    void QueueFileAnswer(const std::string& path);
    void QueueFileCancel();
    // For CFileDialog: false (Cancel) when none is queued or Cancel was.
    bool TakeFileAnswer(std::string& path);
    // Called by DoModal once the dialog is initialised: plays the next script.
    void RunModal(HWND dialog, const std::string& caption);
    int ShowBox(HWND owner, const std::string& text, const std::string& caption, UINT type);

    // The log: "box: <icon> <caption>: <text>", "modal: <caption>",
    // "modal ended: <caption>: <result>", "script error: ...".
    const std::vector<std::string>& Log() const { return log_; }
    void AddLog(std::string line) { log_.push_back(std::move(line)); }

    // A replaceable clock that the driver moves.
    void UseFakeClock(ULONGLONG startMilliseconds);
    void AdvanceClock(ULONGLONG milliseconds);

    // State of one control as text lines "name: value".
    std::string Describe(HWND control) const;

private:
    UiDriver() = default;
    void CheckUsable(HWND control, const char* what) const;
    bool MoveFocus(HWND control);
    void Notify(HWND list, UINT code, int row, int column);

    bool installed_ = false;
    HWND pressed_ = nullptr;
    std::deque<ModalScript> modal_;
    std::deque<int> answers_;
    std::deque<std::pair<bool, std::string>> files_;
    std::vector<std::string> log_;
    std::unique_ptr<FakeClock> clock_;
    Clock* previousClock_ = nullptr;
    class BoxSink;
    std::unique_ptr<MessageSink> sink_;
    MessageSink* previousSink_ = nullptr;
};

} // namespace korvant
