// libFuzzer target: any bytes as a DBC file. Every callback reads every
// field of its record, so a record that points anywhere wrong shows up under
// the sanitizers, and the readings with and without the parser's shortcuts
// are compared report by report.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "dbcparser.h"
#include "dbcsource.h"
#include "netlex.h"

namespace {

// Parses each input twice, first without the parser's shortcuts and then with them, and traps when
// the result codes or the reports differ. The parser calls the handlers in kJournalTable; each
// appends to the global journal and then passes its record to the matching On handler, which walks
// the texts and lists with Touch. ParseOnce clears the journal, so the first one has to be copied
// before the second parse. The sum kept here decides nothing: being volatile, it keeps the
// compiler from dropping the reads.
volatile std::size_t touched;

void Touch(const char* text) {
    // strlen reads up to the closing NUL, so a missing terminator or a dangling pointer is met
    // here.
    touched = touched + std::strlen(text);
}
void Touch(const char* const* list, std::int32_t count) {
    for (std::int32_t i = 0; i < count; ++i)
        Touch(list[i]);
    // The slot behind the last entry must be null. It is read even for a count of 0, so an empty
    // list still needs a valid pointer to that one null entry.
    if (list[count] != nullptr)
        __builtin_trap();
}
void Touch(const std::int32_t* list, std::int32_t count) {
    for (std::int32_t i = 0; i < count; ++i)
        touched = touched + static_cast<std::size_t>(list[i]);
    // Integer lists end in a 0 that is not counted. A 0 among the values is allowed, since only
    // the slot at count is checked.
    if (list[count] != 0)
        __builtin_trap();
}

char OnError(const void* p) {
    Touch(static_cast<const DBCErrorRecord*>(p)->text);
    return 1;
}
char OnProgress(const void* p) {
    touched = touched + static_cast<std::size_t>(static_cast<const DBCProgressRecord*>(p)->percent);
    return 1;
}
char OnVersion(const void* p) {
    Touch(static_cast<const DBCVersionRecord*>(p)->version);
    return 1;
}
char OnNs(const void* p) {
    Touch(static_cast<const DBCNsRecord*>(p)->symbol);
    return 1;
}
char OnBs(const void* p) {
    Touch(static_cast<const DBCBsRecord*>(p)->text);
    return 1;
}
char OnBu(const void* p) {
    auto* r = static_cast<const DBCBuRecord*>(p);
    Touch(r->nodes, r->count);
    return 1;
}
char OnBo(const void* p) {
    auto* r = static_cast<const DBCBoRecord*>(p);
    Touch(r->name);
    Touch(r->transmitter);
    return 1;
}
char OnSg(const void* p) {
    auto* r = static_cast<const DBCSgRecord*>(p);
    Touch(r->name);
    Touch(r->unit);
    Touch(r->receivers, r->receiver_count);
    return 1;
}
char OnEv(const void* p) {
    auto* r = static_cast<const DBCEvRecord*>(p);
    Touch(r->name);
    Touch(r->unit);
    Touch(r->access_type);
    Touch(r->access_nodes, r->access_node_count);
    return 1;
}
char OnEnvVarData(const void* p) {
    Touch(static_cast<const DBCEnvVarDataRecord*>(p)->name);
    return 1;
}
char OnCm(const void* p) {
    auto* r = static_cast<const DBCCmRecord*>(p);
    Touch(r->node);
    Touch(r->signal);
    Touch(r->env_var);
    Touch(r->text);
    return 1;
}
char OnBa(const void* p) {
    auto* r = static_cast<const DBCBaRecord*>(p);
    Touch(r->name);
    Touch(r->node);
    Touch(r->signal);
    Touch(r->env_var);
    Touch(r->string_value);
    return 1;
}
char OnBaDef(const void* p) {
    auto* r = static_cast<const DBCBaDefRecord*>(p);
    Touch(r->name);
    Touch(r->value_type);
    Touch(r->enum_values, r->enum_count);
    return 1;
}
char OnBaDefDef(const void* p) {
    auto* r = static_cast<const DBCBaDefDefRecord*>(p);
    Touch(r->name);
    Touch(r->string_value);
    return 1;
}
char OnCat(const void* p) {
    auto* r = static_cast<const DBCCatRecord*>(p);
    Touch(r->node);
    Touch(r->env_var);
    return 1;
}
char OnCatDef(const void* p) {
    Touch(static_cast<const DBCCatDefRecord*>(p)->name);
    return 1;
}
char OnVal(const void* p) {
    auto* r = static_cast<const DBCValRecord*>(p);
    Touch(r->signal);
    Touch(r->env_var);
    // Values and texts run in parallel under one count, yet each list must carry its own end
    // marker.
    Touch(r->values, r->count);
    Touch(r->texts, r->count);
    return 1;
}
char OnValTable(const void* p) {
    Touch(static_cast<const DBCValTableRecord*>(p)->name);
    return 1;
}
char OnFilter(const void* p) {
    auto* r = static_cast<const DBCFilterRecord*>(p);
    Touch(r->categories, r->category_count);
    Touch(r->nodes, r->node_count);
    return 1;
}
char OnSigValType(const void* p) {
    Touch(static_cast<const DBCSigValTypeRecord*>(p)->signal);
    return 1;
}
char OnSigGroup(const void* p) {
    auto* r = static_cast<const DBCSigGroupRecord*>(p);
    Touch(r->name);
    Touch(r->signals, r->signal_count);
    return 1;
}

// Everything one parse reported, numbers bit for bit, so that two readings
// of the same input can be compared.
std::string journal;

// Takes diagnostics and unmatched characters into the journal instead of the standard streams, so
// that they are compared too, including their place among the records.
class JournalOutput : public netlex::ScannerOutput {
public:
    void Diagnostic(std::int64_t line, std::string_view text) override {
        journal += "diag " + std::to_string(line) + " ";
        journal += text;
        journal += '\n';
    }
    void Echo(char c) override {
        journal += "echo ";
        journal += c;
    }
};

void NoteText(const char* text) {
    // The brackets keep neighbouring texts apart: "ab", "c" gives [ab][c], while "a", "bc" gives
    // [a][bc].
    journal += '[';
    journal += text;
    journal += ']';
}
void NoteList(const char* const* list, std::int32_t count) {
    // The count itself is not written here; the callers that use this note it beforehand.
    for (std::int32_t i = 0; i < count; ++i)
        NoteText(list[i]);
}
template <typename T> void NoteValue(T value) {
    // Raw bytes make the comparison stricter than ==: 0.0 and -0.0 differ, and a NaN matches one
    // with the same bits. The bytes may contain NULs, which a std::string holds and compares like
    // others.
    journal.append(reinterpret_cast<const char*>(&value), sizeof value);
}

char JournalError(const void* p) {
    auto* r = static_cast<const DBCErrorRecord*>(p);
    journal += "ERR";
    NoteValue(r->type);
    NoteValue(r->line);
    NoteText(r->text);
    return OnError(p);
}
char JournalProgress(const void* p) {
    auto* r = static_cast<const DBCProgressRecord*>(p);
    journal += "PROG";
    NoteValue(r->percent);
    NoteValue(r->line);
    return OnProgress(p);
}
char JournalBo(const void* p) {
    auto* r = static_cast<const DBCBoRecord*>(p);
    journal += "BO";
    NoteValue(r->id);
    NoteValue(r->length);
    NoteText(r->name);
    NoteText(r->transmitter);
    return OnBo(p);
}
char JournalSg(const void* p) {
    auto* r = static_cast<const DBCSgRecord*>(p);
    journal += "SG";
    NoteText(r->name);
    // A braced list needs elements of one type, so integers and doubles go through separate loops.
    for (std::int32_t v : {r->mux_kind, r->mux_value, r->start_bit, r->length, r->byte_order,
                           r->sign, r->receiver_count})
        NoteValue(v);
    for (double v : {r->factor, r->offset, r->minimum, r->maximum})
        NoteValue(v);
    NoteText(r->unit);
    NoteList(r->receivers, r->receiver_count);
    return OnSg(p);
}
char JournalBa(const void* p) {
    auto* r = static_cast<const DBCBaRecord*>(p);
    journal += "BA";
    // The reserved field is compared as well, so both readings must fill it alike.
    for (std::int32_t v : {r->object_kind, r->value_kind, r->message_id, r->reserved})
        NoteValue(v);
    // Noted whatever value_kind says, as is the string value below: a field that does not apply
    // must still hold the same content in both readings.
    NoteValue(r->number_value);
    for (const char* text : {r->name, r->node, r->signal, r->env_var, r->string_value})
        NoteText(text);
    return OnBa(p);
}
char JournalVal(const void* p) {
    auto* r = static_cast<const DBCValRecord*>(p);
    journal += "VAL";
    for (std::int32_t v : {r->object_kind, r->message_id, r->count})
        NoteValue(v);
    NoteText(r->signal);
    NoteText(r->env_var);
    for (std::int32_t i = 0; i < r->count; ++i)
        NoteValue(r->values[i]);
    NoteList(r->texts, r->count);
    return OnVal(p);
}
// The other statements are read token by token in both readings; noting
// that they came, in order, is enough.
template <char (*Check)(const void*), char Tag> char JournalOther(const void* p) {
    journal += Tag;
    // Check is a template argument because the handler receives only the record and has nowhere
    // else to learn which function to forward to.
    return Check(p);
}

// The entries are matched by position and share one signature, so two swapped handlers would
// compile and cast records to the wrong type. The tags differ from one another, f and F or t and T
// by case alone, to keep the statements distinguishable in the journal.
const DBCCallbackTable kJournalTable{JournalError,
                                     JournalProgress,
                                     JournalOther<OnVersion, 'v'>,
                                     JournalOther<OnNs, 'n'>,
                                     JournalOther<OnBs, 's'>,
                                     JournalOther<OnBu, 'u'>,
                                     JournalBo,
                                     JournalSg,
                                     JournalOther<OnEv, 'e'>,
                                     JournalOther<OnEnvVarData, 'd'>,
                                     JournalOther<OnCm, 'c'>,
                                     JournalBa,
                                     JournalOther<OnBaDef, 'f'>,
                                     JournalOther<OnBaDefDef, 'F'>,
                                     JournalOther<OnCat, 't'>,
                                     JournalOther<OnCatDef, 'T'>,
                                     JournalVal,
                                     JournalOther<OnValTable, 'V'>,
                                     JournalOther<OnFilter, 'i'>,
                                     JournalOther<OnSigValType, 'y'>,
                                     JournalOther<OnSigGroup, 'g'>};

// One parse of `text`, in place or through the smallest read window; returns
// its result with everything it reported left in `journal`.
std::int32_t ParseOnce(std::string_view text, bool in_place, netlex::Shortcuts shortcuts) {
    journal.clear();
    JournalOutput output;
    if (in_place) {
        // Scanning in place needs a writable buffer with a NUL behind the last byte, which the
        // fuzzer's data does not promise; a std::string provides both. The copy is made by length,
        // so NULs inside the input survive, and it lives until the parse has returned.
        std::string copy(text);
        return netlex::ParseDbcText(copy.data(), copy.size(), netlex::CountRows(text),
                                    kJournalTable, output, shortcuts);
    }
    // Reading uses a MemorySource up, so counting the rows and parsing each need their own.
    netlex::MemorySource counter(text);
    std::int32_t rows = netlex::CountRows(counter);
    netlex::MemorySource source(text);
    // The smallest window, 100016 + 4096 = 104112 bytes, makes inputs depend on refills at a far
    // shorter length than the default of 1 MiB would.
    return netlex::ParseDbc(source, rows, kJournalTable, output, netlex::Scanner::kMinimumWindow,
                            shortcuts);
}

} // namespace

// Any bytes as a DBC file, read both ways a file reaches the parser (scanned
// in place, or through the read window), each with and without the parser's
// shortcuts: the two readings must report exactly the same.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    // The size picks the path, 10 bytes in place and 11 through the window, so an input takes the
    // same path on every run. Both parses below share it, which leaves the shortcuts as the one
    // setting that differs between them.
    bool in_place = size % 2 == 0;
    std::int32_t reference = ParseOnce(text, in_place, netlex::Shortcuts::Off);
    std::string reference_journal = journal;
    std::int32_t result = ParseOnce(text, in_place, netlex::Shortcuts::On);
    // No file is opened here, so the cannot-open result would be wrong even though it is one of
    // the known codes.
    if (result < 0 || result > 5 || result == NetlexCannotOpen)
        __builtin_trap();
    if (result != reference || journal != reference_journal)
        __builtin_trap();
    return 0;
}
