// The board toolchain's runtime library, as board code reaches it.
//
// Board programs call `brt::malloc`, `brt::free`, `brt::exit`, `brt::atexit`
// and the formatting functions here instead of the Linux C library's, whose
// symbols stay untouched (replacing them would break the sanitizers). The
// heap lies in board RAM between `_HEAP_START` and `_HEAP_END`, which the
// board's start-up sets; `exit` runs the program's exit handlers and hands
// control back to the simulator, never ending the Linux process.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

// Break, start and end of the runtime heap as board addresses; the start-up
// code sets them behind the library's board heap.
extern std::uint32_t _HEAP;
extern std::uint32_t _HEAP_START;
extern std::uint32_t _HEAP_END;

namespace brt {

void* malloc(std::size_t size);
// Calls of malloc so far (benchmarks check that a path allocates nothing).
std::uint64_t malloc_calls();
void* calloc(std::size_t n, std::size_t size);
void free(void* p);
// Moves the runtime heap's break; (void*)-1 when the heap is full.
void* sbrk(std::int32_t increment);

int atexit(void (*handler)());
[[noreturn]] void exit(int status);
// True once exit has begun (the exit handlers run or have run).
bool exiting();
int exit_status();

int vsnprintf(char* buf, std::size_t size, const char* fmt, va_list ap)
    __attribute__((format(printf, 3, 0)));
int snprintf(char* buf, std::size_t size, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));
int printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Start of the runtime (`_START`): calls the program's main, then exit with
// its result.
[[noreturn]] void start();

} // namespace brt

namespace bsim {
using ProgramMain = int (*)();
using ExitEntry = void (*)(int);
void set_program_main(ProgramMain main_fn);
// The start-up's `_exit`, called after the exit handlers; by default the
// program ends there and control returns to the simulator.
void set_exit_entry(ExitEntry entry);
// Makes the first poll point after exit began end the run (tests whose exit
// handler serves the host for ever).
void set_stop_at_exit(bool stop);
// Forgets handlers and heap state: a new program run in this process.
void runtime_reset();
// Called by the poll point.
void runtime_poll_check();
} // namespace bsim
