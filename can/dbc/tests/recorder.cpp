/*
 * Turns each callback of a DBC parse into one line of text in a single process-wide recorder, and
 * runs parses that return everything observed as one value. MakeTable picks the callbacks by bit
 * mask, the parser calls them with a record, and they format it and hand it to Log, which stores
 * the line and decides whether the parse goes on. ParseText and ParseInPlace reset the recorder,
 * set the stopping call, count the rows, parse, and copy the outcome out. Register sends the same
 * table through the exported SetCallbacks instead, and there the caller has to reset the recorder.
 * TempDir supplies real files for tests that go through a path.
 */
#include "recorder.h"

#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "dbcparser.h"
#include "dbcsource.h"

namespace netlex_test {
namespace {

// Reads items[count] as well, so the array needs count + 1 entries and may not be null even when
// count is 0. Two names and a null give "[A,B]"; with something else in the last place the text
// becomes "[A,B!unterminated]" and the comparison in the test fails.
std::string List(const char* const* items, std::int32_t count) {
    std::string text = "[";
    for (std::int32_t i = 0; i < count; ++i) {
        if (i > 0)
            text += ",";
        text += items[i];
    }
    // The list must end with its terminator right after the counted items.
    if (items[count] != nullptr)
        text += "!unterminated";
    return text + "]";
}

// The closing entry here is 0. A 0 among the counted items is an ordinary value, because count and
// not the terminator ends the loop: 1, 0, 0 with count 2 gives "[1,0]".
std::string Numbers(const std::int32_t* items, std::int32_t count) {
    std::string text = "[";
    for (std::int32_t i = 0; i < count; ++i) {
        if (i > 0)
            text += ",";
        text += std::to_string(items[i]);
    }
    if (items[count] != 0)
        text += "!unterminated";
    return text + "]";
}

// Shortest text that reads back as the same double: two parses that report
// the same text reported the same number.
std::string Real(double value) {
    char text[64];
    auto result = std::to_chars(text, text + sizeof text, value);
    // to_chars writes no closing NUL, so the end has to come from result.ptr. The shortest form of
    // a double fits easily into 64 characters.
    return std::string(text, result.ptr);
}

// Answers 0 on exactly the call whose number equals stop_at_call, and 1 on the others. With
// stop_at_call 3, calls 1 and 2 get 1, call 3 gets 0, and a fourth would get 1 again, so a parser
// that carried on after the stop would show up as extra events. The event is stored before the
// answer is worked out, so the stopping call is recorded too.
char Log(std::string event) {
    Recorded& r = recorded();
    r.events.push_back(std::move(event));
    ++r.calls;
    return r.stop_at_call != 0 && r.calls == r.stop_at_call ? 0 : 1;
}

char OnError(const void* p) {
    auto* r = static_cast<const DBCErrorRecord*>(p);
    return Log("ERR " + std::to_string(r->type) + " " + std::to_string(r->line) + " " + r->text);
}
char OnProgress(const void* p) {
    auto* r = static_cast<const DBCProgressRecord*>(p);
    return Log("PROG " + std::to_string(r->percent) + " " + std::to_string(r->line));
}
char OnVersion(const void* p) {
    return Log(std::string("VERSION ") + static_cast<const DBCVersionRecord*>(p)->version);
}
char OnNs(const void* p) {
    return Log(std::string("NS ") + static_cast<const DBCNsRecord*>(p)->symbol);
}
char OnBs(const void* p) {
    return Log(std::string("BS ") + static_cast<const DBCBsRecord*>(p)->text);
}
char OnBu(const void* p) {
    auto* r = static_cast<const DBCBuRecord*>(p);
    return Log("BU " + List(r->nodes, r->count));
}
char OnBo(const void* p) {
    auto* r = static_cast<const DBCBoRecord*>(p);
    return Log("BO " + std::to_string(r->id) + " " + r->name + " " + std::to_string(r->length) +
               " " + r->transmitter);
}
char OnSg(const void* p) {
    auto* r = static_cast<const DBCSgRecord*>(p);
    // For a signal marked m7 the text starts "SG Speed mux 2 7 12|16@1 -1": mux kind, mux value,
    // start bit, length, byte order and then the sign as a number.
    return Log("SG " + std::string(r->name) + " mux " + std::to_string(r->mux_kind) + " " +
               std::to_string(r->mux_value) + " " + std::to_string(r->start_bit) + "|" +
               std::to_string(r->length) + "@" + std::to_string(r->byte_order) + " " +
               std::to_string(r->sign) + " (" + Real(r->factor) + "," + Real(r->offset) + ") [" +
               Real(r->minimum) + "|" + Real(r->maximum) + "] \"" + r->unit + "\" " +
               List(r->receivers, r->receiver_count));
}
char OnEv(const void* p) {
    auto* r = static_cast<const DBCEvRecord*>(p);
    return Log("EV " + std::string(r->name) + " " + std::to_string(r->type) + " [" +
               Real(r->minimum) + "|" + Real(r->maximum) + "] \"" + r->unit + "\" " +
               Real(r->initial_value) + " " + std::to_string(r->id) + " " + r->access_type + " " +
               List(r->access_nodes, r->access_node_count));
}
char OnEnvVarData(const void* p) {
    auto* r = static_cast<const DBCEnvVarDataRecord*>(p);
    return Log("ENVVAR_DATA " + std::string(r->name) + " " + std::to_string(r->data_size));
}
char OnCm(const void* p) {
    auto* r = static_cast<const DBCCmRecord*>(p);
    // All target fields are printed whatever object_kind says, so a value left in a field that
    // does not apply becomes visible. Each string must be non-null, since appending a null char
    // pointer to a std::string is undefined.
    return Log("CM " + std::to_string(r->object_kind) + " node=" + r->node +
               " id=" + std::to_string(r->message_id) + " signal=" + r->signal +
               " ev=" + r->env_var + " text=" + r->text);
}
char OnBa(const void* p) {
    auto* r = static_cast<const DBCBaRecord*>(p);
    // Both the string and the number are written whichever value_kind is set, and so is the
    // reserved field, so two parses compare equal only if the unused half matches too.
    return Log("BA " + std::to_string(r->object_kind) + " " + std::to_string(r->value_kind) + " " +
               r->name + " node=" + r->node + " id=" + std::to_string(r->message_id) +
               " signal=" + r->signal + " ev=" + r->env_var + " string=" + r->string_value +
               " number=" + Real(r->number_value) + " reserved=" + std::to_string(r->reserved));
}
char OnBaDef(const void* p) {
    auto* r = static_cast<const DBCBaDefRecord*>(p);
    // List runs for every value type, so enum_values needs its null terminator even when
    // enum_count is 0.
    return Log("BA_DEF " + std::to_string(r->object_kind) + " " + r->name + " " + r->value_type +
               " " + List(r->enum_values, r->enum_count) + " " + Real(r->minimum) + " " +
               Real(r->maximum));
}
char OnBaDefDef(const void* p) {
    auto* r = static_cast<const DBCBaDefDefRecord*>(p);
    return Log("BA_DEF_DEF " + std::to_string(r->value_kind) + " " + r->name +
               " string=" + r->string_value + " number=" + Real(r->number_value));
}
char OnCat(const void* p) {
    auto* r = static_cast<const DBCCatRecord*>(p);
    return Log("CAT " + std::to_string(r->object_kind) + " node=" + r->node +
               " id=" + std::to_string(r->message_id) + " ev=" + r->env_var + " " +
               std::to_string(r->category));
}
char OnCatDef(const void* p) {
    auto* r = static_cast<const DBCCatDefRecord*>(p);
    return Log("CAT_DEF " + std::to_string(r->category) + " " + r->name + " " +
               std::to_string(r->value));
}
char OnVal(const void* p) {
    auto* r = static_cast<const DBCValRecord*>(p);
    // One count serves both arrays, which run in parallel and each carry their own terminator: 1
    // "on" 0 "off" gives "[1,0] [on,off] 2".
    return Log("VAL " + std::to_string(r->object_kind) + " " + std::to_string(r->message_id) +
               " signal=" + r->signal + " ev=" + r->env_var + " " + Numbers(r->values, r->count) +
               " " + List(r->texts, r->count) + " " + std::to_string(r->count));
}
char OnValTable(const void* p) {
    // Only the name is kept, so this event says nothing about the entries of the table.
    return Log(std::string("VAL_TABLE ") + static_cast<const DBCValTableRecord*>(p)->name);
}
char OnFilter(const void* p) {
    auto* r = static_cast<const DBCFilterRecord*>(p);
    return Log("FILTER " + std::to_string(r->number) + " " +
               Numbers(r->categories, r->category_count) + " " + List(r->nodes, r->node_count));
}
char OnSigValType(const void* p) {
    auto* r = static_cast<const DBCSigValTypeRecord*>(p);
    return Log("SIG_VALTYPE " + std::to_string(r->message_id) + " " + r->signal + " " +
               std::to_string(r->value_type));
}
char OnSigGroup(const void* p) {
    auto* r = static_cast<const DBCSigGroupRecord*>(p);
    return Log("SIG_GROUP " + std::to_string(r->message_id) + " " + r->name + " " +
               std::to_string(r->repetitions) + " " + List(r->signals, r->signal_count));
}

} // namespace

// The callbacks receive nothing but the record, so the place they write to has to be global. It is
// built at first use and outlives each test, which is why tests clear it before a parse.
Recorded& recorded() {
    static Recorded instance;
    return instance;
}

DBCCallbackTable MakeTable(std::uint32_t mask) {
    auto pick = [mask](std::uint32_t bit, DBCCallback callback) {
        return (mask & bit) ? callback : nullptr;
    };
    // The entries are positional and must follow the field order of DBCCallbackTable. All
    // callbacks share one signature and cast the pointer themselves, so two swapped entries would
    // compile and then read a record as the wrong type.
    return DBCCallbackTable{pick(kError, OnError),
                            pick(kProgress, OnProgress),
                            pick(kVersion, OnVersion),
                            pick(kNs, OnNs),
                            pick(kBs, OnBs),
                            pick(kBu, OnBu),
                            pick(kBo, OnBo),
                            pick(kSg, OnSg),
                            pick(kEv, OnEv),
                            pick(kEnvVarData, OnEnvVarData),
                            pick(kCm, OnCm),
                            pick(kBa, OnBa),
                            pick(kBaDef, OnBaDef),
                            pick(kBaDefDef, OnBaDefDef),
                            pick(kCat, OnCat),
                            pick(kCatDef, OnCatDef),
                            pick(kVal, OnVal),
                            pick(kValTable, OnValTable),
                            pick(kFilter, OnFilter),
                            pick(kSigValType, OnSigValType),
                            pick(kSigGroup, OnSigGroup)};
}

void Register(std::uint32_t mask) {
    DBCCallbackTable t = MakeTable(mask);
    // Passes the table field by field in the parameter order of SetCallbacks. The parameters take
    // the same kind of pointer, so the compiler would not notice a swapped pair.
    SetCallbacks(t.ErrorCallback, t.ProgressCallback, t.VersionCallback, t.NsCallback, t.BsCallback,
                 t.BuCallback, t.BoCallback, t.SgCallback, t.EvCallback, t.EnvVarDataCallback,
                 t.CmCallback, t.BaCallback, t.BaDefCallback, t.BaDefDefCallback, t.CatCallback,
                 t.CatDefCallback, t.ValCallback, t.ValTableCallback, t.FilterCallback,
                 t.SigValTypeCallback, t.SigGroupCallback);
}

void CapturedOutput::Diagnostic(std::int64_t line, std::string_view text) {
    diagnostics.push_back(std::to_string(line) + ": " + std::string(text));
}

ParseResult ParseText(std::string_view text, std::uint32_t mask, std::size_t window,
                      int stop_at_call, netlex::Shortcuts shortcuts) {
    recorded() = Recorded{};
    recorded().stop_at_call = stop_at_call;
    netlex::MemorySource counter(text);
    std::int32_t rows = netlex::CountRows(counter);
    // The counting pass has read through its own source, so the parse gets a fresh one that starts
    // at the beginning of the text.
    netlex::MemorySource source(text);
    CapturedOutput output;
    std::int32_t result =
        netlex::ParseDbc(source, rows, MakeTable(mask), output, window, shortcuts);
    // The events are copied out, so this result stays intact when the next parse clears the
    // recorder. Tests hold several results at once and rely on that.
    return ParseResult{result, recorded().events, output.diagnostics, output.echoed};
}

ParseResult ParseInPlace(std::string_view text, std::uint32_t mask, int stop_at_call,
                         netlex::Shortcuts shortcuts) {
    recorded() = Recorded{};
    recorded().stop_at_call = stop_at_call;
    // The parse works on a private copy, so whatever it does to the buffer cannot reach the
    // caller's text, which is often parsed again for comparison.
    std::string copy(text);
    CapturedOutput output;
    std::int32_t result = netlex::ParseDbcText(copy.data(), copy.size(), netlex::CountRows(text),
                                               MakeTable(mask), output, shortcuts);
    return ParseResult{result, recorded().events, output.diagnostics, output.echoed};
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "netlex-test-XXXXXX").string();
    // mkdtemp replaces the six X in the buffer itself, so it needs writable characters. The
    // pointer it returns leads into pattern and must be copied into path_ before pattern goes
    // away; on failure it is null and path_ stays empty.
    char* made = ::mkdtemp(pattern.data());
    path_ = made != nullptr ? made : "";
}

TempDir::~TempDir() {
    // With an error_code, remove_all reports failure through it and not by a filesystem exception,
    // which must not leave a destructor.
    std::error_code ignored;
    if (!path_.empty())
        std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::Write(const std::string& name, std::string_view content) const {
    std::string file = path_ + "/" + name;
    // Binary mode keeps CR and LF bytes as given, which row counts depend on. Opening also empties
    // an existing file of that name, and the stream closes on return, so the caller can read the
    // file at once.
    std::ofstream out(file, std::ios::binary);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    return file;
}

} // namespace netlex_test
