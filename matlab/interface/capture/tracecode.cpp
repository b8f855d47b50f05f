/*
 * Generates the machine words of the capture routine for the older board, together with the
 * parameter block the routine works on, and loads both into board memory. tracecode_assemble picks
 * a layout from the acquisition mode, trigger and delay, emits it into an Assembler and patches
 * branches and loop addresses at the end, when the length and so the load address are known.
 * tracecode_params builds the block from the same capture instance, whose trigger and variable
 * words must therefore be final beforehand. Both loaders write under the board lock and read the
 * words back for comparison.
 */
#include "tracecode.h"

#include "capture_instance.h"
#include "commands/library_state.h"
#include "commands/sarnic_errors.h"
#include "link/board_link.h"
#include "variables/data_types.h"

#include <bit>

namespace {

// Collects words in load order. Branch and address words are emitted with their target bits clear
// and noted in branches and fixes, since forward targets and the load address are unknown while
// emitting.
struct Assembler {
    std::vector<std::uint32_t> words;
    // Word index of each placed label; -1 means not placed.
    int labels[9] = {-1, -1, -1, -1, -1, -1, -1, -1, -1};
    struct Branch {
        std::size_t at;
        int label;
    };
    std::vector<Branch> branches;
    // at is the word to patch, offset the index of the word whose final board address goes into
    // it.
    struct AddressFix {
        std::size_t at;
        std::size_t offset;
    };
    std::vector<AddressFix> fixes;

    void emit(std::uint32_t w) { words.push_back(w); }
    void emit(std::initializer_list<std::uint32_t> ws) {
        for (auto w : ws)
            emit(w);
    }
    void branch(std::uint32_t w, int label) {
        // Recorded before the emit, so that the stored index is that of the branch word itself.
        branches.push_back({words.size(), label});
        emit(w);
    }
    void label(int n) { labels[n] = static_cast<int>(words.size()); }
};

bool is_float_type(std::int32_t t) {
    return t >= 0 && t <= 3;
}
bool is_unsigned_type(std::int32_t t) {
    return t >= 14 && t <= 19;
}
// Pointer types give the size of the element pointed to, not of the pointer. Types not listed
// count as 4 bytes.
unsigned element_bytes(std::int32_t t) {
    switch (t) {
    case Int8:
    case Int8Ptr:
    case UInt8:
    case UInt8Ptr:
        return 1;
    case Int16:
    case Int16Ptr:
    case UInt16:
    case UInt16Ptr:
        return 2;
    case FloatIeee64:
    case FloatIeee64Ptr:
        return 8;
    default:
        return 4;
    }
}

enum class TestClass { None, BoardFloat, IeeeSingle, Int32, SmallSigned, SmallUnsigned, UInt32 };

// A direct type and its pointer variant share a class, because Trigger keeps the pointer property
// separately. Codes outside the list, such as 4, 5, 12 and 13, give None, for which no comparison
// is generated.
TestClass test_class(std::int32_t t) {
    switch (t) {
    case 0:
    case 1:
        return TestClass::BoardFloat;
    case 2:
    case 3:
        return TestClass::IeeeSingle;
    case 6:
    case 7:
        return TestClass::Int32;
    case 8:
    case 9:
    case 10:
    case 11:
        return TestClass::SmallSigned;
    case 14:
    case 15:
    case 16:
    case 17:
        return TestClass::SmallUnsigned;
    case 18:
    case 19:
        return TestClass::UInt32;
    default:
        return TestClass::None;
    }
}

// Supplies the trigger-dependent words. A test is value_words followed by triple; closing comes
// after it, in some layouts behind a branch, so the pieces are handed out separately.
struct Trigger {
    TestClass cls;
    bool pointer;
    bool falling;
    std::int32_t type;
    // Chooses between the direct and the pointer form of the same word.
    std::uint32_t dp(std::uint32_t d, std::uint32_t p) const { return pointer ? p : d; }

    // The delayed-trigger layout emits the first word apart from the rest, so every class other
    // than None has to return at least one word, and the first must be able to stand alone.
    std::vector<std::uint32_t> value_words() const {
        const std::uint32_t size = element_bytes(type);
        switch (cls) {
        case TestClass::BoardFloat:
            return {0x07410801u, dp(0x0441C100u, 0x04414100u)};
        case TestClass::IeeeSingle:
            return {0x07410801u, dp(0x1C42C100u, 0x1C424100u), 0x04010002u};
        case TestClass::Int32:
        case TestClass::UInt32:
            return {0x08410801u, dp(0x04C1C100u, 0x04C14100u)};
        case TestClass::SmallSigned: {
            // Number of bits above the element in a 32-bit word: 24 for one byte, 16 for two. The
            // second use is its negative in seven bits, 0x68 or 0x70.
            const std::uint32_t s = 32 - 8 * size;
            return {0x08410801u, dp(0x0842C100u, 0x08424100u), s | 0x03E20000u,
                    ((0u - s) & 0x7Fu) | 0x03E20000u, 0x04810002u};
        }
        case TestClass::SmallUnsigned:
            return {0x08410801u, dp(0x0842C100u, 0x08424100u),
                    size == 1 ? 0x02E200FFu : 0x02E2FFFFu, 0x04810002u};
        default:
            return {};
        }
    }
    // The words differ by edge and by signedness. Small unsigned types share the set of UInt32,
    // and small signed ones that of Int32.
    std::vector<std::uint32_t> triple() const {
        switch (cls) {
        case TestClass::BoardFloat:
        case TestClass::IeeeSingle:
            return falling ? std::vector<std::uint32_t>{0x53E00001u, 0x04410804u, 0x55600001u}
                           : std::vector<std::uint32_t>{0x54E00001u, 0x04410804u, 0x54600001u};
        case TestClass::Int32:
        case TestClass::SmallSigned:
            return falling ? std::vector<std::uint32_t>{0x53E00001u, 0x04C10804u, 0x55600001u}
                           : std::vector<std::uint32_t>{0x54E00001u, 0x04C10804u, 0x54600001u};
        case TestClass::SmallUnsigned:
        case TestClass::UInt32:
            return falling ? std::vector<std::uint32_t>{0x50E00001u, 0x04C10804u, 0x52600001u}
                           : std::vector<std::uint32_t>{0x51E00001u, 0x04C10804u, 0x51600001u};
        default:
            return {};
        }
    }
    std::vector<std::uint32_t> closing() const {
        switch (cls) {
        case TestClass::None:
            return {};
        case TestClass::IeeeSingle:
            return {0x14420804u};
        case TestClass::SmallSigned:
        case TestClass::SmallUnsigned:
            return {0x15420804u};
        default:
            return {dp(0x0841C100u, 0x08414100u), 0x15410804u};
        }
    }
    void test(Assembler& a) const {
        for (auto w : value_words())
            a.emit(w);
        for (auto w : triple())
            a.emit(w);
    }
    void p_words(Assembler& a) const {
        if (pointer)
            a.emit({0x08510803u, 0x0849C100u});
    }
};

// Registers the fix with offset 0; the caller must set the real offset in fixes.back() before
// another fix is added. Board type 2 spreads the address over the first and third of four words,
// other boards take it in a single word.
void loop_header(Assembler& a, bool type2) {
    a.fixes.push_back({a.words.size(), 0});
    if (type2)
        a.emit({0x086C0000u, 0x09EC0010u, 0x106C0000u, 0x7900000Cu});
    else
        a.emit(0x64000000u);
}

// Nothing is emitted for zero variables, straight code for one or two, and a loop from three on.
// The loop word carries nd - 2 in its low 16 bits, so 5 variables give 3.
void direct_copy(Assembler& a, int nd, bool type2) {
    if (nd == 1) {
        a.emit({0x084B2901u, 0x0840C300u, 0x15402A01u});
    } else if (nd == 2) {
        a.emit({0x084B2901u, 0x0840C300u, 0x084B2901u, 0xDA002AC3u, 0x15402A01u});
    } else if (nd >= 3) {
        a.emit({((static_cast<std::uint32_t>(nd) - 2) & 0xFFFFu) | 0x087B0000u, 0x084B2901u,
                0x0840C300u});
        loop_header(a, type2);
        a.emit(0x084B2901u);
        // Points the fix at the next word emitted, the last one inside the loop.
        a.fixes.back().offset = a.words.size();
        a.emit({0xDA002AC3u, 0x15402A01u});
    }
}

// Same scheme as direct_copy, but each variable takes two words from the parameter block, its
// address and its offset.
void pointer_copy(Assembler& a, int np, bool type2) {
    if (np == 1) {
        a.emit({0x084B2901u, 0x08512901u, 0x084BC300u, 0x08404300u, 0x15402A01u});
    } else if (np == 2) {
        a.emit({0x084B2901u, 0x08512901u, 0x084BC300u, 0x08404300u, 0x084B2901u, 0x08512901u,
                0x084BC300u, 0xDA002A43u, 0x15402A01u});
    } else if (np >= 3) {
        a.emit({((static_cast<std::uint32_t>(np) - 2) & 0xFFFFu) | 0x087B0000u, 0x084B2901u,
                0x08512901u, 0x084BC300u, 0x08404300u});
        loop_header(a, type2);
        a.emit({0x084B2901u, 0x08512901u, 0x084BC300u});
        a.fixes.back().offset = a.words.size();
        a.emit({0xDA002A43u, 0x15402A01u});
    }
}

} // namespace

// Returns the words in load order, lowest address first. code_start may be null if the load
// address is not wanted.
std::vector<std::uint32_t> tracecode_assemble(const TracecodeInput& in, std::uint32_t* code_start) {
    Assembler a;
    const bool type2 = (in.board_type_word & 0xFFFFu) == 2;
    const bool continuous = in.acquisition_mode == 2;
    // Layout number: 3 has no trigger test, 0 triggers without delay, 1 has a positive delay and 2
    // a negative one, which keeps samples from before the trigger. Continuous acquisition ignores
    // the trigger settings and stays at 3.
    int m = 3;
    if (!continuous && in.trigger_on)
        m = in.delay == 0 ? 0 : (in.delay > 0 ? 1 : 2);
    const bool f32 = in.trigger_type == FloatIeee32 || in.trigger_type == FloatIeee32Ptr ||
                     element_bytes(in.trigger_type) < 4;
    // m, f32 and wide each add words to the prologue and their counterparts to the epilogue, in
    // reverse order there. Changing a condition at one end requires the same change at the other.
    const bool wide = in.nd > 2 || in.np > 2;
    const Trigger t{test_class(in.trigger_type), in.older_trigger_direct == 0, in.trigger_edge != 0,
                    in.trigger_type};

    // Prologue.
    a.emit({0x0F350000u, 0x0F200000u, 0x0FA00000u});
    if (m != 3) {
        a.emit({0x0F210000u, 0x0FA10000u});
        if (f32)
            a.emit({0x0F220000u, 0x0FA20000u});
    }
    if (wide)
        a.emit({0x0F390000u, 0x0F3A0000u, 0x0F3B0000u});
    // L is split into 16-bit halves, the high one first.
    a.emit({0x0F280000u, 0x0F290000u, (in.L >> 16) | 0x08680000u, 0x09E80010u,
            (in.L & 0xFFFFu) | 0x10680000u});
    // A factor of 1 emits nothing. Only the low 16 bits of a larger factor reach the code.
    if (in.downsampling > 1) {
        a.emit({0x0840080Du, 0x18600001u});
        a.branch(0x6A260000u, 8);
        a.emit(
            {(static_cast<std::uint32_t>(in.downsampling) & 0xFFFFu) | 0x54600000u, 0x1540080Du});
    }
    // Selects the list the record starts with: the direct variables if there are any, else the
    // pointer variables.
    const std::uint32_t record_index = in.nd == 0 ? 0x0849080Fu : 0x0849080Eu;
    if (continuous) {
        a.emit(0x08400805u);
        a.branch(0x6A280000u, 7);
        a.emit({0x0F2A0000u, 0x0C800000u, 0x08400806u, 0x04C0080Au});
        a.branch(0x6A260000u, 6);
        a.emit({0x04C00807u, 0x53C00808u, 0x15400806u});
        a.branch(0x6A200000u, 7);
        a.emit({0x0860FFFFu, 0x15400805u, 0x0C800000u});
        a.label(6);
        a.emit({record_index, 0x084A0806u, 0x0F2B0000u});
        if (type2)
            a.emit(0x0F2C0000u);
    } else {
        // Layouts 0, 1 and 3 share this opening and differ in where its first branch leads: to the
        // trigger test, to the delay part or straight out. Layout 2 brings its own copy of the
        // buffer handling.
        if (m != 2) {
            a.emit(0x08400805u);
            a.branch(0x6A250000u, m == 0 ? 0 : (m == 1 ? 4 : 7));
            a.emit({0x08400806u, 0x04C00807u, 0x0F2A0000u});
            a.branch(0x6A2A0000u, 6);
            a.emit({record_index, 0x084A0806u, 0x0C800000u});
            a.branch(0x6A200000u, 7);
            a.emit({0x08600000u, 0x15400805u, 0x0C800000u});
        }
        if (m == 0) {
            a.label(0);
            a.emit(0x08400800u);
            a.branch(0x6A250000u, 7);
            a.emit(0x08490802u);
            t.p_words(a);
            a.emit(0x08600000u);
            t.test(a);
            for (auto w : t.closing())
                a.emit(w);
            a.branch(0x6A200000u, 7);
            a.emit({0x15400800u, 0x1AE00001u, 0x15400805u});
        } else if (m == 1) {
            a.label(4);
            a.emit(0x08400800u);
            a.branch(0x6A270000u, 5);
            a.emit(0x08490802u);
            t.p_words(a);
            // Without a comparable type the whole test is left out, and only the delay part that
            // follows remains.
            if (t.cls != TestClass::None) {
                const auto v = t.value_words();
                // The first value word goes ahead of the branch and the others behind it, which is
                // why the list is split here.
                a.emit(v[0]);
                a.emit(0x04E00000u);
                a.branch(0x6A250000u, 7);
                a.emit(0x0860FFFFu);
                for (std::size_t k = 1; k < v.size(); ++k)
                    a.emit(v[k]);
                for (auto w : t.triple())
                    a.emit(w);
                a.branch(0x6A200000u, 7);
                for (auto w : t.closing())
                    a.emit(w);
            }
            a.emit(0x15400800u);
            a.label(5);
            a.emit({0x0841080Cu, 0x18610001u, 0x52E00000u, 0x1541080Cu});
            a.branch(0x6A200000u, 7);
            a.emit({0x15400800u, 0x02600001u, 0x15400805u});
        } else if (m == 2) {
            a.emit(0x08400805u);
            a.branch(0x6A250000u, 8);
            a.emit(0x08490802u);
            t.p_words(a);
            a.emit(0x08400800u);
            a.branch(0x6A270000u, 1);
            a.emit({0x0841080Bu, 0x04E00000u, 0x0F2A0000u});
            a.branch(0x6A250000u, 2);
            a.emit(0x08600000u);
            t.test(a);
            a.emit({0x08410806u, 0x15410809u});
            a.branch(0x6A200000u, 3);
            // closing returns nothing for None, so the two words of its default case are written
            // out here.
            if (t.cls == TestClass::None)
                a.emit({t.dp(0x0841C100u, 0x08414100u), 0x15410804u});
            else
                for (auto w : t.closing())
                    a.emit(w);
            a.emit(0x15400800u);
            a.label(2);
            a.emit({0x0841080Cu, 0x18610001u});
            a.branch(0x6A260000u, 3);
            a.emit({0x1541080Cu, 0x0C800000u, 0x0C800000u});
            a.branch(0x6A200000u, 7);
            a.emit({0x15410805u, 0x0C800000u, 0x0C800000u});
            a.label(1);
            a.emit({0x18610001u, 0x52E00001u, 0x1541080Bu, 0x15400800u});
            a.label(3);
            a.emit({0x08400806u, 0x04C00807u, 0x53C00808u, 0x15400806u,
                    in.nd != 0 ? 0x0849080Eu : 0x0849080Fu, 0x084A0806u});
        }
        // Here the triggered layouts and the untriggered one meet to copy a record. The continuous
        // layout has placed this label already, ahead of its own record words.
        a.label(6);
        a.emit(0x0F2B0000u);
        if (type2)
            a.emit(0x0F2C0000u);
    }
    direct_copy(a, in.nd, type2);
    // Moves on from the direct list to the pointer list. Without direct variables record_index was
    // already this word, and without pointer variables it is not needed.
    if (in.nd >= 1 && in.np >= 1)
        a.emit(0x0849080Fu);
    pointer_copy(a, in.np, type2);
    // Epilogue.
    a.emit(0x154A0806u);
    if (type2)
        a.emit(0x0E2C0000u);
    a.emit(0x0E2B0000u);
    // Calls that record nothing join the epilogue here. Label 8 lies one word further on, for the
    // branches emitted before the prologue word that 0x0E2A0000 answers.
    a.label(7);
    a.emit(0x0E2A0000u);
    a.label(8);
    a.emit({0x0E290000u, 0x0E280000u});
    if (wide)
        a.emit({0x0E3B0000u, 0x0E3A0000u, 0x0E390000u});
    if (m != 3) {
        if (f32)
            a.emit({0x0EA20000u, 0x0E220000u});
        a.emit({0x0EA10000u, 0x0E210000u});
    }
    a.emit({0x0EA00000u, 0x0E200000u, 0x0E350000u, 0x78800000u});

    // Places the last word exactly at code_top: 100 words with code_top 0x1000 start at 0xF9D.
    const std::uint32_t start = in.code_top - static_cast<std::uint32_t>(a.words.size()) + 1;
    for (const auto& b : a.branches) {
        const int target = a.labels[b.label];
        if (target < 0)
            continue;
        // The displacement counts from three words past the branch: from word 10 to word 20 it is
        // 7. Backward targets become negative 16-bit values.
        a.words[b.at] |= static_cast<std::uint32_t>(target - 3 - static_cast<int>(b.at)) & 0xFFFFu;
    }
    for (const auto& f : a.fixes) {
        const std::uint32_t addr = start + static_cast<std::uint32_t>(f.offset);
        // Address 0x123456 puts 0x12 into the first word of the loop header and 0x3456 into the
        // third.
        if (type2) {
            a.words[f.at] |= addr >> 16;
            a.words[f.at + 2] |= addr & 0xFFFFu;
        } else {
            a.words[f.at] |= addr & 0xFFFFFFu;
        }
    }
    if (code_start)
        *code_start = start;
    return a.words;
}

// Builds the block for a sample buffer that ends at address a and extends downwards. There are 16
// fixed parameters, then one word per direct and two per pointer variable: nd = 2 and np = 1 give
// 20 words.
std::vector<std::uint32_t> tracecode_params(std::uint32_t a, const CaptureInstance* c) {
    const std::uint32_t nd = static_cast<std::uint32_t>(c->older_direct_count);
    const std::uint32_t np = static_cast<std::uint32_t>(c->older_pointer_count);
    const std::uint32_t u = nd + 2 * np + 15;
    const std::uint32_t L = c->older_buffer_last;
    std::vector<std::uint32_t> block(u + 1, 0);
    // Parameter k lies k words below the end of the block, so parameter 0 gets the highest board
    // address.
    auto at = [&](std::uint32_t k) -> std::uint32_t& { return block[u - k]; };
    const std::int32_t type = c->trigger_type;
    const bool fp = is_float_type(type);
    const bool on = c->trigger_on != 0 && c->acquisition_mode != 2;
    const std::int32_t delay = c->delay;
    const std::int32_t n = c->num_samples;
    // Initial trigger state; its sign follows the delay and its size tells float from integer
    // types. It stays 0 when no trigger applies.
    if (on)
        at(0) = delay < 0 ? static_cast<std::uint32_t>(fp ? -1 : -2) : (fp ? 2u : 1u);
    // The routine runs on the older board and turns an IEEE single trigger
    // word (a Kestrin's, brought over by a remote read) into its own float
    // before comparing, so every float level is in the older board's format.
    if (fp)
        at(1) = link_ieee_to_dsp_float(
            std::bit_cast<std::uint32_t>(static_cast<float>(c->trigger_level)));
    else
        at(1) = static_cast<std::uint32_t>(c->trigger_level_int);
    at(2) = c->trigger_address;
    at(3) = c->older_trigger_direct ? 0 : c->trigger_offset;
    // Start value for the previous sample: the top of the type's range for a rising edge, the
    // bottom end for a falling one. The first sample can then not pass for a crossing.
    if (c->trigger_edge == 0)
        at(4) = fp ? 0x7F7FFFFFu : (is_unsigned_type(type) ? 0xFFFFFFFFu : 0x7FFFFFFFu);
    else
        at(4) = fp ? 0x7F800000u : (is_unsigned_type(type) ? 0u : 0x80000001u);
    // Recording is active from the start without a trigger, and also with a negative delay, where
    // samples before the trigger are needed.
    at(5) = (!on || delay < 0) ? 1u : 0u;
    at(6) = a;
    // Each sample set takes nd + np words. With 3 variables and 100 samples the lowest word used
    // is a - 299.
    const std::uint32_t lowest = a - (nd + np) * static_cast<std::uint32_t>(n) + 1;
    at(7) = lowest;
    at(8) = a;
    at(9) = 0;
    at(10) = lowest - 1;
    // With 100 samples and a delay of -20, parameter 11 becomes 20 and parameter 12 becomes 80. A
    // lead longer than the buffer sets parameter 12 to 1, and a delay of zero or more is stored
    // there unchanged.
    at(11) = on && delay < 0 ? static_cast<std::uint32_t>(-delay) : 0u;
    if (on && delay < 0)
        at(12) = -delay <= n ? static_cast<std::uint32_t>(n + delay) : 1u;
    else if (on)
        at(12) = static_cast<std::uint32_t>(delay);
    at(13) = 1;
    at(14) = L - 16;
    // Board addresses of parameters 16 and 16 + nd, where the direct and the pointer lists begin.
    // They must move along if the fixed part changes size.
    at(15) = L - 16 - nd;
    for (std::uint32_t j = 0; j < nd; ++j)
        at(16 + j) = c->older_direct_words[j];
    // The offset follows its address one parameter on, thus one board word lower.
    for (std::uint32_t m = 0; m < np; ++m) {
        at(16 + nd + 2 * m) = c->older_pointer_words[m].address;
        at(16 + nd + 2 * m + 1) = c->older_pointer_words[m].offset;
    }
    return block;
}

// L must be the instance's older_buffer_last, as the code finds its parameters from there.
// code_start may not be null here, because the load address is read back from it. Returns 0 on
// success and 1 if locking, writing or comparing fails.
int tracecode_build(std::uint32_t L, std::uint32_t code_top, const CaptureInstance* c,
                    std::uint32_t* code_start, std::uint32_t board_type_word) {
    TracecodeInput in;
    in.L = L;
    in.code_top = code_top;
    in.nd = c->older_direct_count;
    in.np = c->older_pointer_count;
    in.board_type_word = board_type_word;
    in.acquisition_mode = c->acquisition_mode;
    in.trigger_on = c->trigger_on;
    in.delay = c->delay;
    in.downsampling = c->downsampling;
    in.trigger_type = c->trigger_type;
    in.older_trigger_direct = c->older_trigger_direct;
    in.trigger_edge = c->trigger_edge;
    const std::vector<std::uint32_t> code = tracecode_assemble(in, code_start);
    const std::int32_t board = library_state.board_index;
    if (link_lock_board(board) != 0)
        return 1;
    const auto n = static_cast<std::uint32_t>(code.size());
    std::vector<std::uint32_t> back(code.size());
    // The outcome is kept in ok so that the board is unlocked on failure too.
    const bool ok = link_write_block(board, *code_start, n, code.data()) == 0 &&
                    link_read_block(board, *code_start, n, back.data()) == 0 && back == code;
    link_unlock_board(board);
    return ok ? 0 : 1;
}

// Returns 1 on success and 0 on a failed transfer, the reverse of tracecode_build, and raises 104
// if the board cannot be locked. The instance must exist, since i is not checked.
int tracecode_write_params(std::uint32_t a, int i) {
    const CaptureInstance* c = library_state.capture_instances[i];
    const std::vector<std::uint32_t> block = tracecode_params(a, c);
    const auto n = static_cast<std::uint32_t>(block.size());
    // Puts the last word, parameter 0, at older_buffer_last; a block of 20 words starts 19 below
    // it.
    const std::uint32_t first = c->older_buffer_last - (n - 1);
    const std::int32_t board = library_state.board_index;
    if (link_lock_board(board) != 0)
        error_raise(104);
    std::vector<std::uint32_t> back(block.size());
    const bool ok = link_write_block(board, first, n, block.data()) == 0 &&
                    link_read_block(board, first, n, back.data()) == 0 && back == block;
    link_unlock_board(board);
    return ok ? 1 : 0;
}
