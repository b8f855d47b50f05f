// korvant_hostdesk: runs one component inside the headless host desk.
//
//   korvant_hostdesk [--register LIBRARY]... --component PROGID
//                    [--experiment ROOT] [--experiment-name NAME] [--minimised] [--idle N]
//                    [--library DIR] [--temp DIR]
//                    [STEP]...
//
// Steps, in the order given, each followed by N idle turns (and N turns
// before the first):
//   --notify CODE[:VALUE1[:VALUE2]]  a notification with numbers
//   --load-configuration FILE        203 with the data-point settings file
//   --add-scene FILE                 215 with a file table of the scene
//   --replace-scene FILE             216 with a file table of the scene
//   --file-notification FILE         the experiment's file notification
//   --command ID                     a menu command of the component
//   --save-experiment                201
//   --rename-experiment NEW:OLD      206 with the two scene paths
//   --close-experiment               209
//   --size WxH                       sizes the scene's window
//   --key [ctrl+|shift+|alt+]KEY     a key in the active view (a letter, a
//                                    digit or "enter")
//   --click VIEW                     the left button in view 1 to 4
//   --drag VIEW:X0,Y0:X1,Y1:FRAMES   drags with the left button in a view
//                                    from X0,Y0 to X1,Y1 over FRAMES frames
//   --snapshot DIR                   renders and writes a PNG per shown view
//   --views                          prints the scene's views
//   --ui VERB[:ARG]...               what a user does in the active window
//                                    through the UI driver (click:OK,
//                                    type:6254:1.5, pick:6263:car, tab:Scale,
//                                    answer:6); modal:ACTION;ACTION... answers
//                                    the next modal dialog
//   --tree                           prints the navigator's tree: an entry
//                                    per line, indented by level, with its
//                                    image, overlay and selection
//   --menu PATH[:ENTRY]              right-clicks the navigator entry at
//                                    PATH (texts from the top separated by
//                                    "/", e.g. "Observers/Chase"; empty: the
//                                    space below the entries), prints the
//                                    context menu and chooses ENTRY (its
//                                    text, "&" not needed; "Popup/Entry"
//                                    inside a popup); without ENTRY the menu
//                                    is dismissed. A backslash takes the next
//                                    character as it stands ("a\/b", "x\:y")
//   --dblclick PATH                  double-clicks the navigator entry
//   --show-bars                      shows the control bars the component
//                                    made, as the user does from the menu
//   --open-menu NAME                 opens the menu-bar menu NAME ("&"
//                                    not needed) and prints its entries
//                                    with their state and text
//   --toolbars                       prints the toolbar buttons' state
//   --properties PROGID              opens the property pages of the object
//                                    (e.g. Orbane.Properties) as the desk's
//                                    property frame does; prints their captions
// The desk updates every toolbar button on every idle turn and opens every
// menu of the menu bar after every step, as a user's host does, so the
// component's update handlers run in every run.
// A navigator path or menu entry that is not there, or a disabled entry, is
// reported and makes the exit status 1.
// After adding, replacing and closing it prints the open documents; the
// layer's clock runs 250 ms (on a test clock) after every step, so that the
// scene window's timers fire.
//
// Registers the libraries (their DllRegisterServer), loads the component,
// runs the steps (printing the open documents with their bodies through the
// component's automation interface after scene steps), unloads the component and prints what
// it showed: lines of the output window, status-bar panes, notifications it
// sent (with the texts whose addresses they carry), files it added to the
// experiment, and the error log. --library and --temp set the component's
// main options "3DLibPath" and "TempPath".
#include "ComponentExperimentSupport.h"
#include "HostDesk.h"
#include "SceneWindowProbe.h"
#include "cli.h"
#include "com/bstr.h"
#include "dispatchtools.h"
#include "win32/registry.h"

#include "win32/messagebox.h"
#include "win32/modules.h"

#include "mfc/uidriver.h"
#include "mfc/viewkit.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Step {
    std::string kind; // "notify", "configuration", "add", "replace", "file", "command", ...
    std::vector<long> values;
    std::string text;
    std::string second;
};

struct Options {
    std::vector<std::string> libraries;
    std::string progId;
    std::string experiment;
    std::string experimentName;
    std::string library;
    std::string temp;
    bool useExperiment = false;
    bool minimised = false;
    int idle = 1;
    std::vector<Step> steps;
};

std::string Absolute(const std::string& path) {
    std::error_code ignored;
    return std::filesystem::absolute(path, ignored).string();
}

bool ParseNumber(const std::string& text, long& value) {
    if (text.empty())
        return false;
    char* end = nullptr;
    value = std::strtol(text.c_str(), &end, 10);
    return *end == '\0';
}

// "1:10,20:110,20:30": the view, both positions and the frames of a drag.
bool ParseDrag(const std::string& text, std::vector<long>& fields) {
    static const std::regex form(
        R"(^(\d{1,6}):(\d{1,6}),(\d{1,6}):(\d{1,6}),(\d{1,6}):(\d{1,6})$)");
    std::smatch m;
    if (!std::regex_match(text, m, form))
        return false;
    fields.clear();
    for (std::size_t i = 1; i < m.size(); ++i)
        fields.push_back(std::stol(m[i].str()));
    if (fields[0] < 1 || fields[0] > 4 || fields[5] < 1 || fields[5] > 100000)
        return false;
    for (int i = 1; i <= 4; ++i)
        if (fields[i] > 32767)
            return false;
    return true;
}

// "ctrl+4", "shift+f", "alt+enter", "W": the virtual key and the modifiers.
bool ParseKey(std::string text, long& key, long& modifiers) {
    modifiers = 0;
    for (;;) {
        const std::size_t plus = text.find('+');
        if (plus == std::string::npos || plus + 1 == text.size())
            break;
        std::string modifier = text.substr(0, plus);
        for (char& c : modifier)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (modifier == "ctrl")
            modifiers |= KORVANT_KEY_CTRL;
        else if (modifier == "shift")
            modifiers |= KORVANT_KEY_SHIFT;
        else if (modifier == "alt")
            modifiers |= KORVANT_KEY_ALT;
        else
            return false;
        text = text.substr(plus + 1);
    }
    if (text.size() == 1 && std::isalnum(static_cast<unsigned char>(text[0]))) {
        key = std::toupper(static_cast<unsigned char>(text[0]));
        return true;
    }
    if (text == "enter" || text == "Enter") {
        key = 0x0D;
        return true;
    }
    return false;
}

// A user step's action: "verb:arg:...".
korvant::UiAction UiActionOf(const std::string& text) {
    korvant::UiAction action;
    std::size_t start = 0;
    for (;;) {
        const std::size_t colon = text.find(':', start);
        const std::string part = text.substr(start, colon - start);
        if (action.verb.empty() && start == 0)
            action.verb = part;
        else
            action.args.push_back(part);
        if (colon == std::string::npos)
            return action;
        start = colon + 1;
    }
}

// One user step in the active window, or "modal:" and actions separated by
// ";" for the next modal dialog; 1 (and the reason) when the driver refused it.
int PlayUiStep(const std::string& text) {
    korvant::UiDriver& driver = korvant::UiDriver::Instance();
    try {
        if (text.rfind("modal:", 0) == 0) {
            std::vector<korvant::UiAction> script;
            std::size_t start = 6;
            for (;;) {
                const std::size_t semicolon = text.find(';', start);
                script.push_back(UiActionOf(text.substr(start, semicolon - start)));
                if (semicolon == std::string::npos)
                    break;
                start = semicolon + 1;
            }
            driver.QueueModal(std::move(script));
            return 0;
        }
        driver.Play(UiActionOf(text), nullptr);
        return 0;
    } catch (const korvant::UiError& e) {
        std::cerr << "korvant_hostdesk: --ui " << text << ": " << e.what() << "\n";
        return 1;
    }
}

// Shows every hidden control bar of the desk's windows (the component's
// player bars start hidden) and names it.
void ShowControlBars(SECMDIFrameWnd& frame) {
    std::vector<HWND> windows = korvant::TopLevelWindows();
    for (std::size_t i = 0; i < windows.size(); ++i) {
        for (HWND child : korvant::ChildWindows(windows[i]))
            windows.push_back(child);
        auto* bar = DYNAMIC_DOWNCAST(SECControlBar, CWnd::FromHandlePermanent(windows[i]));
        if (!bar || ::IsWindowVisible(bar->GetSafeHwnd()))
            continue;
        frame.ShowControlBar(bar, TRUE);
        CString caption;
        bar->GetWindowText(caption);
        std::cout << "control bar shown: " << CStringA(caption).GetString() << "\n";
    }
}

const char* const kUsage =
    "usage: korvant_hostdesk [--register LIBRARY]... --component PROGID\n"
    "                        [--experiment ROOT] [--experiment-name NAME] [--minimised]\n"
    "                        [--idle N] [--library DIR] [--temp DIR] [STEP]...\n"
    "Runs one component inside the headless host desk and prints what it showed.\n"
    "  --register LIBRARY     registers a library (its DllRegisterServer) first; the\n"
    "                         animation component needs libTrelmist.so, libKesrana.so and\n"
    "                         libOrbane.so from the build's lib/ folder\n"
    "  --component PROGID     the component to load, e.g. Orbane.Component (required)\n"
    "  --experiment ROOT      an experiment in folder ROOT (needed by the scene steps)\n"
    "  --experiment-name NAME the experiment's file name\n"
    "  --minimised            runs with the desk's window minimised\n"
    "  --idle N               idle turns after every step and before the first\n"
    "  --library DIR          the component's 3-D object library (\"Gostrel\"; scene steps)\n"
    "  --temp DIR             the component's temporary folder (scene steps)\n"
    "Steps, in the order given:\n"
    "  --notify CODE[:VALUE1[:VALUE2]]  a notification with numbers\n"
    "  --load-configuration FILE        203 with the data-point settings file\n"
    "  --add-scene FILE                 215 with a file table of the scene\n"
    "  --replace-scene FILE             216 with a file table of the scene\n"
    "  --file-notification FILE         the experiment's file notification\n"
    "  --command ID                     a menu command of the component\n"
    "  --save-experiment                201\n"
    "  --rename-experiment NEW:OLD      206 with the two scene paths\n"
    "  --close-experiment               209\n"
    "  --size WxH                       sizes the scene's window\n"
    "  --key [ctrl+|shift+|alt+]KEY     a key in the active view (a letter, a digit, enter)\n"
    "  --click VIEW                     the left button in view 1 to 4\n"
    "  --drag VIEW:X0,Y0:X1,Y1:FRAMES   drags with the left button in a view\n"
    "  --snapshot DIR                   renders and writes a PNG per shown view\n"
    "  --views                          prints the scene's views\n"
    "  --ui VERB[:ARG]...               what a user does in the active window (click:OK,\n"
    "                                   type:ID:TEXT, pick:ID:TEXT, tab:NAME, answer:N);\n"
    "                                   modal:ACTION;ACTION... answers the next modal dialog\n"
    "  --show-bars                      shows the component's hidden control bars\n"
    "  --tree                           prints the navigator's tree\n"
    "  --menu PATH[:ENTRY]              right-clicks the navigator entry at PATH\n"
    "                                   (\"Observers/Chase\") and chooses ENTRY\n"
    "  --dblclick PATH                  double-clicks the navigator entry\n"
    "  --open-menu NAME                 opens a menu of the menu bar (\"Scene\") and prints\n"
    "                                   its entries: enabled, checked, text\n"
    "  --toolbars                       prints the toolbar buttons' state\n"
    "  --properties PROGID              opens the object's property pages in the desk's\n"
    "                                   property frame and prints their captions\n"
    "  -h, --help                       this text\n";

bool ParseArguments(int argc, char** argv, Options& options, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto next = [&](std::string& value) {
            if (i + 1 >= argc) {
                error = arg + " needs a value";
                return false;
            }
            value = argv[++i];
            return true;
        };
        std::string value;
        if (arg == "--minimised") {
            options.minimised = true;
            continue;
        }
        if (arg == "--views") {
            options.steps.push_back(Step{"views", {}, "", ""});
            continue;
        }
        if (arg == "--show-bars") {
            options.steps.push_back(Step{"bars", {}, "", ""});
            continue;
        }
        if (arg == "--tree") {
            options.steps.push_back(Step{"tree", {}, "", ""});
            continue;
        }
        if (arg == "--toolbars") {
            options.steps.push_back(Step{"toolbars", {}, "", ""});
            continue;
        }
        if (arg == "--save-experiment" || arg == "--close-experiment") {
            options.steps.push_back(
                Step{arg == "--save-experiment" ? "save" : "close", {}, "", ""});
            continue;
        }
        // clang-format off
        static const std::string_view kValueOptions[] = {
            "--register", "--component", "--experiment", "--experiment-name", "--library",
            "--temp", "--load-configuration", "--size", "--key", "--click", "--drag",
            "--snapshot", "--add-scene", "--replace-scene", "--file-notification",
            "--rename-experiment", "--command", "--ui", "--menu", "--dblclick", "--idle",
            "--notify", "--open-menu", "--properties"};
        // clang-format on
        if (std::find(std::begin(kValueOptions), std::end(kValueOptions), arg) ==
            std::end(kValueOptions)) {
            error = "unknown option " + arg;
            return false;
        }
        if (!next(value))
            return false;
        if (arg == "--register") {
            options.libraries.push_back(value);
        } else if (arg == "--properties") {
            options.steps.push_back(Step{"properties", {}, value, ""});
        } else if (arg == "--open-menu") {
            options.steps.push_back(Step{"open-menu", {}, value, ""});
        } else if (arg == "--component") {
            options.progId = value;
        } else if (arg == "--experiment") {
            options.experiment = value;
            options.useExperiment = true;
        } else if (arg == "--experiment-name") {
            options.experimentName = value;
        } else if (arg == "--library") {
            options.library = Absolute(value);
        } else if (arg == "--temp") {
            options.temp = Absolute(value);
        } else if (arg == "--load-configuration") {
            options.steps.push_back(Step{"configuration", {}, Absolute(value), ""});
        } else if (arg == "--size") {
            const std::size_t x = value.find('x');
            long w = 0, h = 0;
            if (x == std::string::npos || !ParseNumber(value.substr(0, x), w) ||
                !ParseNumber(value.substr(x + 1), h) || w < 1 || h < 1 || w > 8192 || h > 8192) {
                error = "--size expects WIDTHxHEIGHT from 1x1 to 8192x8192, not \"" + value + "\"";
                return false;
            }
            options.steps.push_back(Step{"size", {w, h}, "", ""});
        } else if (arg == "--key") {
            long key = 0, modifiers = 0;
            if (!ParseKey(value, key, modifiers)) {
                error =
                    "--key expects [ctrl+|shift+|alt+]KEY with a letter, a digit or enter, not \"" +
                    value + "\"";
                return false;
            }
            options.steps.push_back(Step{"key", {key, modifiers}, value, ""});
        } else if (arg == "--click") {
            long view = 0;
            if (!ParseNumber(value, view) || view < 1 || view > 4) {
                error = "--click expects a view from 1 to 4, not \"" + value + "\"";
                return false;
            }
            options.steps.push_back(Step{"click", {view}, "", ""});
        } else if (arg == "--drag") {
            std::vector<long> fields;
            if (!ParseDrag(value, fields)) {
                error = "--drag expects VIEW:X0,Y0:X1,Y1:FRAMES with a view from 1 to 4, "
                        "positions from 0 to 32767 and 1 to 100000 frames, not \"" +
                        value + "\"";
                return false;
            }
            options.steps.push_back(Step{"drag", fields, value, ""});
        } else if (arg == "--snapshot") {
            options.steps.push_back(Step{"snapshot", {}, Absolute(value), ""});
        } else if (arg == "--add-scene") {
            options.steps.push_back(Step{"add", {}, Absolute(value), ""});
        } else if (arg == "--replace-scene") {
            options.steps.push_back(Step{"replace", {}, Absolute(value), ""});
        } else if (arg == "--file-notification") {
            options.steps.push_back(Step{"file", {}, Absolute(value), ""});
        } else if (arg == "--rename-experiment") {
            const std::size_t colon = value.find(':');
            if (colon == std::string::npos || colon == 0 || colon + 1 == value.size()) {
                error = "--rename-experiment expects NEW:OLD, not \"" + value + "\"";
                return false;
            }
            options.steps.push_back(Step{
                "rename", {}, Absolute(value.substr(0, colon)), Absolute(value.substr(colon + 1))});
        } else if (arg == "--command") {
            long id = 0;
            if (!ParseNumber(value, id) || id <= 0 || id > 65535) {
                error = "--command expects a command id from 1 to 65535, not \"" + value + "\"";
                return false;
            }
            options.steps.push_back(Step{"command", {id}, "", ""});
        } else if (arg == "--ui") {
            if (value.empty() || value == "modal:") {
                error =
                    "--ui expects VERB[:ARG]... or modal:ACTION[;ACTION]..., not \"" + value + "\"";
                return false;
            }
            options.steps.push_back(Step{"ui", {}, value, ""});
        } else if (arg == "--menu") {
            // The last ":" that no backslash takes separates the entry.
            std::size_t colon = std::string::npos;
            for (std::size_t c = 0; c < value.size(); ++c) {
                if (value[c] == '\\')
                    ++c;
                else if (value[c] == ':')
                    colon = c;
            }
            const bool choose = colon != std::string::npos;
            const std::string entry = choose ? value.substr(colon + 1) : std::string();
            if (choose && entry.empty()) {
                error = "--menu expects PATH[:ENTRY] with an entry after the \":\", not \"" +
                        value + "\"";
                return false;
            }
            options.steps.push_back(
                Step{"menu", {choose ? 1L : 0L}, value.substr(0, colon), entry});
        } else if (arg == "--dblclick") {
            if (value.empty()) {
                error = "--dblclick expects the path of a navigator entry";
                return false;
            }
            options.steps.push_back(Step{"dblclick", {}, value, ""});
        } else if (arg == "--idle") {
            long turns = 0;
            if (!ParseNumber(value, turns) || turns < 0 || turns > 1000000) {
                error = "--idle expects a whole number from 0 to 1000000, not \"" + value + "\"";
                return false;
            }
            options.idle = static_cast<int>(turns);
        } else if (arg == "--notify") {
            std::vector<long> fields;
            std::size_t start = 0;
            for (;;) {
                const std::size_t colon = value.find(':', start);
                long number = 0;
                if (!ParseNumber(value.substr(start, colon - start), number)) {
                    error = "--notify expects CODE[:VALUE1[:VALUE2]] in whole numbers, not \"" +
                            value + "\"";
                    return false;
                }
                fields.push_back(number);
                if (colon == std::string::npos)
                    break;
                start = colon + 1;
            }
            if (fields.size() > 3) {
                error = "--notify takes at most a code and two values: \"" + value + "\"";
                return false;
            }
            fields.resize(3, 0);
            options.steps.push_back(Step{"notify", fields, "", ""});
        } else {
            error = "unknown argument \"" + arg + "\"";
            return false;
        }
    }
    if (options.progId.empty()) {
        error = "--component PROGID is required";
        return false;
    }
    return true;
}

HRESULT Register(const std::string& library, std::string& error) {
    // A path given on the command line means that file, wherever the desk runs.
    std::error_code ignored;
    const std::string path = std::filesystem::absolute(library, ignored).string();
    HMODULE module = LoadLibraryA(path.c_str());
    if (module == nullptr) {
        error = "cannot load \"" + library + "\"";
        return E_FAIL;
    }
    auto reg = reinterpret_cast<HRESULT (*)()>(GetProcAddress(module, "DllRegisterServer"));
    const HRESULT hr = reg ? reg() : E_FAIL;
    FreeLibrary(module);
    if (reg == nullptr)
        error = "\"" + library + "\" has no DllRegisterServer";
    else if (FAILED(hr))
        error = "registering \"" + library + "\" failed";
    return hr;
}

void SetMainOption(const char* name, const std::string& value) {
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Korvant\\Vistrel\\Main Options\\", 0,
                        nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return;
    RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>(value.size() + 1));
    RegCloseKey(key);
}

// The component's automation interface (the "Orbane" interface of the
// animation component), asked for by its identifier.
const GUID kOrbaneInterface = {
    0xCC516471, 0x6A0C, 0x11D4, {0x87, 0x9E, 0x00, 0x90, 0x27, 0xA2, 0xF7, 0x88}};

VARIANT Property(IDispatch* target, const char* name, std::vector<VARIANT> args = {}) {
    VARIANT result;
    VariantInit(&result);
    if (target)
        korvant::hostdesk::CallByName(target, name, std::move(args), &result,
                                      DISPATCH_PROPERTYGET | DISPATCH_METHOD);
    return result;
}

// Collections take their index as a 32-bit number.
VARIANT Index(long i) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = i;
    return v;
}

long Count(IDispatch* collection) {
    VARIANT count = Property(collection, "Count");
    const long n = count.vt == VT_I4 ? count.lVal : 0;
    VariantClear(&count);
    return n;
}

std::string Names(IDispatch* collection) {
    std::string names;
    const long n = Count(collection);
    for (long i = 0; i < n; ++i) {
        VARIANT item = Property(collection, "Item", {Index(i)});
        if (item.vt == VT_DISPATCH && item.pdispVal) {
            VARIANT name = Property(item.pdispVal, "Name");
            if (name.vt == VT_BSTR)
                names += " " + korvant::Utf8FromBstr(name.bstrVal);
            VariantClear(&name);
        }
        VariantClear(&item);
    }
    return names.empty() ? " (none)" : names;
}

// The open documents and their bodies, as an automation client sees them.
void PrintDocuments(IDispatch* component) {
    VARIANT answer;
    VariantInit(&answer);
    korvant::hostdesk::CallByName(
        component, "GetComponentInterface",
        {korvant::hostdesk::LongArg(reinterpret_cast<LONG_PTR>(&kOrbaneInterface))}, &answer);
    if (answer.vt != VT_DISPATCH || answer.pdispVal == nullptr) {
        VariantClear(&answer);
        return;
    }
    VARIANT documents = Property(answer.pdispVal, "Documents");
    const long n = documents.vt == VT_DISPATCH ? Count(documents.pdispVal) : 0;
    std::cout << "documents " << n << "\n";
    for (long i = 0; i < n; ++i) {
        VARIANT doc = Property(documents.pdispVal, "Item", {Index(i)});
        if (doc.vt == VT_DISPATCH && doc.pdispVal) {
            VARIANT name = Property(doc.pdispVal, "Name");
            VARIANT movable = Property(doc.pdispVal, "MovableBodies");
            VARIANT statics = Property(doc.pdispVal, "StaticBodies");
            std::cout << "document "
                      << (name.vt == VT_BSTR ? korvant::Utf8FromBstr(name.bstrVal) : "")
                      << "\n  movable bodies:"
                      << (movable.vt == VT_DISPATCH ? Names(movable.pdispVal) : " (none)")
                      << "\n  static bodies:"
                      << (statics.vt == VT_DISPATCH ? Names(statics.pdispVal) : " (none)") << "\n";
            VariantClear(&name);
            VariantClear(&movable);
            VariantClear(&statics);
        }
        VariantClear(&doc);
    }
    VariantClear(&documents);
    VariantClear(&answer);
}

// The scene window of the first open document; null without one.
IKorvantSceneWindow* SceneWindow(IDispatch* component) {
    VARIANT answer;
    VariantInit(&answer);
    korvant::hostdesk::CallByName(
        component, "GetComponentInterface",
        {korvant::hostdesk::LongArg(reinterpret_cast<LONG_PTR>(&kOrbaneInterface))}, &answer);
    IKorvantSceneWindow* window = nullptr;
    if (answer.vt == VT_DISPATCH && answer.pdispVal) {
        VARIANT documents = Property(answer.pdispVal, "Documents");
        if (documents.vt == VT_DISPATCH && Count(documents.pdispVal) > 0) {
            VARIANT doc = Property(documents.pdispVal, "Item", {Index(0)});
            if (doc.vt == VT_DISPATCH && doc.pdispVal)
                doc.pdispVal->QueryInterface(IID_IKorvantSceneWindow,
                                             reinterpret_cast<void**>(&window));
            VariantClear(&doc);
        }
        VariantClear(&documents);
    }
    VariantClear(&answer);
    return window;
}

void PrintViews(IKorvantSceneWindow* window) {
    const LONG n = window->GetViewCount();
    std::cout << "views " << n << "\n";
    for (LONG pane = 1; pane <= 4; ++pane) {
        BSTR name = nullptr;
        LONG r[4] = {0, 0, 0, 0};
        LONG enabled = 0, active = 0;
        if (FAILED(window->GetView(pane, &name, r, &enabled, &active)))
            continue;
        std::cout << "view " << pane << " \"" << korvant::Utf8FromBstr(name) << "\" at " << r[0]
                  << "," << r[1] << " size " << (r[2] - r[0]) << "x" << (r[3] - r[1])
                  << (enabled ? " enabled" : " disabled") << (active ? " active" : "") << "\n";
        SysFreeString(name);
    }
}

// The pane of the active view (1 when none is active).
LONG ActivePane(IKorvantSceneWindow* window) {
    for (LONG pane = 1; pane <= 4; ++pane) {
        LONG active = 0;
        if (SUCCEEDED(window->GetView(pane, nullptr, nullptr, nullptr, &active)) && active)
            return pane;
    }
    return 1;
}

// The experiment's file notification (position 9 of the experiment support).
void FileNotification(IDispatch* component, const std::string& path) {
    ZuIComponentExperimentSupport* support = nullptr;
    if (FAILED(component->QueryInterface(IID_ZuIComponentExperimentSupport,
                                         reinterpret_cast<void**>(&support))))
        return;
    BSTR name = korvant::BstrFromUtf8(path);
    support->FileNotification(name);
    SysFreeString(name);
    support->Release();
}

// The navigator's tree; 1 when there is none.
int PrintTree(const korvant::hostdesk::HostDesk& desk) {
    if (!desk.NavigatorTree()) {
        std::cerr << "korvant_hostdesk: --tree: " << desk.NoTreeReason() << "\n";
        return 1;
    }
    const std::string tree = desk.DumpNavigatorTree();
    std::cout << "tree:\n";
    std::size_t start = 0;
    while (start < tree.size()) {
        const std::size_t end = tree.find('\n', start);
        std::cout << "tree: " << tree.substr(start, end - start) << "\n";
        start = end + 1;
    }
    return 0;
}

// A right click at the entry, the menu printed, the entry chosen.
int NavigatorMenu(korvant::hostdesk::HostDesk& desk, const Step& step) {
    std::string error;
    HTREEITEM item = desk.FindNavigatorEntry(step.text, error);
    if (!error.empty()) {
        std::cerr << "korvant_hostdesk: --menu " << step.text << ": " << error << "\n";
        return 1;
    }
    std::vector<korvant::hostdesk::MenuEntry> entries;
    const bool choose = step.values[0] != 0;
    const BOOL done = choose ? desk.ChooseNavigatorMenuEntry(item, step.second, entries, error)
                             : desk.RequestNavigatorMenu(item, entries, error);
    std::cout << "menu \"" << step.text << "\":\n"
              << korvant::hostdesk::HostDesk::DumpMenuEntries(entries);
    if (!done) {
        std::cerr << "korvant_hostdesk: --menu " << step.text
                  << (choose ? ":" + step.second : std::string()) << ": " << error << "\n";
        return 1;
    }
    if (choose)
        std::cout << "menu \"" << step.text << "\": chose \"" << step.second << "\"\n";
    return 0;
}

// The menu-bar menu opened: its entries as the component's updates left them.
int OpenMenu(korvant::hostdesk::HostDesk& desk, const std::string& name) {
    std::vector<korvant::hostdesk::MenuEntry> entries;
    std::string error;
    if (!desk.OpenMenu(name, entries, error)) {
        std::cerr << "korvant_hostdesk: --open-menu " << name << ": " << error << "\n";
        return 1;
    }
    std::cout << "menu bar \"" << name << "\":\n"
              << korvant::hostdesk::HostDesk::DumpMenuEntries(entries);
    return 0;
}

// The desk's property frame over the object: its pages' captions.
int OpenProperties(korvant::hostdesk::HostDesk& desk, const std::string& progId) {
    std::vector<std::string> titles;
    std::string error;
    const BOOL done = desk.OpenProperties(progId, titles, error);
    std::cout << "properties of " << progId << ":";
    for (const std::string& title : titles)
        std::cout << " page \"" << title << "\"";
    std::cout << "\n";
    if (!done) {
        std::cerr << "korvant_hostdesk: --properties " << progId << ": " << error << "\n";
        return 1;
    }
    return 0;
}

// Every toolbar button as the last idle update left it.
void PrintToolBars(const korvant::hostdesk::HostDesk& desk) {
    for (const auto& bar : desk.toolBars) {
        std::cout << "toolbar \"" << bar.name << "\":";
        for (std::size_t i = 0; i < bar.ids.size(); ++i) {
            if (bar.ids[i] == 0)
                continue;
            std::cout << " " << bar.ids[i];
            if (i < bar.enabled.size())
                std::cout << (bar.enabled[i] ? " enabled" : " disabled");
            if (i < bar.checked.size() && bar.checked[i])
                std::cout << " checked";
            std::cout << (i + 1 < bar.ids.size() ? "," : "");
        }
        std::cout << "\n";
    }
}

int DoubleClick(korvant::hostdesk::HostDesk& desk, const Step& step) {
    std::string error;
    HTREEITEM item = desk.FindNavigatorEntry(step.text, error);
    if (error.empty() && !desk.DoubleClickNavigatorEntry(item, error) && error.empty())
        error = "the entry cannot be double-clicked";
    if (!error.empty()) {
        std::cerr << "korvant_hostdesk: --dblclick " << step.text << ": " << error << "\n";
        return 1;
    }
    std::cout << "double-clicked \"" << step.text << "\"\n";
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    std::string error;
    for (int i = 1; i < argc; ++i) {
        if (korvant::cli::IsHelp(argv[i]))
            return korvant::cli::Help(kUsage);
    }
    if (!ParseArguments(argc, argv, options, error))
        return korvant::cli::UsageError("korvant_hostdesk", error, kUsage);
    for (const std::string& library : options.libraries)
        if (FAILED(Register(library, error))) {
            std::cerr << "korvant_hostdesk: " << error << "\n";
            return 1;
        }
    korvant::hostdesk::HostDesk desk;
    korvant::hostdesk::ExperimentState* experiment = nullptr;
    if (options.useExperiment) {
        experiment = &desk.EnableExperiment();
        experiment->rootDirectory = options.experiment;
        if (!experiment->rootDirectory.empty() && experiment->rootDirectory.back() != '/')
            experiment->rootDirectory += '/';
        if (!options.experimentName.empty())
            experiment->name = options.experimentName;
    }
    if (!options.library.empty())
        SetMainOption("3DLibPath", options.library);
    if (!options.temp.empty())
        SetMainOption("TempPath", options.temp);
    desk.Application().m_MainWnd.SetIconic(options.minimised);
    // The layer's timers run on a test clock the steps advance.
    korvant::UiDriver::Instance().UseFakeClock(1000);
    // With user steps the driver answers boxes and modal dialogs as scripted.
    bool driven = false;
    for (const Step& step : options.steps)
        driven = driven || step.kind == "ui";
    if (driven)
        korvant::UiDriver::Instance().Install();
    int status = 0;
    if (FAILED(desk.LoadComponent(options.progId))) {
        std::cerr << "korvant_hostdesk: " << desk.LastError() << "\n";
        status = 1;
    } else {
        std::cout << "loaded " << options.progId << "\n";
        int calls = desk.RunIdle(options.idle);
        // A user looks through the menus now and then: every update handler
        // runs in every run, and must change nothing.
        desk.OpenEveryMenu();
        for (const Step& step : options.steps) {
            // A file table the component may change: one scene entry.
            const char* table[] = {"ISAScene", step.text.c_str(), nullptr};
            const auto text = reinterpret_cast<LONG_PTR>(step.text.c_str());
            if (step.kind == "notify")
                desk.Notify(step.values[0], step.values[1], step.values[2]);
            else if (step.kind == "configuration")
                desk.Notify(203, text);
            else if (step.kind == "add" || step.kind == "replace")
                desk.Notify(step.kind == "add" ? 215 : 216, reinterpret_cast<LONG_PTR>(table));
            else if (step.kind == "file")
                FileNotification(desk.Component(), step.text);
            else if (step.kind == "command")
                korvant::hostdesk::CallByName(
                    desk.Component(), "OnCmdMsg",
                    {korvant::hostdesk::LongArg(step.values[0]), korvant::hostdesk::LongArg(0),
                     korvant::hostdesk::LongArg(0), korvant::hostdesk::LongArg(0)});
            else if (step.kind == "ui")
                status |= PlayUiStep(step.text);
            else if (step.kind == "bars")
                ShowControlBars(desk.Application().m_MainWnd);
            else if (step.kind == "tree")
                status |= PrintTree(desk);
            else if (step.kind == "open-menu")
                status |= OpenMenu(desk, step.text);
            else if (step.kind == "toolbars")
                PrintToolBars(desk);
            else if (step.kind == "properties")
                status |= OpenProperties(desk, step.text);
            else if (step.kind == "menu")
                status |= NavigatorMenu(desk, step);
            else if (step.kind == "dblclick")
                status |= DoubleClick(desk, step);
            else if (step.kind == "save")
                desk.Notify(201);
            else if (step.kind == "rename")
                desk.Notify(206, text, reinterpret_cast<LONG_PTR>(step.second.c_str()));
            else if (step.kind == "close")
                desk.Notify(209);
            else if (step.kind == "size" || step.kind == "key" || step.kind == "click" ||
                     step.kind == "drag" || step.kind == "snapshot" || step.kind == "views") {
                IKorvantSceneWindow* window = SceneWindow(desk.Component());
                if (!window) {
                    std::cout << step.kind << ": no scene window\n";
                    status = 1;
                } else {
                    if (step.kind == "size") {
                        window->Resize(step.values[0], step.values[1]);
                    } else if (step.kind == "key") {
                        const HRESULT hr =
                            window->Key(ActivePane(window), step.values[0], step.values[1]);
                        std::cout << "key " << step.text
                                  << (hr == S_OK ? " translated" : " not translated") << "\n";
                    } else if (step.kind == "click") {
                        window->Click(step.values[0]);
                    } else if (step.kind == "drag") {
                        const auto& v = step.values;
                        const HRESULT hr = window->Drag(v[0], v[1], v[2], v[3], v[4], v[5]);
                        std::cout << "drag " << step.text << (SUCCEEDED(hr) ? " done" : " refused")
                                  << "\n";
                    } else if (step.kind == "snapshot") {
                        std::error_code ignored;
                        std::filesystem::create_directories(step.text, ignored);
                        BSTR folder = korvant::BstrFromUtf8(step.text);
                        LONG written = 0;
                        window->Snapshot(folder, &written);
                        SysFreeString(folder);
                        std::cout << "snapshots " << written << "\n";
                    }
                    if (step.kind != "snapshot")
                        PrintViews(window);
                    window->Release();
                }
            }
            if (step.kind == "replace" && table[1] != step.text.c_str())
                std::cout << "file table now names " << table[1] << "\n";
            calls += desk.RunIdle(options.idle);
            desk.OpenEveryMenu();
            // The scene window's timers (the layout 200 ms after the views).
            korvant::UiDriver::Instance().AdvanceClock(250);
            korvant::PumpMessages();
            if (step.kind == "add" || step.kind == "replace" || step.kind == "close") {
                std::cout << "after " << step.kind << ": ";
                PrintDocuments(desk.Component());
            }
        }
        std::cout << "idle calls " << calls << "\n";
        desk.UnloadComponent();
        std::cout << "unloaded " << options.progId << "\n";
    }
    for (const auto& bar : desk.toolBars) {
        std::cout << "toolbar " << bar.name << ":";
        for (UINT id : bar.ids)
            std::cout << " " << id;
        std::cout << "\n";
    }
    for (const std::string& menu : desk.menus)
        std::cout << (menu.empty() ? "menu bar: removed\n" : "menu bar:\n" + menu);
    if (!desk.navigatorTab.empty())
        std::cout << "navigator tab: " << desk.navigatorTab << "\n";
    if (!desk.navigatorError.empty())
        std::cout << "navigator: " << desk.navigatorError << "\n";
    for (const std::string& line : desk.outputWindow)
        std::cout << "output: " << line << "\n";
    for (const auto& pane : desk.statusBar)
        std::cout << "status pane " << pane.id << ": " << pane.text << "\n";
    for (const auto& n : desk.received) {
        std::cout << "notification from " << n.sender << ": code " << n.code;
        if (n.code == 7)
            std::cout << " help file \"" << n.helpFile << "\" id " << n.value2 << "\n";
        else if (n.code == 204 || n.code == 205)
            std::cout << " text " << n.text << "\n";
        else
            std::cout << " values " << n.value1 << " " << n.value2 << "\n";
    }
    for (const std::string& request : desk.terminationRequests)
        std::cout << "termination requested by " << request << "\n";
    if (experiment)
        for (const auto& file : experiment->files)
            std::cout << "experiment file: " << file.path << " (" << file.progId << ")\n";
    for (const std::string& line : korvant::fablor::LogEntries())
        std::cout << "error log: " << line << "\n";
    if (driven)
        for (const std::string& line : korvant::UiDriver::Instance().Log())
            std::cout << "ui log: " << line << "\n";
    return status;
}
