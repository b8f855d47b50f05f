// The three exports of the Netlex library.
#include "netlex.h"

#include <memory>
#include <mutex>
#include <new>
#include <string_view>

#include "dbcparser.h"
#include "dbcsource.h"
#include "win32/modules.h"

namespace {

std::mutex callbacks_lock;
DBCCallbackTable registered_callbacks{};

} // namespace

extern "C" {

NETLEX_EXPORT void
SetCallbacks(DBCCallback ErrorCallback, DBCCallback ProgressCallback, DBCCallback VersionCallback,
             DBCCallback NsCallback, DBCCallback BsCallback, DBCCallback BuCallback,
             DBCCallback BoCallback, DBCCallback SgCallback, DBCCallback EvCallback,
             DBCCallback EnvVarDataCallback, DBCCallback CmCallback, DBCCallback BaCallback,
             DBCCallback BaDefCallback, DBCCallback BaDefDefCallback, DBCCallback CatCallback,
             DBCCallback CatDefCallback, DBCCallback ValCallback, DBCCallback ValTableCallback,
             DBCCallback FilterCallback, DBCCallback SigValTypeCallback,
             DBCCallback SigGroupCallback) {
    std::lock_guard<std::mutex> guard(callbacks_lock);
    registered_callbacks = DBCCallbackTable{
        ErrorCallback,   ProgressCallback, VersionCallback,  NsCallback,       BsCallback,
        BuCallback,      BoCallback,       SgCallback,       EvCallback,       EnvVarDataCallback,
        CmCallback,      BaCallback,       BaDefCallback,    BaDefDefCallback, CatCallback,
        CatDefCallback,  ValCallback,      ValTableCallback, FilterCallback,   SigValTypeCallback,
        SigGroupCallback};
}

NETLEX_EXPORT int32_t DBCNumRows(const char* path) {
    netlex::FileSource file(path);
    if (!file.is_open())
        return -1;
    try {
        return netlex::CountRows(file);
    } catch (const std::bad_alloc&) {
        return -1;
    }
}

NETLEX_EXPORT int32_t Netlex(const char* path) {
    // A parse works on its own copy of the table: a callback that registers
    // new callbacks (or starts a parse of its own) cannot pull the table from
    // under the running parse.
    DBCCallbackTable callbacks;
    {
        std::lock_guard<std::mutex> guard(callbacks_lock);
        callbacks = registered_callbacks;
    }
    netlex::FileSource file(path);
    if (!file.is_open())
        return NetlexCannotOpen;
    netlex::ScannerOutput output;
    // A file that fits the scanner's window is read once: the line count the
    // progress percentages need comes from the same bytes the parse reads.
    std::int64_t size = file.Size();
    if (size >= 0 && static_cast<std::uint64_t>(size) < netlex::Scanner::kDefaultWindow) {
        // Room for one byte more than the size: a file that grew since its
        // size was taken fills it, and is read the long way.
        std::size_t room = static_cast<std::size_t>(size) + 1;
        std::unique_ptr<char[]> text(new (std::nothrow) char[room + 1]);
        if (text == nullptr) {
            // The scanner reads the file from this buffer.
            output.Diagnostic(1, netlex::kNoSpaceForScanner);
            return NetlexOutOfMemory;
        }
        std::size_t filled = 0;
        for (;;) {
            std::ptrdiff_t got = file.Read(text.get() + filled, room - filled);
            if (got < 0)
                return NetlexCannotOpen;
            if (got == 0)
                break;
            filled += static_cast<std::size_t>(got);
            if (filled == room)
                break;
        }
        if (filled < room) {
            text[filled] = '\0';
            std::int32_t rows = netlex::CountRows(std::string_view(text.get(), filled));
            return netlex::ParseDbcText(text.get(), filled, rows, callbacks, output);
        }
    }
    std::int32_t total_rows = DBCNumRows(path);
    netlex::FileSource reread(path);
    if (!reread.is_open())
        return NetlexCannotOpen;
    return netlex::ParseDbc(reread, total_rows, callbacks, output);
}

} // extern "C"

// Hosts that bind the library by ordinal (GetProcAddress with
// MAKEINTRESOURCE) find the exports under their original numbers.
KORVANT_ORDINAL_TABLE(KORVANT_ORDINAL(1, DBCNumRows), KORVANT_ORDINAL(2, Netlex),
                      KORVANT_ORDINAL(3, SetCallbacks));
