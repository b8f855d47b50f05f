#include "zumem.h"

#include "bigendian.h"
#include "boardmem.h"
#include "symbols.h"
#include "tessal_board.h"
#include "zuvcm.h"

std::uint32_t _ZU_HEAP = 0;
std::uint32_t _ZU_HEAP_START = 0;
std::uint32_t _ZU_HEAP_END = 0;
char _zu_badlist = 0;

namespace {

// Board-heap block header: {next free block, size in 8-byte units}. Only the
// board reads it, so native order; next is a 32-bit board address so that
// the header keeps its 8 bytes.
struct mem {
    std::uint32_t next;
    std::uint32_t size;
};
static_assert(sizeof(mem) == 8);

// Global-heap header: the host can read the whole structure, so big-endian.
union global_header {
    struct {
        bsim::be_u32 next;
        bsim::be_u32 size;
    } s;
    std::uint64_t align;
};
static_assert(sizeof(global_header) == 8);

// The base node lies in board RAM like every list node, so that links are
// board addresses throughout.
bsim::BoardVariable<mem> _zu_membase("_zu_membase");
std::uint32_t _zu_avail = 0;    // roving pointer of the board heap (board address)
std::uint32_t global_rover = 0; // roving pointer of the global heap (board address)
bool zumem_initialised = false;

mem* M(std::uint32_t a) {
    return bsim::board_ptr<mem>(a);
}
global_header* G(std::uint32_t a) {
    return bsim::board_ptr<global_header>(a);
}
std::uint32_t A(const void* p) {
    return bsim::board_addr(p);
}

// --- board heap -----------------------------------------------------------

void zu_free_block(std::uint32_t bp);

// Grows the heap through the break for a request of units that no free
// block satisfies; returns false when the break cannot move.
bool zu_morecore(std::uint64_t units) {
    std::uint64_t grow = units < 128 ? 128 : units;
    void* cp = grow * 8 > 0xFFFFFFFFull ? reinterpret_cast<void*>(-1)
                                        : zu_sbrk(static_cast<std::uint32_t>(grow * 8));
    if (cp == reinterpret_cast<void*>(-1)) {
        // The highest free block may end at the break: then only the units
        // missing beyond it are needed.
        std::uint32_t base = _zu_membase.address();
        std::uint32_t highest = 0;
        for (std::uint32_t p = M(base)->next; p != base; p = M(p)->next) {
            if (p > highest)
                highest = p;
        }
        if (highest == 0 ||
            std::uint64_t{highest} + std::uint64_t{M(highest)->size} * 8 != _ZU_HEAP)
            return false;
        grow = units - M(highest)->size;
        if (grow * 8 > 0xFFFFFFFFull)
            return false;
        cp = zu_sbrk(static_cast<std::uint32_t>(grow * 8));
        if (cp == reinterpret_cast<void*>(-1))
            return false;
    }
    mem* h = static_cast<mem*>(cp);
    h->size = static_cast<std::uint32_t>(grow);
    zu_free_block(A(h));
    return true;
}

// Inserts a block by address. A block that overlaps its neighbours means the
// list is corrupt; one that lies inside a free block was freed already.
void zu_free_block(std::uint32_t bp) {
    std::uint32_t base = _zu_membase.address();
    std::uint32_t p = base;
    while (M(p)->next != base && M(p)->next <= bp)
        p = M(p)->next;
    std::uint32_t n = M(p)->next;
    std::uint64_t bp_end = std::uint64_t{bp} + std::uint64_t{M(bp)->size} * 8;
    std::uint64_t p_end = std::uint64_t{p} + std::uint64_t{M(p)->size} * 8;
    if (p != base && bp >= p && bp_end <= p_end)
        return;
    if ((p != base && bp < p_end) || (n != base && bp_end > n)) {
        _zu_badlist = 1;
        return;
    }
    if (n != base && bp_end == n) {
        M(bp)->size += M(n)->size;
        M(bp)->next = M(n)->next;
    } else {
        M(bp)->next = n;
    }
    if (p != base && p_end == bp) {
        M(p)->size += M(bp)->size;
        M(p)->next = M(bp)->next;
    } else {
        M(p)->next = bp;
    }
    _zu_avail = p;
}

// --- global heap ----------------------------------------------------------

std::uint32_t global_base() {
    return tessal_cfg_heap_start();
}

void free_global_block(std::uint32_t bp) {
    std::uint32_t base = global_base();
    std::uint32_t p = base;
    while (G(p)->s.next != base && G(p)->s.next <= bp)
        p = G(p)->s.next;
    std::uint32_t n = G(p)->s.next;
    std::uint64_t bp_end = std::uint64_t{bp} + std::uint64_t{G(bp)->s.size} * 8;
    if (n != base && bp_end == n) {
        G(bp)->s.size = G(bp)->s.size + G(n)->s.size;
        G(bp)->s.next = G(n)->s.next;
    } else {
        G(bp)->s.next = n;
    }
    if (p != base && std::uint64_t{p} + std::uint64_t{G(p)->s.size} * 8 == bp) {
        G(p)->s.size = G(p)->s.size + G(bp)->s.size;
        G(p)->s.next = G(bp)->s.next;
    } else {
        G(p)->s.next = bp;
    }
    global_rover = p;
}

} // namespace

void zumem_reset_state() {
    _zu_avail = 0;
    global_rover = 0;
    zumem_initialised = false;
    _zu_badlist = 0;
}

void zumem_init() {
    if (zumem_initialised)
        return;
    zumem_initialised = true;
    std::uint32_t start = tessal_global_memory_start();
    tessal_cfg_heap_start() = start;
    tessal_cfg_heap_ptr() = start;
    if constexpr (TESSAL_GLOBAL_MEMORY_ENDS_AT_HOSTMEM)
        tessal_cfg_heap_end() = static_cast<std::uint32_t>(tessal_cfg_hostmem_start());
}

void zumem_vcm_register() {
    if (vcm_module_status_get(vcm_module_find(4384, nullptr)) == 1)
        return;
    vcm_module_descriptor_type* root = vcm_module_find(TESSAL_VCM_ROOT_ID, nullptr);
    vcm_module_descriptor_type* e =
        vcm_module_register(4384, root, "Memory Management Module", 1, 1, 0, 15, 0, 0, 0, 0);
    vcm_module_status_set(e, 1);
}

void* more_globalmem(std::uint32_t units) {
    // 64-bit sums: a request near 4 GB must fail, not wrap into a small block.
    std::uint64_t ptr = tessal_cfg_heap_ptr();
    std::uint64_t bytes = std::uint64_t{units} * 8;
    if (units == 0 || ptr + bytes >= tessal_cfg_heap_end())
        return nullptr;
    std::uint32_t block = static_cast<std::uint32_t>(ptr);
    std::uint64_t next = ptr + bytes;
    if (next % 8 != 0)
        next = next / 8 * 8 + 8;
    tessal_cfg_heap_ptr() = static_cast<std::uint32_t>(next);
    G(block)->s.size = units;
    free_global_block(block);
    return G(global_rover);
}

void* malloc_global(std::uint32_t size) {
    std::uint64_t units64 = (std::uint64_t{size} + 7) / 8 + 1;
    if (global_rover == 0) {
        std::uint32_t base = global_base();
        std::uint32_t end = tessal_cfg_heap_end();
        std::uint32_t offset;
        // The bounds come from words the host wrote: an area that is not
        // board RAM gives no memory rather than writes somewhere else.
        if (std::uint64_t{base} + 8 >= end || base % 4 != 0 ||
            !bsim::ram_offset(base, end - base, &offset))
            return nullptr;
        G(base)->s.next = base;
        G(base)->s.size = 0;
        global_rover = base;
        tessal_cfg_heap_ptr() = base + 8;
    }
    if (units64 > 0x1FFFFFFF)
        return nullptr;
    std::uint32_t units = static_cast<std::uint32_t>(units64);
    std::uint32_t prev = global_rover;
    for (std::uint32_t p = G(prev)->s.next;; prev = p, p = G(p)->s.next) {
        if (G(p)->s.size >= units) {
            if (G(p)->s.size == units) {
                G(prev)->s.next = G(p)->s.next;
            } else {
                G(p)->s.size = G(p)->s.size - units;
                p += G(p)->s.size * 8;
                G(p)->s.size = units;
            }
            global_rover = prev;
            return G(p) + 1;
        }
        if (p == global_rover) {
            if (more_globalmem(units) == nullptr)
                return nullptr;
            p = global_rover;
        }
    }
}

void free_global(void* address) {
    if (address == nullptr)
        return;
    free_global_block(A(static_cast<global_header*>(address) - 1));
}

void* zu_sbrk(std::uint32_t increment) {
    if (increment == 0)
        return bsim::board_ptr<char>(_ZU_HEAP);
    std::uint64_t next = std::uint64_t{_ZU_HEAP} + increment;
    if (next >= _ZU_HEAP_END || next <= _ZU_HEAP_START)
        return reinterpret_cast<void*>(-1);
    std::uint32_t old = _ZU_HEAP;
    _ZU_HEAP = static_cast<std::uint32_t>(next);
    return bsim::board_ptr<char>(old);
}

void* zu_malloc(std::uint32_t size) {
    if (_zu_badlist)
        return nullptr;
    if (size == 0)
        size = 1;
    if (size > 0xFFFFFFF7u)
        return nullptr;
    std::uint64_t units = (std::uint64_t{size} + 7) / 8 + 1;
    if (_zu_avail == 0) {
        _zu_membase->next = _zu_membase.address();
        _zu_membase->size = 0;
        _zu_avail = _zu_membase.address();
    }
    std::uint32_t prev = _zu_avail;
    for (std::uint32_t p = M(prev)->next;; prev = p, p = M(p)->next) {
        if (M(p)->size >= units) {
            if (M(p)->size > units + 2) {
                // split at the front: the rest stays in the list in the block's place
                std::uint32_t rest = p + static_cast<std::uint32_t>(units * 8);
                M(rest)->size = M(p)->size - static_cast<std::uint32_t>(units);
                M(rest)->next = M(p)->next;
                M(prev)->next = rest;
                M(p)->size = static_cast<std::uint32_t>(units);
            } else {
                M(prev)->next = M(p)->next;
            }
            _zu_avail = prev;
            return M(p) + 1;
        }
        if (p == _zu_avail) {
            if (!zu_morecore(units) || _zu_badlist)
                return nullptr;
            p = _zu_avail;
        }
    }
}

void zu_free(void* address) {
    if (address == nullptr)
        return;
    if (_zu_avail == 0)
        return; // nothing was ever allocated here
    zu_free_block(A(static_cast<mem*>(address) - 1));
}

namespace {
// Bytes of a word from a byte offset onward, and up to a byte offset.
constexpr std::uint32_t kStartMask[4] = {0xFFFFFFFFu, 0x00FFFFFFu, 0x0000FFFFu, 0x000000FFu};
constexpr std::uint32_t kEndMask[4] = {0xFFFFFFFFu, 0xFF000000u, 0xFFFF0000u, 0xFFFFFF00u};

// One aligned source word as the big-endian value it holds. Bytes outside the
// source range are never touched: where the aligned word reaches beyond the
// object, only its bytes inside are read, one by one, the rest count as 0.
std::uint32_t source_word(std::uintptr_t a, std::uintptr_t s, std::uintptr_t s_end) {
    if (a >= s && a + 4 <= s_end)
        return bsim::load_be32(reinterpret_cast<const void*>(a));
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
        std::uintptr_t b = a + i;
        std::uint32_t byte =
            (b >= s && b < s_end) ? *reinterpret_cast<const volatile unsigned char*>(b) : 0;
        v |= byte << (24 - 8 * i);
    }
    return v;
}
} // namespace

void* zu_memcpyx(void* destination, const void* source, std::uint32_t n) {
    if (n == 0)
        return destination;
    std::uintptr_t d = reinterpret_cast<std::uintptr_t>(destination);
    std::uintptr_t s = reinterpret_cast<std::uintptr_t>(source);
    std::uintptr_t d_end = d + n;
    std::uintptr_t s_end = s + n;
    std::uintptr_t first = d & ~std::uintptr_t{3};
    std::uintptr_t last = (d_end - 1) & ~std::uintptr_t{3};
    for (std::uintptr_t w = first; w <= last; w += 4) {
        // source bytes that belong in this destination word start here
        std::uintptr_t src_at =
            s + (w - d); // may lie before s for the first word; only compared, never read
        unsigned shift = static_cast<unsigned>(src_at & 3);
        std::uintptr_t a0 = src_at - shift;
        std::uint32_t v = source_word(a0, s, s_end);
        if (shift != 0)
            v = (v << (8 * shift)) | (source_word(a0 + 4, s, s_end) >> (8 * (4 - shift)));
        std::uint32_t mask = 0xFFFFFFFFu;
        if (w == first)
            mask &= kStartMask[d & 3];
        if (w == last)
            mask &= kEndMask[d_end & 3];
        void* wp = reinterpret_cast<void*>(w);
        if (mask == 0xFFFFFFFFu) {
            bsim::store_be32(wp, v);
            continue;
        }
        // A partial word keeps its other bytes: read, merge, write, with no
        // interrupt handler writing the same word in between.
        tessal_interrupts_masked masked;
        std::uint32_t old = bsim::load_be32(wp);
        bsim::store_be32(wp, (old & ~mask) | (v & mask));
    }
    return destination;
}
