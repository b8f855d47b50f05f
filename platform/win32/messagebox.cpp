/*
 * Message boxes and beeps pass to whichever sink is installed, and the sink's answer is returned
 * as the button pressed. Both character widths meet in one template that builds a UTF-8 request,
 * so a sink handles a single form. The sink pointer is shared by the whole process and swapped
 * atomically.
 */
#include "win32/messagebox.h"

#include "win32/textconv.h"

#include <atomic>
#include <cstdio>
#include <vector>

namespace {

// The order matters: DefaultButton indexes this list. Unknown types yield a lone OK, so the list
// is never empty and front() is valid.
std::vector<int> ButtonsOf(UINT type) {
    switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
        return {IDOK, IDCANCEL};
    case MB_ABORTRETRYIGNORE:
        return {IDABORT, IDRETRY, IDIGNORE};
    case MB_YESNOCANCEL:
        return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO:
        return {IDYES, IDNO};
    case MB_RETRYCANCEL:
        return {IDRETRY, IDCANCEL};
    case MB_CANCELTRYCONTINUE:
        return {IDCANCEL, IDTRYAGAIN, IDCONTINUE};
    default:
        return {IDOK};
    }
}

class StandardErrorSink : public korvant::MessageSink {
public:
    int ShowMessageBox(const korvant::MessageBoxRequest& request) override {
        const int answer = korvant::DefaultButton(request.type);
        std::fprintf(stderr, "[message box] %s: %s [answered %d]\n", request.caption.c_str(),
                     request.text.c_str(), answer);
        return answer;
    }
    void Beep(UINT type) override { std::fprintf(stderr, "[beep 0x%x]\n", type); }
};

StandardErrorSink standardErrorSink;
// Never null, since SetMessageSink replaces null with the default sink; callers use it unchecked.
std::atomic<korvant::MessageSink*> currentSink{&standardErrorSink};

template <typename C> int Show(HWND owner, const C* text, const C* caption, UINT type) {
    korvant::MessageBoxRequest request{
        owner, korvant::ToUtf8(korvant::TextOf(text)),
        caption ? korvant::ToUtf8(korvant::TextOf(caption)) : std::string("Error"), type};
    return currentSink.load()->ShowMessageBox(request);
}

} // namespace

namespace korvant {

MessageSink* SetMessageSink(MessageSink* sink) {
    return currentSink.exchange(sink ? sink : &standardErrorSink);
}

int DefaultButton(UINT type) {
    const std::vector<int> buttons = ButtonsOf(type);
    // MB_DEFBUTTON2 is 0x100, which shifts to index 1: IDNO for MB_YESNO. MB_DEFBUTTON4 gives 3,
    // past each list's end, so the first button answers.
    const size_t index = (type & MB_DEFMASK) >> 8;
    return index < buttons.size() ? buttons[index] : buttons.front();
}

} // namespace korvant

extern "C" {

int MessageBoxA(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType) {
    return Show(hWnd, lpText, lpCaption, uType);
}

int MessageBoxW(HWND hWnd, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType) {
    return Show(hWnd, lpText, lpCaption, uType);
}

BOOL MessageBeep(UINT uType) {
    currentSink.load()->Beep(uType);
    return TRUE;
}

} // extern "C"
