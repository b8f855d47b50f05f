// Symbols the host finds by name, and the variables a board program places in
// board RAM for the host.
//
// The host locates board data through the program's map file (as `nm` prints
// it: address, type letter, name). Fixed-address symbols (the configuration
// section's fields) are registered with their address; variables that the
// host reads, writes or captures are declared as BoardVariable, which the
// simulator places in the program data area of board RAM before the program
// starts, so that their addresses are real board addresses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include "boardmem.h"

namespace bsim {

// Program data area: where the program's host-visible variables live, between
// the start-up code and the program end the boot firmware reports. The board
// profile chooses it; these are the processor board's bounds.
inline constexpr std::uint32_t kProgramDataStart = 0x00100000;
inline constexpr std::uint32_t kProgramDataEnd = 0x00200000; // exclusive

struct ProgramDataArea {
    std::uint32_t start = kProgramDataStart;
    std::uint32_t end = kProgramDataEnd; // exclusive
};
void set_program_data_area(const ProgramDataArea& area);
const ProgramDataArea& program_data_area();

struct Symbol {
    std::string name;
    std::uint32_t addr;
    char type;
};

void register_symbol(const char* name, std::uint32_t addr, char type = 'D');
// Every symbol of the program (fixed ones and placed variables), by address.
std::vector<Symbol> program_symbols();
bool write_map_file(const std::string& path, std::string* error);

class BoardVariableBase {
public:
    BoardVariableBase(const char* name, std::size_t size, std::size_t align);
    BoardVariableBase(const BoardVariableBase&) = delete;
    BoardVariableBase& operator=(const BoardVariableBase&) = delete;
    const char* name() const { return name_; }
    std::uint32_t address() const;
    bool placed() const { return addr_ != 0; }
    void* storage() const;

protected:
    virtual ~BoardVariableBase() = default;
    virtual void initialise(void* storage) const = 0;

private:
    friend void place_board_variables();
    const char* name_;
    std::size_t size_;
    std::size_t align_;
    std::uint32_t addr_ = 0;
};

// Places every declared variable in the program data area and gives it its
// initial value; run after the memory is mapped, before the program starts.
void place_board_variables();

template <typename T> class BoardVariable final : public BoardVariableBase {
    static_assert(std::is_trivially_destructible_v<T>, "board RAM holds plain records");

public:
    explicit BoardVariable(const char* name) : BoardVariableBase(name, sizeof(T), alignof(T)) {}
    BoardVariable(const char* name, const T& init)
        : BoardVariableBase(name, sizeof(T), alignof(T)), init_(init), has_init_(true) {}

    T& ref() const { return *static_cast<T*>(storage()); }
    T* operator&() const { return static_cast<T*>(storage()); }
    T* operator->() const { return static_cast<T*>(storage()); }
    operator T&() const { return ref(); }
    template <typename U> BoardVariable& operator=(U&& v) {
        ref() = std::forward<U>(v);
        return *this;
    }
    // Reads a big-endian word variable as its value.
    template <typename U = T> operator typename U::value_type() const requires requires {
        typename U::value_type;
    }
    { return ref(); }

private:
    void initialise(void* storage) const override {
        if (has_init_) {
            new (storage) T(init_);
        } else {
            std::memset(storage, 0, sizeof(T));
        }
    }
    T init_{};
    bool has_init_ = false;
};

} // namespace bsim
