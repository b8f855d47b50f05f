// dbcsummary: parses a DBC file with Netlex and prints a short summary of
// its messages and signals, as a tool that loads the library would see them.
//
//   dbcsummary [--all] <file.dbc>
//
// Without --all only the first few messages are listed in full.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli.h"
#include "netlex.h"

namespace {

// Gathers what the parser reports through callbacks into one global summary, then prints it. main
// counts the lines first, which also shows whether the file can be read, then registers the
// handlers and runs the parse; the report is printed after the parse has returned. A signal is
// attached to the message added last, so the result depends on the order in which the parser
// reports statements.
struct Message {
    DBCBoRecord header{};
    std::string name;
    std::string transmitter;
    std::vector<std::string> signal_lines;
};

struct Summary {
    std::string version;
    std::vector<std::string> nodes;
    std::vector<Message> messages;
    long signals = 0;
    long orphan_signals = 0;
    long errors = 0;
    long warnings = 0;
    std::vector<std::string> diagnostics;
};

// The handlers get nothing but a record pointer, so they share their results through this object.
// Nothing resets it: it holds the outcome of one parse per process.
Summary summary;

const char* const kUsage =
    "usage: dbcsummary [--all] FILE.dbc\n"
    "  --all        lists every message in full (otherwise the first three)\n"
    "  -h, --help   this text\n"
    "Exits 1 when the file has errors, is no DBC file or cannot be read.\n";

const char* ResultText(int result) {
    switch (result) {
    case NetlexOk:
        return "parsed without errors or warnings";
    case NetlexErrors:
        return "errors were reported";
    case NetlexWarnings:
        return "only warnings were reported";
    case NetlexOutOfMemory:
        return "out of memory";
    case NetlexCannotOpen:
        return "the file could not be opened";
    case NetlexStopped:
        return "stopped by a callback";
    default:
        return "unknown result";
    }
}

char OnError(const void* record) {
    const auto* error = static_cast<const DBCErrorRecord*>(record);
    (error->type == DBCErrorSyntax ? summary.errors : summary.warnings)++;
    // The first five texts are kept while the counters go on, so the totals stay right however
    // many reports come.
    if (summary.diagnostics.size() < 5) {
        summary.diagnostics.push_back("line " + std::to_string(error->line) + ": " + error->text);
    }
    return 1;
}

char OnVersion(const void* record) {
    // A later version record replaces an earlier one, whereas node lists append.
    summary.version = static_cast<const DBCVersionRecord*>(record)->version;
    return 1;
}

char OnNodes(const void* record) {
    const auto* nodes = static_cast<const DBCBuRecord*>(record);
    for (int i = 0; i < nodes->count; ++i)
        summary.nodes.emplace_back(nodes->nodes[i]);
    return 1;
}

char OnMessage(const void* record) {
    Message message;
    message.header = *static_cast<const DBCBoRecord*>(record);
    // Name and transmitter get copies of their own; the printing in main uses these and takes only
    // id and length from the header.
    message.name = message.header.name;
    message.transmitter = message.header.transmitter;
    summary.messages.push_back(std::move(message));
    return 1;
}

char OnSignal(const void* record) {
    const auto* sg = static_cast<const DBCSgRecord*>(record);
    ++summary.signals;
    // A signal with no message before it counts in the total but gets no line, so the total can
    // exceed the sum over the messages.
    if (summary.messages.empty()) {
        ++summary.orphan_signals;
        return 1;
    }
    char line[512];
    std::string receivers;
    for (int i = 0; i < sg->receiver_count; ++i) {
        if (i > 0)
            receivers += ",";
        receivers += sg->receivers[i];
    }
    std::string mux;
    if (sg->mux_kind == DBCMuxSwitch)
        mux = " M";
    if (sg->mux_kind == DBCMuxMultiplexed)
        mux = " m" + std::to_string(sg->mux_value);
    // Builds, for example, Speed m3: 8|16@1+ (0.1,0) [0|100] "km/h" -> A,B for a signal
    // multiplexed by value 3 with two receivers. snprintf stays within the 512 bytes, so a long
    // receiver list is cut after 511 characters.
    std::snprintf(line, sizeof line, "%s%s: %d|%d@%d%c (%g,%g) [%g|%g] \"%s\" -> %s", sg->name,
                  mux.c_str(), sg->start_bit, sg->length, sg->byte_order, sg->sign < 0 ? '-' : '+',
                  sg->factor, sg->offset, sg->minimum, sg->maximum, sg->unit, receivers.c_str());
    summary.messages.back().signal_lines.emplace_back(line);
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    bool all = false;
    const char* path = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (korvant::cli::IsHelp(argv[i]))
            return korvant::cli::Help(kUsage);
        if (std::strcmp(argv[i], "--all") == 0)
            all = true;
        else if (korvant::cli::IsOption(argv[i]))
            return korvant::cli::UnknownOption("dbcsummary", argv[i], kUsage);
        else if (path != nullptr)
            return korvant::cli::UsageError("dbcsummary", "one file only", kUsage);
        else
            path = argv[i];
    }
    if (path == nullptr)
        return korvant::cli::UsageError("dbcsummary", "no file given", kUsage);
    // A negative count ends the program before any callback is set; a count of 0 is accepted.
    int rows = DBCNumRows(path);
    if (rows < 0) {
        std::fprintf(stderr, "dbcsummary: cannot open %s\n", path);
        return 1;
    }
    SetCallbacks(OnError, nullptr, OnVersion, nullptr, nullptr, OnNodes, OnMessage, OnSignal,
                 nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                 nullptr, nullptr, nullptr, nullptr);
    int result = Netlex(path);

    std::printf("file: %s (%d lines)\n", path, rows);
    std::printf("version: \"%s\"\n", summary.version.c_str());
    std::printf("nodes: %zu", summary.nodes.size());
    // Two nodes print as "nodes: 2 (A, B)"; of nine, eight names are listed and ", ...)" closes
    // the list; with none, only the count appears.
    for (std::size_t i = 0; i < summary.nodes.size() && i < 8; ++i)
        std::printf("%s%s", i ? ", " : " (", summary.nodes[i].c_str());
    std::printf("%s\n", summary.nodes.empty() ? "" : (summary.nodes.size() > 8 ? ", ...)" : ")"));
    const std::size_t shown =
        all ? summary.messages.size() : std::min<std::size_t>(summary.messages.size(), 3);
    for (std::size_t i = 0; i < shown; ++i) {
        const Message& m = summary.messages[i];
        // Bit 31 of the id marks an extended frame and is masked off for printing: 0x80000123
        // appears as 291 (0x123, extended).
        unsigned id = static_cast<unsigned>(m.header.id);
        std::printf("message %u (0x%X%s) %s: %d bytes from %s, %zu signals\n", id & 0x7FFFFFFFu,
                    id & 0x7FFFFFFFu, (id & 0x80000000u) ? ", extended" : "", m.name.c_str(),
                    m.header.length, m.transmitter.c_str(), m.signal_lines.size());
        for (const std::string& s : m.signal_lines)
            std::printf("  %s\n", s.c_str());
    }
    if (shown < summary.messages.size())
        std::printf("... %zu more messages\n", summary.messages.size() - shown);
    std::printf("messages: %zu, signals: %ld, errors: %ld, warnings: %ld\n",
                summary.messages.size(), summary.signals, summary.errors, summary.warnings);
    for (const std::string& d : summary.diagnostics)
        std::printf("  %s\n", d.c_str());
    std::printf("result: %d (%s)\n", result, ResultText(result));
    // Warnings on every line and not one statement known: not a DBC file.
    const bool recognised = !summary.version.empty() || !summary.nodes.empty() ||
                            !summary.messages.empty() || summary.signals > 0;
    // Warnings alone normally exit 0, so this case needs its own test. An empty version string
    // does not count as recognised, while a signal without a message does.
    if (result == NetlexWarnings && !recognised) {
        std::fprintf(stderr, "dbcsummary: %s: not a DBC file (no statement recognised)\n", path);
        return 1;
    }
    return result == NetlexOk || result == NetlexWarnings ? 0 : 1;
}
