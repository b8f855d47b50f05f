// Board heap, host-visible global memory and the word-wise copy.
//
// The board heap is a 64 KB pool behind the loaded program for records only
// the board uses; global memory is the host-visible area behind the host
// memory, whose bounds and fill level the configuration section publishes;
// `zu_memcpyx` copies with aligned 32-bit word accesses only, for memory the
// host reads or writes over the bus.
#pragma once

#include <cstdint>

// Board heap bounds and break as board addresses; set by the start-up.
extern std::uint32_t _ZU_HEAP;
extern std::uint32_t _ZU_HEAP_START;
extern std::uint32_t _ZU_HEAP_END;
extern char _zu_badlist;

void zumem_init();
void zumem_vcm_register();
void* malloc_global(std::uint32_t size);
void free_global(void* address);
void* more_globalmem(std::uint32_t units);
void* zu_malloc(std::uint32_t size);
void zu_free(void* address);
void* zu_sbrk(std::uint32_t increment);
void* zu_memcpyx(void* destination, const void* source, std::uint32_t n);

// Forgets the heaps' state so that a fresh board run in the same process
// starts as after reset (firmware statics persist otherwise).
void zumem_reset_state();
