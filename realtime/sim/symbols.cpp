/*
 * Keeps the program's symbol table and gives board variables their addresses in board memory. Each
 * BoardVariableBase adds itself to a list when constructed; place_board_variables later lays the
 * list out in the program data area and initialises the storage. The area must therefore be set
 * before placement, and placement must come before a variable is used. program_symbols merges
 * placed variables with the registered fixed symbols, and write_map_file writes the result out for
 * a host.
 */
#include "symbols.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

#include "boardstop.h"

namespace bsim {

namespace {
// Built on first call, so static objects in other source files can register before this file's own
// globals are initialised.
std::map<std::string, Symbol>& fixed_symbols() {
    static std::map<std::string, Symbol> s;
    return s;
}
ProgramDataArea g_area;
std::vector<BoardVariableBase*>& variables() {
    static std::vector<BoardVariableBase*> v;
    return v;
}
} // namespace

void set_program_data_area(const ProgramDataArea& area) {
    g_area = area;
}
const ProgramDataArea& program_data_area() {
    return g_area;
}

void register_symbol(const char* name, std::uint32_t addr, char type) {
    fixed_symbols()[name] = Symbol{name, addr, type};
}

BoardVariableBase::BoardVariableBase(const char* name, std::size_t size, std::size_t align)
    : name_(name), size_(size), align_(align < 4 ? 4 : align) {
    variables().push_back(this);
}

// Address 0 marks a variable as not yet placed, so using one too early ends in a fault instead of
// a stray access.
std::uint32_t BoardVariableBase::address() const {
    if (addr_ == 0)
        board_fault("board variable %s is used before the simulator placed it", name_);
    return addr_;
}

void* BoardVariableBase::storage() const {
    return board_ptr_checked(address(), size_);
}

namespace {
// The words a host may find by their place: an update program's handshake
// words are the first two words of its initialised data, state word first,
// and the controller board's updater keeps its debug word right behind them.
constexpr const char* kLeadingVariables[] = {"hwm_fw_appl_state", "hwm_fw_dest_addr", "FwDbgMde"};

// A name not in the list gets the list's length, 3, and so sorts behind the leading ones.
std::size_t leading_rank(const char* name) {
    std::size_t i = 0;
    for (const char* lead : kLeadingVariables) {
        if (std::strcmp(name, lead) == 0)
            return i;
        ++i;
    }
    return i;
}
} // namespace

void place_board_variables() {
    std::vector<BoardVariableBase*> sorted = variables();
    // The leading words first, then by name: every variable's address stays
    // the same from run to run.
    std::sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) {
        std::size_t ra = leading_rank(a->name_), rb = leading_rank(b->name_);
        if (ra != rb)
            return ra < rb;
        return std::strcmp(a->name_, b->name_) < 0;
    });
    std::uint64_t next = g_area.start;
    for (BoardVariableBase* v : sorted) {
        // Rounds up to the alignment: 0x1006 with alignment 4 becomes 0x1009 / 4 * 4 = 0x1008. The
        // end is exclusive, so a variable may finish exactly on it.
        next = (next + v->align_ - 1) / v->align_ * v->align_;
        if (next + v->size_ > g_area.end)
            board_fault("program data area is full: cannot place %s (%zu bytes)", v->name_,
                        v->size_);
        v->addr_ = static_cast<std::uint32_t>(next);
        v->initialise(board_ptr_checked(v->addr_, v->size_));
        next += v->size_;
    }
}

std::vector<Symbol> program_symbols() {
    std::vector<Symbol> all;
    for (auto& [name, s] : fixed_symbols())
        all.push_back(s);
    for (BoardVariableBase* v : variables()) {
        // Unplaced variables are left out, since address() would fault on them.
        if (v->placed())
            all.push_back(Symbol{v->name(), v->address(), 'D'});
    }
    std::sort(all.begin(), all.end(), [](const Symbol& a, const Symbol& b) {
        return a.addr != b.addr ? a.addr < b.addr : a.name < b.name;
    });
    return all;
}

bool write_map_file(const std::string& path, std::string* error) {
    std::string tmp = path + ".tmp";
    std::FILE* f = std::fopen(tmp.c_str(), "w");
    if (f == nullptr) {
        *error = "cannot write map file " + tmp;
        return false;
    }
    for (const Symbol& s : program_symbols())
        std::fprintf(f, "%08x %c %s\n", s.addr, s.type, s.name.c_str());
    // Closing flushes the buffered text, so a failed write can still show up here. Only a file
    // closed without error is renamed into place, which keeps a reader of path from seeing a
    // half-written map.
    if (std::fclose(f) != 0 || std::rename(tmp.c_str(), path.c_str()) != 0) {
        *error = "cannot write map file " + path;
        return false;
    }
    return true;
}

} // namespace bsim
