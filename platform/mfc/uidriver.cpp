/*
 * Drives dialogs the way a user would, from scripts of named actions, and logs what happened. Play
 * turns an action into a control through Find and a call such as Click or Type, which in general
 * checks that the control is usable, moves the focus there, updates the window's record and then
 * notifies the parent. Modal dialogs, message boxes and file dialogs are answered from queues
 * filled beforehand, first in, first out. Install has to run before message boxes reach the
 * driver, and Uninstall puts back the earlier sink and clock. An impossible action throws UiError,
 * while one that the program itself turns down is logged.
 */
#include "mfc/uidriver.h"

#include "mfc/commonctrls.h"
#include "mfc/viewkit.h"
#include "mfc/wndrecord.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace korvant {

namespace {

// Turns a caption with mnemonics into the text a user sees: a single '&' is dropped and a doubled
// one gives one literal '&'. So "&Save" becomes "Save" and "Cut && Paste" becomes "Cut & Paste".
std::string WithoutAmpersand(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&' && i + 1 < text.size() && text[i + 1] != '&')
            continue;
        if (text[i] == '&')
            ++i;
        out += text[i];
    }
    return out;
}

// Strips trailing colons and spaces in whatever mix, so a label "Name: " can be asked for as
// "Name". Leading spaces stay.
std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == ':' || text.back() == ' '))
        text.pop_back();
    return text;
}

// Accepts "#1001", "1001" and "-1" as control ids and leaves id untouched when it returns false.
// The text must not be empty, because its first character is read at once; Find rejects an empty
// name before calling this. A lone "#" or "-" is no id, nor is a mix such as "12a".
bool ParseId(const std::string& what, int& id) {
    std::string digits = what[0] == '#' ? what.substr(1) : what;
    if (digits.empty())
        return false;
    size_t start = digits[0] == '-' ? 1 : 0;
    if (start == digits.size())
        return false;
    for (size_t i = start; i < digits.size(); ++i)
        if (digits[i] < '0' || digits[i] > '9')
            return false;
    id = std::atoi(digits.c_str());
    return true;
}

// Lists the whole tree below hwnd depth first, a parent before its children and siblings in the
// order of ChildWindows. Find depends on this order, since it takes the control that follows a
// label.
void Descendants(HWND hwnd, std::vector<HWND>& out) {
    for (HWND child : ChildWindows(hwnd)) {
        out.push_back(child);
        Descendants(child, out);
    }
}

// Builds the name used in errors and log lines, such as: BUTTON 1 "OK". A handle without a record
// gives plain "window", so messages about a destroyed window can still be put together.
std::string Name(HWND hwnd) {
    KorvantWindow* w = WindowRecord(hwnd);
    if (!w)
        return "window";
    std::string name = w->className + " " + std::to_string(w->id);
    if (!w->text.empty())
        name += " \"" + WithoutAmpersand(w->text) + "\"";
    return name;
}

const char* IconName(UINT type) {
    // The mask removes the button bits first. MB_YESNO | MB_ICONQUESTION is 0x24, which leaves
    // 0x20 and gives "question". Aliases share a value, so an MB_ICONWARNING box is logged as
    // "exclamation".
    switch (type & MB_ICONMASK) {
    case MB_ICONHAND:
        return "hand";
    case MB_ICONQUESTION:
        return "question";
    case MB_ICONEXCLAMATION:
        return "exclamation";
    case MB_ICONASTERISK:
        return "asterisk";
    default:
        return "none";
    }
}

// The host window has no parent either, so it is told apart by its class name; otherwise it could
// be taken for the active dialog.
bool IsTopLevelDialogOrSheet(HWND hwnd) {
    KorvantWindow* w = WindowRecord(hwnd);
    return w && !w->parent && w->className != "KorvantHostWindow";
}

} // namespace

// Routes the program's message boxes and beeps into the driver, so a box gets its answer from
// ShowBox without waiting for a user. It keeps a reference, so the driver must outlive it.
class UiDriver::BoxSink : public MessageSink {
public:
    explicit BoxSink(UiDriver& driver) : driver_(driver) {}
    int ShowMessageBox(const MessageBoxRequest& request) override {
        return driver_.ShowBox(request.owner, request.text, request.caption, request.type);
    }
    void Beep(UINT) override { driver_.AddLog("beep"); }

private:
    UiDriver& driver_;
};

UiDriver& UiDriver::Instance() {
    // Created on first use and never deleted, so no destructor runs at exit and the reference
    // stays valid during static destruction.
    static auto* driver = new UiDriver;
    return *driver;
}

void UiDriver::Install() {
    // A second call must do nothing: it would store the driver's own sink as the previous one and
    // destroy it by replacing sink_.
    if (installed_)
        return;
    installed_ = true;
    sink_ = std::make_unique<BoxSink>(*this);
    previousSink_ = SetMessageSink(sink_.get());
}

void UiDriver::Uninstall() {
    if (!installed_)
        return;
    // The earlier sink goes back first, so boxes no longer reach the driver while its state is
    // cleared.
    SetMessageSink(previousSink_);
    if (clock_) {
        // The real clock is put back before the fake one is destroyed, so that the program is not
        // left with a pointer to a deleted clock.
        SetClock(previousClock_);
        clock_.reset();
    }
    installed_ = false;
    Reset();
}

// Drops queued scripts, answers and log lines between runs and lets go of a held button and the
// Shift key. The sink and a fake clock stay in place; those end with Uninstall.
void UiDriver::Reset() {
    modal_.clear();
    answers_.clear();
    files_.clear();
    log_.clear();
    pressed_ = nullptr;
    SetKeyDown(VK_SHIFT, false);
}

std::vector<HWND> UiDriver::TopLevelWindows() const {
    std::vector<HWND> result;
    // The qualifier picks the free function of the namespace; without it the name would mean this
    // method and call itself.
    for (HWND hwnd : korvant::TopLevelWindows())
        if (IsTopLevelDialogOrSheet(hwnd) && ::IsWindowVisible(hwnd))
            result.push_back(hwnd);
    return result;
}

// Takes the last visible dialog or sheet in the order the window list gives, or null when none is
// shown. Find and Play fall back on it when they get no window.
HWND UiDriver::ActiveWindow() const {
    std::vector<HWND> windows = TopLevelWindows();
    return windows.empty() ? nullptr : windows.back();
}

// Resolves a script's name for a control: an id if it reads as a number, else a caption, else the
// label in front. A null window means the active one. It returns a control or throws, so callers
// need no null check.
HWND UiDriver::Find(const std::string& what, HWND window) const {
    if (!window)
        window = ActiveWindow();
    if (!IsWindow(window))
        throw UiError("no window is open to look for \"" + what + "\" in");
    if (what.empty())
        throw UiError("no control named");
    std::vector<HWND> all;
    Descendants(window, all);
    int id = 0;
    if (ParseId(what, id)) {
        // The first pass takes visible controls and the second hidden ones too, so a visible
        // control wins when an id occurs twice, as on two pages of a sheet. A name made of digits
        // is settled here and is not tried as a caption, even if no id matches.
        for (int pass = 0; pass < 2; ++pass)
            for (HWND hwnd : all)
                if (GetDlgCtrlID(hwnd) == id && (pass == 1 || ::IsWindowVisible(hwnd)))
                    return hwnd;
        throw UiError("no control with id " + std::to_string(id));
    }
    const std::string wanted = Trimmed(WithoutAmpersand(what));
    // Within a pass captions come before labels, and both are tried among visible windows before
    // hidden ones count. A visible label therefore beats a hidden button with the same caption.
    for (int pass = 0; pass < 2; ++pass) {
        // By caption: buttons and other controls that show their own text.
        for (HWND hwnd : all) {
            KorvantWindow* w = WindowRecord(hwnd);
            // Statics are left for the label search below, and the text of an edit is its content,
            // which must not be mistaken for a name.
            if (w->className == "STATIC" || w->className == "EDIT")
                continue;
            if ((pass == 1 || ::IsWindowVisible(hwnd)) &&
                Trimmed(WithoutAmpersand(w->text)) == wanted)
                return hwnd;
        }
        // By the label in front: the next control after a static text.
        for (size_t i = 0; i < all.size(); ++i) {
            KorvantWindow* w = WindowRecord(all[i]);
            if (w->className != "STATIC" || Trimmed(WithoutAmpersand(w->text)) != wanted)
                continue;
            if (pass == 0 && !::IsWindowVisible(all[i]))
                continue;
            for (size_t k = i + 1; k < all.size(); ++k) {
                KorvantWindow* next = WindowRecord(all[k]);
                // The list is depth first, so children of other controls can lie between a label
                // and its field. Only siblings of the label qualify.
                if (next->parent != w->parent)
                    continue;
                // Other labels and group boxes are passed over because they take no input. For
                // "Size:", a second static "mm" and then an edit, the edit is returned.
                if (next->className == "STATIC" ||
                    (next->className == "BUTTON" && (next->style & BS_TYPEMASK) == BS_GROUPBOX))
                    continue;
                return all[k];
            }
        }
    }
    throw UiError("no control \"" + what + "\" in \"" + DescribeWindow(window).text + "\"");
}

// Precondition shared by the input actions: the window exists, is visible and is enabled. The
// phrase in what completes the sentence "cannot ...".
void UiDriver::CheckUsable(HWND control, const char* what) const {
    if (!IsWindow(control))
        throw UiError(std::string("cannot ") + what + ": the window does not exist");
    if (!::IsWindowVisible(control))
        throw UiError(std::string("cannot ") + what + " " + Name(control) + ": it is hidden");
    // Walks up through the parents, since a control inside a disabled dialog takes no input even
    // when its own flag says enabled.
    for (HWND w = control; w; w = GetParent(w))
        if (!::IsWindowEnabled(w))
            throw UiError(std::string("cannot ") + what + " " + Name(control) + ": it is disabled");
}

// Returns false with a log line rather than throwing, because a focus handler of the program may
// rightly keep the focus elsewhere. Callers then drop their action. Such handlers can also destroy
// or change windows, so records fetched before this call should be fetched again.
bool UiDriver::MoveFocus(HWND control) {
    if (GetFocus() == control)
        return true;
    ::SetFocus(control);
    if (GetFocus() == control)
        return true;
    AddLog("dropped: the focus did not reach " + Name(control));
    return false;
}

// Plays a full mouse click: focus, then the button's automatic state change, then BN_CLICKED to
// the parent. A static ignores the click, and a list takes it as a click on its empty area. Other
// controls just get the focus.
void UiDriver::Click(HWND control) {
    CheckUsable(control, "click");
    KorvantWindow* w = WindowRecord(control);
    if (w->className == "STATIC")
        return;
    if (w->className == "SysListView32") {
        ClickRow(control, -1);
        return;
    }
    if (!MoveFocus(control))
        return;
    w = WindowRecord(control);
    if (!w)
        return;
    if (w->className == "BUTTON") {
        const DWORD type = w->style & BS_TYPEMASK;
        if (type == BS_GROUPBOX)
            return;
        // The state changes before the parent is notified, so a handler that reads the button sees
        // the new value. A three-state box goes 0, 1, 2 and back to 0. Check boxes without the
        // AUTO style are left to their handler.
        if (type == BS_AUTOCHECKBOX)
            w->checked = w->checked ? 0 : 1;
        else if (type == BS_AUTO3STATE)
            w->checked = (w->checked + 1) % 3;
        else if (type == BS_AUTORADIOBUTTON) {
            CWnd* parent = CWnd::FromHandle(w->parent);
            CWnd* self = CWnd::FromHandle(control);
            CWnd* item = self;
            // Walks the dialog group once round, starting and ending at the clicked button, and
            // clears its automatic radio buttons. The clicked one is cleared as well, so it is set
            // after the loop.
            do {
                KorvantWindow* r = WindowRecord(item->m_hWnd);
                if (r->className == "BUTTON" && (r->style & BS_TYPEMASK) == BS_AUTORADIOBUTTON)
                    r->checked = 0;
                item = parent->GetNextDlgGroupItem(item);
            } while (item && item != self);
            w->checked = 1;
        }
        NotifyParentCommand(control, BN_CLICKED);
    }
}

// Holds a button down until Release, for buttons that act while held. One button can be held at a
// time; a held one that has since been destroyed does not block the next.
void UiDriver::Press(HWND control) {
    CheckUsable(control, "press");
    const KorvantWindow* w = WindowRecord(control);
    if (w->className != "BUTTON" || (w->style & BS_TYPEMASK) == BS_GROUPBOX)
        throw UiError("cannot press " + Name(control) + ": it is no button");
    if (pressed_ && IsWindow(pressed_))
        throw UiError("cannot press " + Name(control) + ": " + Name(pressed_) + " is held");
    if (!MoveFocus(control))
        return;
    // Recorded before the message goes out, so code that runs inside the handler already finds the
    // button held.
    pressed_ = control;
    SendMessage(control, WM_LBUTTONDOWN, 0x0001 /* MK_LBUTTON */, 0);
}

void UiDriver::Release(HWND control) {
    if (!control || control != pressed_ || !IsWindow(control))
        throw UiError("cannot release a button that is not held");
    // Cleared before the message, so the hold is over even if the handler destroys the button or
    // presses another.
    pressed_ = nullptr;
    SendMessage(control, WM_LBUTTONUP, 0, 0);
    // The click follows only if the button survived its mouse-up handler, visible and enabled.
    // Click then does the state change and the BN_CLICKED.
    if (IsWindow(control) && ::IsWindowVisible(control) && ::IsWindowEnabled(control))
        Click(control);
}

// Replaces the whole text of an edit or combo box, as if the old content had been selected first,
// and sends one change notification rather than one for each character. A list takes the text as
// key presses instead.
void UiDriver::Type(HWND control, const std::string& text) {
    CheckUsable(control, "type into");
    KorvantWindow* w = WindowRecord(control);
    if (w->className == "SysListView32") {
        TypeKeys(control, text);
        return;
    }
    if (w->className != "EDIT" && w->className != "COMBOBOX")
        throw UiError("cannot type into " + Name(control) + ": it takes no text");
    if (w->style & ES_READONLY && w->className == "EDIT")
        throw UiError("cannot type into " + Name(control) + ": it is read-only");
    if (!MoveFocus(control))
        return;
    w = WindowRecord(control);
    std::string accepted;
    for (char c : text) {
        // Typing "12a3" into a numeric edit leaves "123" and logs one refusal; the other
        // characters still go in.
        if (w->className == "EDIT" && (w->style & ES_NUMBER) && (c < '0' || c > '9')) {
            AddLog("refused: " + Name(control) + " takes digits only");
            continue;
        }
        accepted += c;
    }
    // A limit of zero or less means none was set, and 30000 applies, the same figure Describe
    // reports. Longer text is cut off at the end, without a log line.
    const size_t limit = w->textLimit > 0 ? static_cast<size_t>(w->textLimit) : 30000u;
    if (accepted.size() > limit)
        accepted.resize(limit);
    w->text = accepted;
    NotifyParentCommand(control, w->className == "EDIT" ? EN_CHANGE : 5 /* CBN_EDITCHANGE */);
}

// Chooses an entry by its text or by zero-based index, so "#2" is the third entry. It serves combo
// boxes, list boxes and other windows that carry items, and each of these hears of the choice in
// its own way.
void UiDriver::Pick(HWND combo, const std::string& entry) {
    CheckUsable(combo, "pick from");
    KorvantWindow* w = WindowRecord(combo);
    const bool combo_box = w->className == "COMBOBOX";
    if (!combo_box && w->items.empty())
        throw UiError("cannot pick from " + Name(combo) + ": it offers no entries");
    int index = -1;
    if (entry.size() > 1 && entry[0] == '#')
        index = std::atoi(entry.c_str() + 1);
    else
        for (size_t i = 0; i < w->items.size(); ++i)
            if (w->items[i].first == entry) {
                index = static_cast<int>(i);
                break;
            }
    if (index < 0 || index >= static_cast<int>(w->items.size()))
        throw UiError("no entry \"" + entry + "\" in " + Name(combo));
    if (!MoveFocus(combo))
        return;
    w = WindowRecord(combo);
    w->curSel = index;
    if (w->className == "LISTBOX") {
        NotifyParentCommand(combo, LBN_SELCHANGE);
        return;
    }
    if (!combo_box) {
        // A window that is neither combo box nor list box is told the index itself, as no standard
        // notification fits it.
        SendMessage(combo, KORVANT_WM_PICKED, static_cast<WPARAM>(index), 0);
        return;
    }
    // The chosen text is copied into the combo box before CBN_SELCHANGE, so a handler that reads
    // the text finds the new entry.
    w->text = w->items[static_cast<size_t>(index)].first;
    NotifyParentCommand(combo, CBN_SELCHANGE);
}

void UiDriver::SwitchTab(HWND sheet, const std::string& page) {
    // The cast separates a property sheet, whose pages are switched through its object, from a
    // plain dialog, where the first visible tab control below it is used.
    auto* object = dynamic_cast<CPropertySheet*>(CWnd::FromHandlePermanent(sheet));
    if (!object) {
        // A dialog with a tab control of its own.
        std::vector<HWND> all;
        Descendants(sheet, all);
        for (HWND hwnd : all)
            if (WindowRecord(hwnd)->className == "SysTabControl32" && ::IsWindowVisible(hwnd)) {
                SwitchTabControl(hwnd, page);
                return;
            }
        throw UiError("cannot switch tabs: " + Name(sheet) + " is no property sheet");
    }
    HWND tab = ::GetDlgItem(sheet, AFX_IDC_TAB_CONTROL);
    CheckUsable(tab, "switch tabs of");
    int index = -1;
    if (page.size() > 1 && page[0] == '#')
        index = std::atoi(page.c_str() + 1);
    else
        for (int i = 0; i < object->GetPageCount(); ++i)
            if (WithoutAmpersand(object->GetPage(i)->m_strCaption.GetString()) ==
                WithoutAmpersand(page))
                index = i;
    if (index < 0 || index >= object->GetPageCount())
        throw UiError("no page \"" + page + "\"");
    // Pages are made from the templates of the library that made the sheet.
    AFX_MANAGE_STATE(WindowRecord(sheet)->moduleState);
    object->SetActivePage(index);
}

// Switches a tab control as a mouse click would: the parent may refuse on TCN_SELCHANGING, then
// the selection moves, then TCN_SELCHANGE reports it.
void UiDriver::SwitchTabControl(HWND tab, const std::string& item) {
    CheckUsable(tab, "switch tabs of");
    KorvantWindow* w = WindowRecord(tab);
    int index = -1;
    if (item.size() > 1 && item[0] == '#')
        index = std::atoi(item.c_str() + 1);
    else
        for (size_t i = 0; i < w->items.size(); ++i)
            if (WithoutAmpersand(w->items[i].first) == WithoutAmpersand(item))
                index = static_cast<int>(i);
    if (index < 0 || index >= static_cast<int>(w->items.size()))
        throw UiError("no tab \"" + item + "\" in " + Name(tab));
    if (!MoveFocus(tab))
        return;
    NMHDR changing{};
    changing.code = TCN_SELCHANGING;
    // A nonzero reply is the parent's veto. The selection stays where it was and the refusal goes
    // to the log, since this is the program's decision and no script error.
    if (NotifyParent(tab, &changing) != 0) {
        AddLog("refused: the tab change of " + Name(tab) + " to " + item);
        return;
    }
    // The handler just called may have destroyed the tab control, so its record is looked up
    // again.
    w = WindowRecord(tab);
    if (!w)
        return;
    w->curSel = index;
    NMHDR changed{};
    changed.code = TCN_SELCHANGE;
    NotifyParent(tab, &changed);
}

void UiDriver::DragThumb(HWND trackbar, int position) {
    CheckUsable(trackbar, "drag the thumb of");
    if (!MoveFocus(trackbar))
        return;
    KorvantWindow* w = WindowRecord(trackbar);
    if (!w)
        return;
    // The thumb passes the positions between, as a hand would drag it.
    const int from = w->position;
    // Positions outside the range stop at its end, as a real thumb does.
    const int to = std::clamp(position, w->rangeMin, w->rangeMax);
    const int step = to >= from ? 1 : -1;
    // Going from 3 to 6 sends TB_THUMBTRACK for 4, 5 and 6, then TB_THUMBPOSITION and TB_ENDTRACK
    // with 6. With target and start equal the loop sends nothing, and the two closing codes still
    // follow. The window is tested each time because a handler may close it.
    for (int p = from + step; IsWindow(trackbar) && p != to + step; p += step)
        MoveTrackBar(trackbar, TB_THUMBTRACK, p);
    if (!IsWindow(trackbar))
        return;
    MoveTrackBar(trackbar, TB_THUMBPOSITION, to);
    MoveTrackBar(trackbar, TB_ENDTRACK, to);
}

void UiDriver::ClickChannel(HWND trackbar, bool down) {
    CheckUsable(trackbar, "click the channel of");
    if (!MoveFocus(trackbar))
        return;
    KorvantWindow* w = WindowRecord(trackbar);
    if (!w)
        return;
    // A page is a fifth of the range and at least 1: a range of 0 to 100 moves by 20, while 0 to 3
    // would give 0 and is raised to 1.
    const int page = std::max(1, (w->rangeMax - w->rangeMin) / 5);
    MoveTrackBar(trackbar, down ? TB_PAGEDOWN : TB_PAGEUP, w->position + (down ? page : -page));
    // The end-of-track message carries the position read back from the record, which a handler may
    // have changed meanwhile.
    if (IsWindow(trackbar))
        MoveTrackBar(trackbar, TB_ENDTRACK, WindowRecord(trackbar)->position);
}

void UiDriver::Activate(HWND window) {
    // Climbs to the top-level window, so a control or a page may be passed as well.
    while (GetParent(window))
        window = GetParent(window);
    if (!IsWindow(window) || !::IsWindowVisible(window))
        throw UiError("cannot activate " + Name(window) + ": it is not shown");
    ::SetForegroundWindow(window);
}

void UiDriver::Notify(HWND list, UINT code, int row, int column) {
    NMITEMACTIVATE note{};
    note.hdr.code = code;
    note.iItem = row;
    note.iSubItem = column;
    NotifyParent(list, &note.hdr);
}

// Selects a single row and reports NM_CLICK. A negative row stands for the empty area: it clears
// the selection, leaves the selection mark alone and sends the row number on as it is.
void UiDriver::ClickRow(HWND list, int row) {
    CheckUsable(list, "click");
    KorvantWindow* w = WindowRecord(list);
    if (w->className != "SysListView32")
        throw UiError("cannot click a row of " + Name(list) + ": it is no list");
    if (row >= static_cast<int>(w->rows.size()))
        throw UiError("no row " + std::to_string(row) + " in " + Name(list));
    if (!MoveFocus(list))
        return;
    w = WindowRecord(list);
    // The states are set before the notification, so the handler finds the new selection.
    for (KorvantListRow& r : w->rows)
        r.state &= ~(LVIS_SELECTED | LVIS_FOCUSED);
    if (row >= 0) {
        w->rows[static_cast<size_t>(row)].state |= LVIS_SELECTED | LVIS_FOCUSED;
        w->selectionMark = row;
    }
    Notify(list, NM_CLICK, row, 0);
}

// The single click comes first, as with a real mouse, so the parent gets NM_CLICK and then
// NM_DBLCLK. The first handler may close or hide the list, hence the test before the second.
void UiDriver::DoubleClickRow(HWND list, int row) {
    ClickRow(list, row);
    if (IsWindow(list) && ::IsWindowVisible(list))
        Notify(list, NM_DBLCLK, row, 0);
}

void UiDriver::RightClickRow(HWND list, int row) {
    ClickRow(list, row);
    if (IsWindow(list) && ::IsWindowVisible(list))
        Notify(list, NM_RCLICK, row, 0);
}

// Reports a header click to the parent, which does the sorting if there is any. The focus does not
// move, and the item is -1 because no row is involved.
void UiDriver::ClickHeader(HWND list, int column) {
    CheckUsable(list, "click the header of");
    KorvantWindow* w = WindowRecord(list);
    if (w->className != "SysListView32" || column < 0 ||
        column >= static_cast<int>(w->columns.size()))
        throw UiError("no column " + std::to_string(column) + " in " + Name(list));
    NMLISTVIEW note{};
    note.hdr.code = LVN_COLUMNCLICK;
    note.iItem = -1;
    note.iSubItem = column;
    NotifyParent(list, &note.hdr);
}

// Sends one key the way a message loop would: the dialogs around the control may consume it first,
// then the top window, and what is left gets the control's default behaviour. After each step that
// runs program code the control may be gone, so it is tested again.
void UiDriver::PressKey(HWND control, int virtualKey, bool shift) {
    CheckUsable(control, "press a key in");
    if (!MoveFocus(control))
        return;
    if (shift) {
        // The key state is set first, then Shift itself is played as a key press of its own, as on
        // a keyboard. The inner call passes false, so the recursion ends there.
        SetKeyDown(VK_SHIFT, true);
        PressKey(control, VK_SHIFT, false);
    }
    // Lets go of Shift on each way out below, including early returns and a UiError. Otherwise
    // later keys would be seen as shifted.
    struct Release {
        bool shift;
        ~Release() {
            if (shift)
                SetKeyDown(VK_SHIFT, false);
        }
    } release{shift};
    HWND top = control;
    while (GetParent(top))
        top = GetParent(top);
    // Enter and Escape go to the outermost dialog around the control (a
    // panel docked in a frame, a sheet around its page), else to the top.
    HWND dialog = top;
    for (HWND up = control; up; up = GetParent(up))
        if (WindowRecord(up) && WindowRecord(up)->className == "#32770")
            dialog = up;
    MSG msg{control, WM_KEYDOWN, static_cast<WPARAM>(virtualKey), 0};
    // The message loop lets the dialogs around the control translate the key
    // first (a panel docked in a frame), then the top window.
    for (HWND up = GetParent(control); up && up != top; up = GetParent(up)) {
        KorvantWindow* r = WindowRecord(up);
        CWnd* window = CWnd::FromHandlePermanent(up);
        if (!r || r->className != "#32770" || !window)
            continue;
        // The dialog may belong to another library, so its module state must be current while its
        // code runs.
        AFX_MANAGE_STATE(r->moduleState);
        if (window->PreTranslateMessage(&msg))
            return;
        if (!IsWindow(control))
            return;
    }
    if (CWnd* window = CWnd::FromHandlePermanent(top)) {
        AFX_MANAGE_STATE(WindowRecord(top)->moduleState);
        if (window->PreTranslateMessage(&msg))
            return;
    }
    if (!IsWindow(control))
        return;
    KorvantWindow* w = WindowRecord(control);
    if (virtualKey == VK_RETURN || virtualKey == VK_ESCAPE) {
        int id = virtualKey == VK_RETURN ? IDOK : IDCANCEL;
        // Enter clicks the dialog's default button (IDOK when it has none
        // set); an id that names no control clicks nothing there.
        if (const LRESULT def = SendMessage(dialog, DM_GETDEFID, 0, 0);
            virtualKey == VK_RETURN && HIWORD(def) == DC_HASDEFID)
            id = LOWORD(def);
        HWND button = ::GetDlgItem(dialog, id);
        // A disabled button swallows the key, as in a real dialog. A missing one does not: the
        // command is still sent with a null handle, so Escape reaches a dialog that has no Cancel
        // button.
        if (button && !::IsWindowEnabled(button))
            return;
        SendMessage(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                    reinterpret_cast<LPARAM>(button));
        return;
    }
    if (w->className == "EDIT" && (virtualKey == VK_UP || virtualKey == VK_DOWN)) {
        // The arrow keys reach the edit itself (a numeric edit spins with them).
        SendMessage(control, WM_KEYDOWN, static_cast<WPARAM>(virtualKey), 0);
        return;
    }
    // Right and Down move one step up the range, Left and Up one step back; other keys do nothing
    // here.
    if (w->className == TRACKBAR_CLASS) {
        const int line = virtualKey == VK_RIGHT || virtualKey == VK_DOWN ? 1
                         : virtualKey == VK_LEFT || virtualKey == VK_UP  ? -1
                                                                         : 0;
        if (line == 0)
            return;
        MoveTrackBar(control, line > 0 ? TB_LINEDOWN : TB_LINEUP, w->position + line);
        if (IsWindow(control))
            MoveTrackBar(control, TB_ENDTRACK, WindowRecord(control)->position);
        return;
    }
    if (w->className == "BUTTON" && virtualKey == VK_SPACE) {
        Click(control);
        return;
    }
    if (w->className == "SysListView32") {
        NMLVKEYDOWN note{};
        note.hdr.code = LVN_KEYDOWN;
        note.wVKey = static_cast<WORD>(virtualKey);
        // The parent hears of the key before the selection moves, so its handler still sees the
        // old row. It may also empty or destroy the list, which is why the record is fetched
        // again.
        NotifyParent(control, &note.hdr);
        w = WindowRecord(control);
        if (!w || w->rows.empty())
            return;
        int row = w->selectionMark;
        const int last = static_cast<int>(w->rows.size()) - 1;
        if (virtualKey == VK_HOME)
            row = 0;
        else if (virtualKey == VK_END)
            row = last;
        else if (virtualKey == VK_DOWN)
            row = std::min(last, row + 1);
        else if (virtualKey == VK_UP)
            row = std::max(0, row - 1);
        else
            return;
        for (KorvantListRow& r : w->rows)
            r.state &= ~(LVIS_SELECTED | LVIS_FOCUSED);
        w->rows[static_cast<size_t>(row)].state |= LVIS_SELECTED | LVIS_FOCUSED;
        w->selectionMark = row;
    }
}

// Plays the text as separate key presses. Upper and lower case give the same key without Shift.
// PressKey checks the control anew for each character, so if one key closes the window, the next
// throws UiError.
void UiDriver::TypeKeys(HWND control, const std::string& keys) {
    for (char c : keys) {
        int vk = 0;
        bool shift = false;
        if (c >= 'a' && c <= 'z')
            vk = c - 'a' + 'A';
        else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
            vk = c;
        else if (c == ' ')
            vk = VK_SPACE;
        else if (c == ',' || c == ';')
            vk = VK_OEM_COMMA, shift = c == ';';
        else if (c == '-' || c == '_')
            vk = VK_OEM_MINUS, shift = c == '_';
        else if (c == '.' || c == ':')
            vk = VK_OEM_PERIOD, shift = c == ':';
        else
            throw UiError(std::string("no key for \"") + c + "\"");
        PressKey(control, vk, shift);
    }
}

// Goes through the system command rather than destroying the window, so the program's own close
// handling runs and can refuse.
void UiDriver::Close(HWND window) {
    if (!IsWindow(window) || !::IsWindowVisible(window))
        throw UiError("cannot close " + Name(window) + ": it is not open");
    SendMessage(window, WM_SYSCOMMAND, 0xF060 /* SC_CLOSE */, 0);
}

void UiDriver::Help(HWND window) {
    CheckUsable(window, "ask for help in");
    HWND target = GetFocus();
    bool inside = false;
    // Help is asked for the focused control if it lies in the window or is the window itself, as
    // F1 would do. With the focus elsewhere or nowhere, the window is the target.
    for (HWND w = target; w; w = GetParent(w))
        inside = inside || w == window;
    if (!inside)
        target = window;
    HELPINFO info{};
    info.cbSize = sizeof info;
    info.iCtrlId = GetDlgCtrlID(target);
    info.hItemHandle = target;
    SendMessage(target, WM_HELP, 0, reinterpret_cast<LPARAM>(&info));
}

void UiDriver::Resize(HWND window, int width, int height) {
    if (!IsWindow(window) || !::IsWindowVisible(window))
        throw UiError("cannot resize " + Name(window) + ": it is not open");
    // Only a window with a sizing border can be dragged to a new size, so others are an error. The
    // top left corner stays in place.
    if (!(DescribeWindow(window).style & WS_THICKFRAME))
        throw UiError("cannot resize " + Name(window) + ": it has a fixed size");
    CWnd* object = CWnd::FromHandle(window);
    RECT r;
    object->GetWindowRect(&r);
    object->MoveWindow(r.left, r.top, width, height);
}

void UiDriver::ChooseSystemMenu(HWND window, UINT command) {
    CheckUsable(window, "use the system menu of");
    KorvantWindow* w = WindowRecord(window);
    // Without a menu of its own recorded, the window counts as having the standard one and each
    // command is let through. With one, the command must be among its entries, separators aside,
    // so a removed entry cannot be chosen.
    bool offered = !w->systemMenu;
    if (w->systemMenu && w->systemMenu->m_hMenu)
        for (const KorvantMenu::Item& item : w->systemMenu->m_hMenu->items)
            offered = offered || (!(item.flags & MF_SEPARATOR) && item.id == command);
    if (!offered)
        throw UiError("the system menu of " + Name(window) + " has no command " +
                      std::to_string(command));
    SendMessage(window, WM_SYSCOMMAND, command, 0);
}

// Runs the actions in order. The first UiError ends the script, and the remaining actions are not
// played.
void UiDriver::Play(const std::vector<UiAction>& script, HWND window) {
    for (const UiAction& action : script)
        Play(action, window);
}

void UiDriver::Play(const UiAction& action, HWND window) {
    const std::vector<std::string>& a = action.args;
    auto need = [&](size_t n) {
        if (a.size() < n)
            throw UiError("\"" + action.verb + "\" needs " + std::to_string(n) + " argument(s)");
    };
    // The whole argument must be a decimal number: "12" passes, while "12x" and an empty argument
    // throw.
    auto number = [&](size_t i) {
        need(i + 1);
        char* end = nullptr;
        long value = std::strtol(a[i].c_str(), &end, 10);
        if (end == a[i].c_str() || *end)
            throw UiError("\"" + action.verb + "\": \"" + a[i] + "\" is no number");
        return static_cast<int>(value);
    };
    // Checked for each action, because an earlier one may have closed the window. The rest of the
    // script then goes on in the window that is active now.
    if (!window || !IsWindow(window))
        window = ActiveWindow();
    const std::string& v = action.verb;
    if (v == "click") {
        need(1);
        Click(Find(a[0], window));
    } else if (v == "press") {
        need(1);
        Press(Find(a[0], window));
    } else if (v == "release") {
        need(1);
        Release(Find(a[0], window));
    } else if (v == "type") {
        need(2);
        Type(Find(a[0], window), a[1]);
    } else if (v == "keys") {
        need(2);
        TypeKeys(Find(a[0], window), a[1]);
    } else if (v == "key") {
        need(2);
        PressKey(Find(a[0], window), number(1), a.size() > 2 && a[2] == "shift");
    } else if (v == "pick") {
        need(2);
        Pick(Find(a[0], window), a[1]);
    } else if (v == "tab") {
        need(1);
        SwitchTab(window, a[0]);
    } else if (v == "row") {
        ClickRow(Find(a.at(0), window), number(1));
    } else if (v == "dblrow") {
        DoubleClickRow(Find(a.at(0), window), number(1));
    } else if (v == "rclickrow") {
        RightClickRow(Find(a.at(0), window), number(1));
    } else if (v == "empty") {
        need(1);
        ClickRow(Find(a[0], window), -1);
    } else if (v == "header") {
        ClickHeader(Find(a.at(0), window), number(1));
    } else if (v == "drag") {
        DragThumb(Find(a.at(0), window), number(1));
    } else if (v == "channel") {
        need(2);
        ClickChannel(Find(a[0], window), a[1] == "down");
    } else if (v == "activate") {
        Activate(window);
    } else if (v == "close") {
        Close(window);
    } else if (v == "help") {
        Help(window);
    } else if (v == "resize") {
        Resize(window, number(0), number(1));
    } else if (v == "sysmenu") {
        ChooseSystemMenu(window, static_cast<UINT>(number(0)));
    } else if (v == "file") {
        need(1);
        QueueFileAnswer(a[0]);
    } else if (v == "filecancel") {
        QueueFileCancel();
    } else if (v == "minimize") {
        ChooseSystemMenu(window, SC_MINIMIZE);
    } else if (v == "record") {
        // Notes a control's (or the window's) state in the log, for scripts
        // that run inside a modal dialog.
        HWND target = a.empty() ? window : Find(a[0], window);
        std::string state = Describe(target);
        // Line breaks become semicolons so that the state takes up a single log entry.
        for (char& c : state)
            if (c == '\n')
                c = ';';
        AddLog("state " + (a.empty() ? std::string("window") : a[0]) + ": " + state);
    } else if (v == "answer") {
        QueueBoxAnswer(number(0));
    } else if (v == "clock") {
        AdvanceClock(static_cast<ULONGLONG>(number(0)));
    } else {
        throw UiError("unknown action \"" + v + "\"");
    }
}

// Queues a script for a modal dialog still to come; RunModal takes one per dialog. It must be
// queued before the action that opens the dialog, since that action does not return until the
// dialog is done.
void UiDriver::QueueModal(ModalScript script) {
    modal_.push_back(std::move(script));
}

void UiDriver::QueueModal(std::vector<UiAction> script) {
    // The actions are moved into the closure, so the caller's list need not live on. The dialog's
    // handle arrives when it opens and becomes the window the actions refer to.
    modal_.push_back([this, script = std::move(script)](HWND dialog) { Play(script, dialog); });
}

void UiDriver::QueueBoxAnswer(int answer) {
    answers_.push_back(answer);
}

void UiDriver::QueueFileAnswer(const std::string& path) {
    files_.push_back({true, path});
}

void UiDriver::QueueFileCancel() {
    files_.push_back({false, std::string()});
}

// Returns true for a chosen path. False means either a queued cancel, which also empties path, or
// an empty queue, which leaves path as it was.
bool UiDriver::TakeFileAnswer(std::string& path) {
    if (files_.empty())
        return false;
    auto answer = files_.front();
    files_.pop_front();
    path = answer.second;
    return answer.first;
}

void UiDriver::RunModal(HWND dialog, const std::string& caption) {
    AddLog("modal: " + caption);
    // With no script queued only the caption is logged.
    if (modal_.empty())
        return;
    ModalScript script = std::move(modal_.front());
    // Removed before it runs, so a dialog opened from within this script takes the next one in the
    // queue.
    modal_.pop_front();
    try {
        script(dialog);
    } catch (const UiError& e) {
        AddLog(std::string("script error: ") + e.what());
    }
}

// Logs the box, for instance "box: hand Setup: Disk full", and returns the next queued answer.
// With none queued the box's default button is the answer, as if Enter had been pressed.
int UiDriver::ShowBox(HWND, const std::string& text, const std::string& caption, UINT type) {
    AddLog(std::string("box: ") + IconName(type) + " " + caption + ": " + text);
    if (answers_.empty())
        return DefaultButton(type);
    const int answer = answers_.front();
    answers_.pop_front();
    return answer;
}

// The first call decides the start time; while a fake clock is in place, later calls change
// nothing. The real clock is kept for Uninstall to put back.
void UiDriver::UseFakeClock(ULONGLONG startMilliseconds) {
    if (!clock_) {
        clock_ = std::make_unique<FakeClock>(startMilliseconds);
        previousClock_ = SetClock(clock_.get());
    }
}

void UiDriver::AdvanceClock(ULONGLONG milliseconds) {
    // Makes sure there is a fake clock, so a script may use "clock" without preparation; time then
    // starts at 0.
    UseFakeClock(0);
    clock_->Advance(milliseconds);
}

// Writes the state as "key: value" lines for comparison or for the log. The common lines come
// first, then those that suit the class, and icons, system menu and styles for windows without a
// parent. A missing window gives just "exists: 0", so a script can also record that a dialog has
// closed.
std::string UiDriver::Describe(HWND control) const {
    KorvantWindow* w = WindowRecord(control);
    if (!w)
        return "exists: 0\n";
    std::string out = "exists: 1\nclass: " + w->className + "\nid: " + std::to_string(w->id) +
                      "\ntext: " + w->text +
                      "\nenabled: " + std::to_string(::IsWindowEnabled(control) ? 1 : 0) +
                      "\nvisible: " + std::to_string(::IsWindowVisible(control) ? 1 : 0) +
                      "\nfocus: " + std::to_string(GetFocus() == control ? 1 : 0) + "\n";
    if (w->className == "BUTTON")
        out += "checked: " + std::to_string(w->checked) + "\n";
    if (w->className == "EDIT")
        out += "readonly: " + std::to_string((w->style & ES_READONLY) ? 1 : 0) +
               "\nlimit: " + std::to_string(w->textLimit > 0 ? w->textLimit : 30000) + "\n";
    if (w->className == TRACKBAR_CLASS)
        out += "range: " + std::to_string(w->rangeMin) + " " + std::to_string(w->rangeMax) +
               "\nposition: " + std::to_string(w->position) + "\n";
    // Items are listed for the known classes even when there are none, so the selection line is
    // there too; other windows get this part once they hold an item.
    if (w->className == "COMBOBOX" || w->className == "SysTabControl32" ||
        w->className == "LISTBOX" || !w->items.empty()) {
        out += "selection: " + std::to_string(w->curSel) + "\n";
        for (auto& item : w->items)
            out += "item: " + item.first + "\n";
    }
    if (w->className == "SysListView32") {
        out += "mark: " + std::to_string(w->selectionMark) +
               "\ntop: " + std::to_string(w->topIndex) + "\n";
        for (auto& column : w->columns)
            out += "column: " + column.text + " " + std::to_string(column.width) + "\n";
        for (auto& row : w->rows) {
            // The asterisk marks a selected row, and each cell ends in a bar, so empty cells
            // remain visible.
            out += (row.state & LVIS_SELECTED) ? "row*:" : "row:";
            for (auto& text : row.texts)
                out += " " + text + " |";
            out += "\n";
        }
    }
    if (!w->parent) {
        out += "iconic: " + std::to_string(w->iconic ? 1 : 0) +
               "\nbig icon: " + std::to_string(IconId(static_cast<HICON>(w->bigIcon))) +
               "\nsmall icon: " + std::to_string(IconId(static_cast<HICON>(w->smallIcon))) +
               "\npainted icon: " + std::to_string(IconId(w->painted.icon)) + " at " +
               std::to_string(w->painted.at.x) + " " + std::to_string(w->painted.at.y) +
               "\ndrag icon: " + std::to_string(IconId(w->painted.dragIcon)) +
               "\nicon erases: " + std::to_string(w->painted.iconErases) + "\n";
        if (w->systemMenu && w->systemMenu->m_hMenu)
            for (const KorvantMenu::Item& item : w->systemMenu->m_hMenu->items)
                out += (item.flags & MF_SEPARATOR)
                           ? std::string("menu: -\n")
                           : "menu: " + std::to_string(item.id) + " " + item.text + "\n";
    }
    out += "rect: " + std::to_string(w->rect.left) + " " + std::to_string(w->rect.top) + " " +
           std::to_string(w->rect.right - w->rect.left) + " " +
           std::to_string(w->rect.bottom - w->rect.top) + "\n";
    if (!w->parent) {
        // The two lines need 38 characters and the closing zero, since each value is printed as
        // eight hex digits, so 64 bytes are enough.
        char styles[64];
        std::snprintf(styles, sizeof styles, "style: 0x%08X\nexstyle: 0x%08X\n",
                      static_cast<unsigned>(w->style), static_cast<unsigned>(w->exStyle));
        out += styles;
        out += "foreground: " + std::to_string(GetForegroundWindow() == control ? 1 : 0) + "\n";
    }
    return out;
}

} // namespace korvant
