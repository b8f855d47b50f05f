/*
 * Records numbered errors, turns them into messages and writes them to a log and, on request, a
 * message box. The errors, the id counter and the log sit in one process-wide state behind a
 * mutex, shared by the module objects. After Create, TvSetError stores an entry and returns its
 * id; TvDisplayLastError looks that id up, builds the message, logs it and then decides about the
 * box. The texts come from a library that is looked up in the registry and loaded for each
 * message, so a changed registration takes effect at the next display.
 */
#include "Fablor.h"

#include "FablorTextTable.h"

#include "win32/messagebox.h"
#include "win32/modules.h"
#include "win32/registry.h"

#include <cstdlib>
#include <deque>
#include <fstream>
#include <mutex>

namespace korvant::fablor {
namespace {

constexpr const char* kFablorKey = "SOFTWARE\\Korvant\\Drayne\\Fablor\\";
// Errors are kept until this many newer ones were set; ids are reused after
// 0xFFFF errors, so only recent ids stay meaningful anyway.
constexpr std::size_t kKeptErrors = 1024;
// Past this count the oldest line is dropped from memory; the log file is not trimmed.
constexpr std::size_t kKeptLogEntries = 4096;

// One lock guards the three other fields. It is not recursive, so AppendLog and FindError, which
// take it themselves, must not be called while it is held.
struct ModuleState {
    std::mutex lock;
    std::deque<ErrorEntry> errors;
    UINT lastId = 0;
    std::deque<std::string> log;
};

ModuleState& State() {
    static ModuleState state;
    return state;
}

std::string Utf8(LPCTSTR text) {
    if (text == nullptr)
        return {};
    // The temporaries live until the end of the full expression, so the pointer from GetString
    // stays valid while std::string copies it.
    return std::string(CStringA(CString(text)).GetString());
}

void AppendLog(const std::string& line) {
    ModuleState& state = State();
    {
        std::lock_guard<std::mutex> guard(state.lock);
        state.log.push_back(line);
        if (state.log.size() > kKeptLogEntries)
            state.log.pop_front();
    }
    // Read on each call, outside the lock, so the variable can be set or cleared while the process
    // runs.
    const char* file = std::getenv("KORVANT_FABLOR_LOG");
    if (file == nullptr || *file == '\0')
        return;
    std::ofstream out(file, std::ios::app);
    out << line << '\n';
}

// "%1" and "%2" take the argument texts in one pass, so an argument that
// itself contains "%2" is shown as it is.
std::string Substitute(const std::string& text, const std::string& text1,
                       const std::string& text2) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A '%' at the end of the text or before another character is copied as it is. With "%1"
        // in the text and "%2 stays" as the first argument the result is "%2 stays", since only
        // text is scanned and not what was put into out.
        if (text[i] == '%' && i + 1 < text.size() && (text[i + 1] == '1' || text[i + 1] == '2')) {
            out += text[i + 1] == '1' ? text1 : text2;
            ++i;
            continue;
        }
        out += text[i];
    }
    return out;
}

const char* ClassWord(ZuERR_ClassEnum errorClass) {
    switch (errorClass) {
    case ZuERR_CLASS_INFORMATION:
        return "Information";
    case ZuERR_CLASS_WARNING:
        return "Warning";
    case ZuERR_CLASS_ERROR:
        return "Error";
    default:
        return "Message";
    }
}

UINT IconOf(ZuERR_ClassEnum errorClass) {
    switch (errorClass) {
    case ZuERR_CLASS_INFORMATION:
        return MB_ICONINFORMATION;
    case ZuERR_CLASS_WARNING:
        return MB_ICONWARNING;
    default:
        return MB_ICONERROR;
    }
}

// Gives the short form used in log lines, for example "Error 31.4 #354" for main module 31,
// sub-module 4 and number 354.
std::string Describe(const ErrorEntry& entry) {
    return std::string(ClassWord(entry.errorClass)) + " " + std::to_string(entry.mainModule) + "." +
           std::to_string(entry.subModule) + " #" + std::to_string(entry.number);
}

} // namespace

std::string TextLibraryValueName(int mainModule) {
    return "ErrStringDll" + std::to_string(mainModule);
}

// Writes to text only when the number is found; on failure the caller's string is left as it was.
bool LoadErrorText(int mainModule, UINT number, std::string& text, std::string* why) {
    std::string valueName = TextLibraryValueName(mainModule);
    std::string where = std::string("HKEY_LOCAL_MACHINE\\") + kFablorKey + valueName;
    auto fail = [&](const std::string& reason) {
        if (why)
            *why = reason;
        return false;
    };
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kFablorKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return fail("no error-text library is registered (" + where + " is missing)");
    char path[4096] = {};
    // One byte is held back so that the terminator written below always fits.
    DWORD size = sizeof path - 1;
    DWORD type = 0;
    LONG result = RegQueryValueExA(key, valueName.c_str(), nullptr, &type,
                                   reinterpret_cast<LPBYTE>(path), &size);
    RegCloseKey(key);
    // Tested before the general failure, which would otherwise report an overlong path as a
    // missing value.
    if (result == ERROR_MORE_DATA)
        return fail(where + " holds a path longer than " + std::to_string(sizeof path - 1) +
                    " bytes");
    if (result != ERROR_SUCCESS)
        return fail("no error-text library is registered (" + where + " is missing)");
    if (type != REG_SZ && type != REG_EXPAND_SZ)
        return fail(where + " is not a text value");
    // Registry text may be stored without a terminating zero, so one is set after the bytes read:
    // 10 bytes put it at path[10].
    path[std::min<DWORD>(size, sizeof path - 1)] = '\0';
    if (path[0] == '\0')
        return fail(where + " is empty");
    HMODULE library = LoadLibraryA(path);
    if (library == nullptr)
        return fail("the error-text library '" + std::string(path) + "' named by " + where +
                    " cannot be loaded");
    auto* table = reinterpret_cast<const KorvantStringTableEntry*>(
        GetProcAddress(library, KORVANT_STRING_TABLE_SYMBOL));
    bool found = false;
    // A missing symbol gives a null table and the loop does not run. Otherwise it ends at the
    // entry with the null text, and the first of several equal ids wins.
    for (const KorvantStringTableEntry* entry = table; entry && entry->text; ++entry) {
        if (entry->id != number)
            continue;
        // Copied into the string here because the characters belong to the library and may be gone
        // after FreeLibrary.
        text = entry->text;
        found = true;
        break;
    }
    FreeLibrary(library);
    // After the library is released the table pointer may only be compared with null, not read.
    if (table == nullptr)
        return fail("the error-text library '" + std::string(path) + "' has no text table");
    if (!found)
        return fail("the error-text library '" + std::string(path) + "' has no text " +
                    std::to_string(number));
    return true;
}

std::string FormatMessageOf(const ErrorEntry& entry) {
    std::string text;
    std::string why;
    if (LoadErrorText(entry.mainModule, entry.number, text, &why))
        return Substitute(text, entry.text1, entry.text2);
    // Without its text the user still learns which error it was and its
    // arguments, and why the text is missing.
    std::string message = ClassWord(entry.errorClass) + std::string(" ") +
                          std::to_string(entry.number) + " of module " +
                          std::to_string(entry.mainModule) + ": " + why + ".";
    // An empty argument is left out so that the message gets no blank line.
    if (!entry.text1.empty())
        message += "\n" + entry.text1;
    if (!entry.text2.empty())
        message += "\n" + entry.text2;
    return message;
}

// The id is masked, so the full value from TvSetError works too. At most 1024 entries are kept
// while ids repeat after 65535, so no two kept entries share an id. The entry is copied under the
// lock because a later TvSetError may drop the original.
bool FindError(UINT id, ErrorEntry& entry) {
    ModuleState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    for (auto it = state.errors.rbegin(); it != state.errors.rend(); ++it) {
        if (it->id != (id & 0xFFFFu))
            continue;
        entry = *it;
        return true;
    }
    return false;
}

std::vector<std::string> LogEntries() {
    ModuleState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    return {state.log.begin(), state.log.end()};
}

void ClearLog() {
    ModuleState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    state.log.clear();
}

} // namespace korvant::fablor

using korvant::fablor::ErrorEntry;

ZuCFablor::ZuCFablor() : m_nMainModule(0), m_lSubModule(0), m_bCreated(FALSE) {}

ZuCFablor::~ZuCFablor() {
    Destroy();
}

BOOL ZuCFablor::Create(ZuERR_MainModEnum eMainModule, long lSubModule, long /*lFlags*/,
                       IDispatch* /*pHost*/, LPCTSTR lpszName) {
    // The stand-in shows everything itself, so the host's interface is not
    // needed and no reference is taken on it.
    m_nMainModule = static_cast<int>(eMainModule);
    m_lSubModule = lSubModule;
    m_Name = korvant::fablor::Utf8(lpszName);
    m_bCreated = TRUE;
    return TRUE;
}

// Only the flag changes: errors already set stay in the shared state and can be shown again after
// another Create.
void ZuCFablor::Destroy() {
    m_bCreated = FALSE;
}

BOOL ZuCFablor::IsCreated() const {
    return m_bCreated;
}

// Does not ask for Create, unlike setting and displaying errors.
BOOL ZuCFablor::WriteLogEntry(LPCTSTR lpszText) {
    if (lpszText == nullptr)
        return FALSE;
    korvant::fablor::AppendLog(korvant::fablor::Utf8(lpszText));
    return TRUE;
}

ZuCTvFablor::ZuCTvFablor() = default;

ZuCTvFablor::~ZuCTvFablor() = default;

DWORD ZuCTvFablor::TvSetError(ZuERR_ClassEnum eClass, ZuERR_DialogEnum eDialog, UINT uFirst,
                              UINT uNumber, UINT uRelated, LPCTSTR lpszText1, LPCTSTR lpszText2) {
    if (!m_bCreated)
        return 0;
    ErrorEntry entry;
    entry.mainModule = m_nMainModule;
    entry.subModule = m_lSubModule;
    entry.errorClass = eClass;
    entry.dialog = eDialog;
    entry.first = uFirst;
    entry.number = uNumber;
    entry.related = uRelated & 0xFFFFu;
    entry.text1 = korvant::fablor::Utf8(lpszText1);
    entry.text2 = korvant::fablor::Utf8(lpszText2);
    auto& state = korvant::fablor::State();
    // Held over both the new id and the push, so entries lie in the order of their ids even when
    // several threads set errors.
    std::lock_guard<std::mutex> guard(state.lock);
    // 0 in the low 16 bits means "nothing to show", so ids skip it.
    state.lastId = state.lastId >= 0xFFFFu ? 1u : state.lastId + 1u;
    entry.id = state.lastId;
    state.errors.push_back(entry);
    if (state.errors.size() > korvant::fablor::kKeptErrors)
        state.errors.pop_front();
    // For main module 31 and id 5 this gives 0x001F0005.
    return (static_cast<DWORD>(m_nMainModule & 0xFFFF) << 16) | entry.id;
}

// Finds errors set through other module objects as well, as the state is shared; the caption still
// uses this object's name. A missing text is no failure, because the message then gives the
// reason.
BOOL ZuCTvFablor::TvDisplayLastError(UINT uId, int nShow) {
    if (!m_bCreated)
        return FALSE;
    ErrorEntry entry;
    if (!korvant::fablor::FindError(uId, entry))
        return FALSE;
    std::string message = korvant::fablor::FormatMessageOf(entry);
    std::string line = korvant::fablor::Describe(entry) + ": " + message;
    ErrorEntry related;
    // If the related error has already been dropped, the line simply goes without this addition.
    if (entry.related != 0 && korvant::fablor::FindError(entry.related, related))
        line += " (follows " + korvant::fablor::Describe(related) + ")";
    korvant::fablor::AppendLog(line);
    // Stands after AppendLog, so an error that gets no box is still logged.
    if (nShow == 0 || entry.dialog != ZuERR_DIALOG_MESSAGEBOX)
        return TRUE;
    std::string caption = m_Name.empty()
                              ? std::string(korvant::fablor::ClassWord(entry.errorClass))
                              : m_Name + " - " + korvant::fablor::ClassWord(entry.errorClass);
    MessageBoxA(nullptr, message.c_str(), caption.c_str(),
                MB_OK | korvant::fablor::IconOf(entry.errorClass));
    return TRUE;
}
