// libFuzzer target: any bytes as a DBC file. Every callback reads every
// field of its record, so a record that points anywhere wrong shows up under
// the sanitizers.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "dbcparser.h"
#include "dbcsource.h"
#include "netlex.h"

namespace {

class QuietOutput : public netlex::ScannerOutput {
public:
    void Diagnostic(std::int64_t, std::string_view text) override { sink_ += text.size(); }
    void Echo(char c) override { sink_ += static_cast<unsigned char>(c); }

private:
    std::size_t sink_ = 0;
};

volatile std::size_t touched;

void Touch(const char* text) {
    touched = touched + std::strlen(text);
}
void Touch(const char* const* list, std::int32_t count) {
    for (std::int32_t i = 0; i < count; ++i)
        Touch(list[i]);
    if (list[count] != nullptr)
        __builtin_trap();
}
void Touch(const std::int32_t* list, std::int32_t count) {
    for (std::int32_t i = 0; i < count; ++i)
        touched = touched + static_cast<std::size_t>(list[i]);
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

const DBCCallbackTable kTable{OnError,  OnProgress,   OnVersion, OnNs,         OnBs,  OnBu,
                              OnBo,     OnSg,         OnEv,      OnEnvVarData, OnCm,  OnBa,
                              OnBaDef,  OnBaDefDef,   OnCat,     OnCatDef,     OnVal, OnValTable,
                              OnFilter, OnSigValType, OnSigGroup};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    QuietOutput output;
    std::int32_t result;
    // Both ways a file reaches the parser: scanned in place (whole in
    // memory) or through the read window (the smallest, to keep runs cheap).
    if (size % 2 == 0) {
        std::string copy(text);
        result = netlex::ParseDbcText(copy, netlex::CountRows(text), kTable, output);
    } else {
        netlex::MemorySource counter(text);
        std::int32_t rows = netlex::CountRows(counter);
        netlex::MemorySource source(text);
        result = netlex::ParseDbc(source, rows, kTable, output, netlex::Scanner::kMinimumWindow);
    }
    if (result < 0 || result > 5 || result == NetlexCannotOpen)
        __builtin_trap();
    return 0;
}
