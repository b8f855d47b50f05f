/*
 * Gives a board program its heap, exit handling and formatted output inside the simulator. malloc
 * takes blocks from an address-ordered free list and extends it through sbrk, while free puts
 * blocks back and joins neighbours. start runs the registered main and passes its result to exit,
 * which runs the handlers and leaves by the exit entry or a thrown BoardStop. The state is global
 * to the process, so runtime_reset has to come before the start-up sets the heap bounds for a new
 * run.
 */
#include "runtime.h"

#include <cstdio>
#include <cstring>

#include "boardmem.h"
#include "boardstop.h"
#include "cpu.h"

std::uint32_t _HEAP = 0;
std::uint32_t _HEAP_START = 0;
std::uint32_t _HEAP_END = 0;

namespace {

// Free-list node of the runtime heap: board-only memory, so native order;
// addresses are 32-bit board addresses so that a header stays 8 bytes.
struct Header {
    std::uint32_t next;
    std::uint32_t units; // 8-byte units, header included
};
static_assert(sizeof(Header) == 8);

Header g_base{0, 0}; // list head, outside board memory
Header* g_free = nullptr;

constexpr int kMaxHandlers = 32;
void (*g_handlers[kMaxHandlers])();
int g_handler_count = 0;
bool g_exiting = false;
int g_status = 0;
bool g_stop_at_exit = false;
bsim::ProgramMain g_main = nullptr;
bsim::ExitEntry g_exit_entry = nullptr;

// Address 0 stands for the list head, which has no board address; as a next value it therefore
// marks the end of the list.
Header* node(std::uint32_t addr) {
    return addr == 0 ? &g_base : bsim::board_ptr<Header>(addr);
}
std::uint32_t addr_of(Header* h) {
    return h == &g_base ? 0 : bsim::board_addr(h);
}

// Inserts a block in address order and joins it with free neighbours it touches: a block at 0x1000
// with 4 units ends at 0x1020, so a free block at 0x1020 is absorbed. Taking in the upper
// neighbour first lets the lower one inherit the combined size and link.
void free_header(Header* bp) {
    std::uint32_t b = addr_of(bp);
    Header* p = &g_base;
    while (p->next != 0 && p->next < b)
        p = node(p->next);
    if (p->next != 0 && b + std::uint64_t{bp->units} * 8 == p->next) {
        Header* n = node(p->next);
        bp->units += n->units;
        bp->next = n->next;
    } else {
        bp->next = p->next;
    }
    if (p != &g_base && addr_of(p) + std::uint64_t{p->units} * 8 == b) {
        p->units += bp->units;
        p->next = bp->next;
    } else {
        p->next = b;
    }
    g_free = p;
}
} // namespace

namespace brt {

void* sbrk(std::int32_t increment) {
    std::int64_t next = std::int64_t{_HEAP} + increment;
    // A zero break means the heap has not been set up. The 64-bit sum keeps a large step from
    // wrapping past these limits; a break equal to _HEAP_END is still allowed.
    if (_HEAP == 0 || next < _HEAP_START || next > _HEAP_END)
        return reinterpret_cast<void*>(-1);
    std::uint32_t old = _HEAP;
    _HEAP = static_cast<std::uint32_t>(next);
    return bsim::board_ptr<char>(old);
}

std::uint64_t g_malloc_calls = 0;

std::uint64_t malloc_calls() {
    return g_malloc_calls;
}

// First fit over an address-ordered list; the runtime heap is only for the
// board's own buffers, so nothing cleverer is needed.
void* malloc(std::size_t size) {
    ++g_malloc_calls;
    // Rounds up to 8-byte units and adds one for the header: 20 bytes give 27 / 8 + 1 = 4 units.
    // The upper limit keeps units * 8 at or below 0x7FFFFFF8, which fits sbrk's signed argument.
    std::uint64_t units64 = (std::uint64_t{size} + 7) / 8 + 1;
    if (size == 0 || units64 > 0x0FFFFFFF)
        return nullptr;
    std::uint32_t units = static_cast<std::uint32_t>(units64);
    if (g_free == nullptr) {
        g_base.next = 0;
        g_base.units = 0;
        g_free = &g_base;
    }
    // If the first pass finds no block, the heap grows by at least the units needed, and the
    // second pass finds that space in the list.
    for (int attempt = 0; attempt < 2; ++attempt) {
        Header* prev = &g_base;
        for (std::uint32_t a = g_base.next; a != 0; a = prev->next) {
            Header* h = node(a);
            if (h->units >= units) {
                if (h->units == units) {
                    prev->next = h->next;
                } else {
                    // Cuts from the upper end, so the remainder keeps its address and links: 512
                    // units less 4 leaves 508, and the new header starts 4064 bytes in.
                    h->units -= units;
                    h = reinterpret_cast<Header*>(reinterpret_cast<char*>(h) +
                                                  std::size_t{h->units} * 8);
                    h->units = units;
                }
                return h + 1;
            }
            prev = h;
        }
        std::uint32_t grow = units < 512 ? 512 : units;
        void* p = sbrk(static_cast<std::int32_t>(grow * 8));
        if (p == reinterpret_cast<void*>(-1)) {
            p = sbrk(static_cast<std::int32_t>(units * 8));
            if (p == reinterpret_cast<void*>(-1))
                return nullptr;
            grow = units;
        }
        Header* h = static_cast<Header*>(p);
        h->units = grow;
        free_header(h);
    }
    return nullptr;
}

void* calloc(std::size_t n, std::size_t size) {
    std::uint64_t total = std::uint64_t{n} * size;
    if (total > 0xFFFFFFFFull)
        return nullptr;
    void* p = malloc(static_cast<std::size_t>(total));
    if (p)
        std::memset(p, 0, static_cast<std::size_t>(total));
    return p;
}

void free(void* p) {
    if (p == nullptr)
        return;
    free_header(static_cast<Header*>(p) - 1);
}

int atexit(void (*handler)()) {
    if (g_handler_count == kMaxHandlers)
        return -1;
    g_handlers[g_handler_count++] = handler;
    return 0;
}

bool exiting() {
    return g_exiting;
}
int exit_status() {
    return g_status;
}

void exit(int status) {
    // A call made from within a handler skips this block: the first status stands, and control
    // goes straight to the exit entry or the throw.
    if (!g_exiting) {
        g_exiting = true;
        g_status = status;
        // Handlers run last-registered first; each is taken off before it runs,
        // so a handler that calls exit itself does not run twice.
        while (g_handler_count > 0) {
            void (*h)() = g_handlers[--g_handler_count];
            h();
        }
    }
    if (g_exit_entry)
        g_exit_entry(g_status);
    throw bsim::BoardStop{bsim::BoardStop::Exit, g_status, "program ended"};
}

int vsnprintf(char* buf, std::size_t size, const char* fmt, va_list ap) {
    return std::vsnprintf(buf, size, fmt, ap);
}

int snprintf(char* buf, std::size_t size, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(buf, size, fmt, ap);
    va_end(ap);
    return n;
}

int printf(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int n = std::vprintf(fmt, ap);
    va_end(ap);
    return n;
}

void start() {
    if (g_main == nullptr)
        bsim::board_fault("the runtime start found no program main");
    exit(g_main());
}

} // namespace brt

namespace bsim {
void set_program_main(ProgramMain main_fn) {
    g_main = main_fn;
}
void set_exit_entry(ExitEntry entry) {
    g_exit_entry = entry;
}
void set_stop_at_exit(bool stop) {
    g_stop_at_exit = stop;
}
void runtime_reset() {
    // A null g_free makes the next malloc set up the list again. The program main, exit entry,
    // stop setting and malloc count survive a reset.
    g_free = nullptr;
    g_base = Header{0, 0};
    g_handler_count = 0;
    g_exiting = false;
    g_status = 0;
    _HEAP = _HEAP_START = _HEAP_END = 0;
}
void runtime_poll_check() {
    if (g_exiting && g_stop_at_exit)
        throw BoardStop{BoardStop::Exit, g_status, "program ended"};
}
} // namespace bsim
