#include "Pollux.h"

#include "BoardDirectory.h"
#include "Zucoml32.h"
#include "boardalive.h"
#include "win32/modules.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using korvant::boards::BoardDescription;

namespace {

// Host-application handles index the board's acknowledge queue (51 words);
// 0 is never handed out because a zero word there reads as "no answer".
constexpr std::int32_t first_handle = 1;
constexpr std::int32_t last_handle = 49;

// The board lock, shared by every host application on the machine: a 64-bit
// word at the start of the board's board.lock file, mapped. It is 0 while the
// board is free, else the owner token of the process that holds it. Taking a
// free lock and letting it go are one atomic operation each, with no system
// call. A process that dies holding the lock leaves its token in the word; its
// owner file (see Owner) tells the next user that it died.
constexpr std::size_t lock_file_bytes = 64;

struct LockFile {
    std::uint64_t* word = nullptr;
    LockFile() = default;
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;
    ~LockFile() {
        if (word)
            ::munmap(word, lock_file_bytes);
    }
};

// A board's memory file and control block, mapped once per incarnation of
// the board (a board that restarts comes back with new files).
struct Mapping {
    dev_t dev = 0;
    ino_t ino = 0;
    std::size_t size = 0;
    unsigned char* base = nullptr;
    std::uint32_t* control = nullptr; // the control block, for the doorbell
    std::uint64_t incarnation = 0;    // counts the mappings of this folder
    int locks_held = 0;               // board locks of this process: checked, not re-checked
    int hostmem_alloc = -1;           // hostmem.alloc, kept open
    // The list as this process last read or wrote it, and the list's
    // generation then (the third word of board.lock, counted up by every
    // writer): while the generation stands the file need not be read again.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> hostmem_list;
    std::size_t hostmem_bytes = 0;
    std::uint64_t hostmem_generation = 0;
    bool hostmem_known = false;
    double checked_at = -1.0;       // monotonic seconds of the last look at the memory file
    std::shared_ptr<LockFile> lock; // board.lock of this incarnation's folder
};

// A board lock taken by a handle; the lock file stays mapped while it is held,
// even when the board came back in a new folder meanwhile.
struct HeldLock {
    std::shared_ptr<LockFile> lock;
    std::uint64_t incarnation = 0;
    bool locked = false;
};

// What names this process in a board lock word: a random token, and per board
// directory an owner file .hostapps/owner-<token> that the process holds an
// flock on for as long as it may hold board locks there. The kernel drops that
// flock when the process dies, however it dies.
struct Owner {
    std::uint64_t token = 0;
    std::map<std::string, int> files; // board directory -> owner file, locked
};

struct State {
    std::mutex mutex;
    std::map<std::int32_t, int> handles; // handle -> lock fd
    std::vector<BoardDescription> boards;
    std::vector<bool> present;               // per index: folder still there
    std::map<std::string, Mapping> mappings; // folder -> memory
    std::map<std::pair<std::int32_t, std::string>, HeldLock> board_locks;
    std::map<std::pair<std::int32_t, std::string>, int> program_locks;
    struct Life {
        long pid = 0;
        double checked_at = -1.0;
        bool alive = true;
    };
    std::map<std::string, Life> lives; // folder -> the last look at its process
    Owner owner;
};

// A child process made by fork is another owner: it starts without a token
// and without the parent's owner files (their flocks stay with the parent).
void forget_owner_in_child();

State& state() {
    static State s;
    static const bool at_fork = (::pthread_atfork(nullptr, nullptr, forget_owner_in_child), true);
    (void)at_fork;
    return s;
}

void forget_owner_in_child() {
    State& s = state();
    for (auto& [root, fd] : s.owner.files)
        ::close(fd);
    s.owner = Owner{};
}

// A board keeps its index for the life of the process, as with a driver:
// boards that appear later are appended, and a board whose folder went away
// keeps its slot (and fails) so that a selected index never moves to another
// board.
void rescan(State& s) {
    std::vector<std::string> errors;
    auto found = korvant::boards::list_boards(&errors);
    // A board folder that cannot be read is left out; say once which and why.
    static std::set<std::string> reported;
    for (const auto& e : errors)
        if (reported.insert(e).second)
            std::fprintf(stderr, "Pollux: board left out: %s\n", e.c_str());
    std::vector<bool> seen(s.boards.size(), false);
    for (auto& board : found) {
        auto it = std::find_if(s.boards.begin(), s.boards.end(),
                               [&](const BoardDescription& b) { return b.folder == board.folder; });
        if (it != s.boards.end()) {
            const auto i = static_cast<std::size_t>(it - s.boards.begin());
            *it = board;
            seen[i] = true;
            continue;
        }
        s.boards.push_back(board);
        seen.push_back(true);
    }
    s.present = seen;
}

const BoardDescription* board_at(State& s, std::int32_t index) {
    if (index < 0)
        return nullptr;
    const auto i = static_cast<std::size_t>(index);
    if (i >= s.boards.size() || !s.present[i])
        rescan(s);
    if (i >= s.boards.size() || !s.present[i])
        return nullptr;
    return &s.boards[i];
}

bool registered(State& s, std::int32_t h) {
    return s.handles.count(h) != 0;
}

// Common preamble: the caller is registered and the board exists.
int check(State& s, std::int32_t h, std::int32_t index, const BoardDescription*& board) {
    if (!registered(s, h))
        return POLLUX_ERR_HANDLE;
    board = board_at(s, index);
    return board ? POLLUX_OK : POLLUX_ERR_BOARD;
}

double monotonic_seconds();

// How long a look at a board's process holds: a transfer checks once per
// piece, and a board that dies is noticed well within a host's patience.
constexpr double life_recheck_s = 0.02;

// Whether the board's process runs (boardalive.h). A board that was killed
// leaves its folder; when a board of that name was started again since, its
// new description takes the old one's place.
bool runner_alive(State& s, std::int32_t index, const BoardDescription*& b) {
    if (b->runner_pid == 0)
        return true;
    State::Life& life = s.lives[b->folder];
    const double now = monotonic_seconds();
    if (life.pid == b->runner_pid && now - life.checked_at < life_recheck_s)
        return life.alive;
    bool alive = bsim::process_alive(b->runner_pid);
    if (!alive) {
        std::string error;
        auto fresh = korvant::boards::read_board(b->folder, error);
        if (fresh && fresh->runner_pid != b->runner_pid &&
            (fresh->runner_pid == 0 || bsim::process_alive(fresh->runner_pid))) {
            s.boards[static_cast<std::size_t>(index)] = *fresh;
            alive = true;
        }
    }
    life = State::Life{b->runner_pid, now, alive};
    return alive;
}

// check() for calls that need the board's process: its memory, requests and
// program.
int check_running(State& s, std::int32_t h, std::int32_t index, const BoardDescription*& board) {
    if (int code = check(s, h, index, board))
        return code;
    return runner_alive(s, index, board) ? POLLUX_OK : POLLUX_ERR_GONE;
}

constexpr std::size_t control_bytes = 4096;

std::uint32_t* map_control(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat st {};
    void* p = MAP_FAILED;
    if (::fstat(fd, &st) == 0 && static_cast<std::size_t>(st.st_size) >= control_bytes)
        p = ::mmap(nullptr, control_bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    return p == MAP_FAILED ? nullptr : static_cast<std::uint32_t*>(p);
}

double monotonic_seconds() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// How long a look at the board's memory file holds: a transfer takes the lock
// and lets it go once per piece, and a look per piece (a system call) would
// cost more than the piece. A board that comes back in a new folder starts a
// new process first, far longer than this.
constexpr double memory_recheck_s = 500e-6;

// Maps the board's memory file, again when the runner replaced it. While this
// process holds the board lock the mapping checked when the lock was taken
// is used as it is, and so is a mapping checked a moment ago.
Mapping* mapping(State& s, const BoardDescription& b) {
    Mapping& m = s.mappings[b.folder];
    if (m.base && m.locks_held > 0)
        return &m;
    const double now = monotonic_seconds();
    if (m.base && now - m.checked_at < memory_recheck_s)
        return &m;
    struct stat st {};
    if (::stat(b.memory_file.c_str(), &st) != 0)
        return nullptr;
    if (m.base && m.dev == st.st_dev && m.ino == st.st_ino &&
        m.size == static_cast<std::size_t>(st.st_size)) {
        m.checked_at = now;
        return &m;
    }
    if (m.base)
        ::munmap(m.base, m.size);
    if (m.control)
        ::munmap(m.control, control_bytes);
    if (m.hostmem_alloc >= 0)
        ::close(m.hostmem_alloc);
    const std::uint64_t incarnation = m.incarnation + 1;
    const int locks_held = m.locks_held;
    m = Mapping{};
    m.incarnation = incarnation;
    m.locks_held = locks_held;
    if (st.st_size <= 0)
        return nullptr;
    int fd = ::open(b.memory_file.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    void* p = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ | PROT_WRITE,
                     MAP_SHARED, fd, 0);
    ::close(fd);
    if (p == MAP_FAILED)
        return nullptr;
    m.dev = st.st_dev;
    m.ino = st.st_ino;
    m.size = static_cast<std::size_t>(st.st_size);
    m.base = static_cast<unsigned char*>(p);
    m.control = b.control_file.empty() ? nullptr : map_control(b.control_file);
    m.checked_at = now;
    return &m;
}

unsigned char* memory(State& s, const BoardDescription& b, std::size_t& size) {
    Mapping* m = mapping(s, b);
    if (!m)
        return nullptr;
    size = m->size;
    return m->base;
}

// Tells the board that the host wrote: a board waiting for real time to catch
// up with its clock looks at its memory again at once (the control block's
// doorbell, see the simulator's README).
void ring(State& s, const BoardDescription& b) {
    auto it = s.mappings.find(b.folder);
    if (it == s.mappings.end() || !it->second.control)
        return;
    std::uint32_t* block = it->second.control;
    std::uint32_t* bell = block + korvant::boards::Doorbell;
    __atomic_add_fetch(bell, 1u, __ATOMIC_SEQ_CST);
    // Whoever finds the board waiting wakes it, once.
    if (__atomic_exchange_n(block + korvant::boards::BoardWaiting, 0u, __ATOMIC_SEQ_CST) != 0)
        ::syscall(SYS_futex, bell, FUTEX_WAKE, 1, nullptr, nullptr, 0);
}

// Byte pointer of `bytes` bytes at board address addr, or null when outside.
unsigned char* locate(State& s, const BoardDescription& b, std::uint32_t addr, std::uint64_t bytes,
                      int& code) {
    std::size_t size = 0;
    unsigned char* base = memory(s, b, size);
    if (!base) {
        code = POLLUX_ERR_IO;
        return nullptr;
    }
    const std::uint64_t unit = korvant::boards::is_word_addressed(b.type) ? 4 : 1;
    if (!b.regions.empty()) {
        // A board with gaps in its RAM: the address range lies in one region.
        bool inside = false;
        for (const auto& r : b.regions)
            inside = inside || (addr >= r.base && std::uint64_t{addr} * unit + bytes <=
                                                      (std::uint64_t{r.base} + r.size) * unit);
        if (!inside) {
            code = POLLUX_ERR_ADDRESS;
            return nullptr;
        }
    }
    for (std::optional<std::uint32_t> view :
         {std::optional<std::uint32_t>(b.memory_base), b.memory_alias}) {
        if (!view || addr < *view)
            continue;
        std::uint64_t offset = (std::uint64_t{addr} - *view) * unit;
        if (offset + bytes <= size)
            return base + offset;
    }
    code = POLLUX_ERR_ADDRESS;
    return nullptr;
}

int take_flock(const std::string& path, int& fd_out) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return POLLUX_ERR_IO;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return POLLUX_ERR_LOCKED;
    }
    fd_out = fd;
    return POLLUX_OK;
}

int lock_file(std::map<std::pair<std::int32_t, std::string>, int>& held, std::int32_t h,
              const std::string& folder, const char* file) {
    auto key = std::make_pair(h, folder);
    if (held.count(key))
        return POLLUX_OK;
    int fd = -1;
    int code = take_flock(folder + "/" + file, fd);
    if (code != POLLUX_OK)
        return code;
    held[key] = fd;
    return POLLUX_OK;
}

void unlock_file(std::map<std::pair<std::int32_t, std::string>, int>& held, std::int32_t h,
                 const std::string& folder) {
    auto it = held.find(std::make_pair(h, folder));
    if (it == held.end())
        return;
    ::close(it->second);
    held.erase(it);
}

// Whether a host application other than h holds the program lock.
bool program_locked_by_other(State& s, std::int32_t h, const std::string& folder) {
    if (s.program_locks.count(std::make_pair(h, folder)))
        return false;
    int fd = -1;
    int code = take_flock(folder + "/program.lock", fd);
    if (code != POLLUX_OK)
        return code == POLLUX_ERR_LOCKED;
    ::close(fd);
    return false;
}

// The board directory that holds a board's folder.
std::string board_root(const std::string& folder) {
    std::size_t end = folder.size();
    while (end > 1 && folder[end - 1] == '/')
        --end;
    const std::size_t slash = folder.rfind('/', end - 1);
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : folder.substr(0, slash);
}

std::shared_ptr<LockFile> open_lock_file(const std::string& folder) {
    int fd = ::open((folder + "/board.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return nullptr;
    // A new lock file is made long enough for the word; growing a file that
    // another process grew already changes nothing in it.
    struct stat st {};
    const bool sized =
        ::fstat(fd, &st) == 0 && (st.st_size >= static_cast<off_t>(lock_file_bytes) ||
                                  ::ftruncate(fd, static_cast<off_t>(lock_file_bytes)) == 0);
    void* p = sized ? ::mmap(nullptr, lock_file_bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
                    : MAP_FAILED;
    ::close(fd);
    if (p == MAP_FAILED)
        return nullptr;
    auto file = std::make_shared<LockFile>();
    file->word = static_cast<std::uint64_t*>(p);
    return file;
}

std::string owner_path(const std::string& root, std::uint64_t token) {
    char name[32];
    std::snprintf(name, sizeof name, "/owner-%016llx", static_cast<unsigned long long>(token));
    return root + "/.hostapps" + name;
}

// The owner file of this process in the board directory root, made on first
// use. It is made under a temporary name and renamed once locked, so that no
// one ever finds it unlocked under its own name while this process lives.
bool ensure_owner_file(State& s, const std::string& root) {
    Owner& o = s.owner;
    while (o.token == 0)
        if (::getrandom(&o.token, sizeof o.token, 0) != static_cast<ssize_t>(sizeof o.token))
            return false;
    if (o.files.count(root))
        return true;
    std::error_code ec;
    std::filesystem::create_directories(root + "/.hostapps", ec);
    const std::string path = owner_path(root, o.token);
    const std::string temporary = root + "/.hostapps/.new-" + path.substr(path.rfind('/') + 1);
    int fd = ::open(temporary.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        ::close(fd);
        return false;
    }
    // The process id is only a note for people looking at the directory.
    const std::string note = std::to_string(::getpid()) + "\n";
    if (::pwrite(fd, note.data(), note.size(), 0) < 0) {
    }
    o.files[root] = fd;
    return true;
}

// Whether the process whose token is in a lock word has died: its owner file
// is gone, or nobody holds the file's flock any more. A dead owner's file is
// removed.
bool owner_dead(const std::string& root, std::uint64_t token) {
    const std::string path = owner_path(root, token);
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT;
    const bool dead = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (dead)
        ::unlink(path.c_str());
    ::close(fd);
    return dead;
}

// Removes the owner files in root of processes that died without letting go
// of them (a crash while holding no board lock leaves one behind).
void sweep_owner_files(const std::string& root) {
    const std::string dir = root + "/.hostapps";
    DIR* d = ::opendir(dir.c_str());
    if (!d)
        return;
    while (const dirent* e = ::readdir(d)) {
        if (std::strncmp(e->d_name, "owner-", 6) != 0)
            continue;
        const std::string path = dir + "/" + e->d_name;
        int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0)
            continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            ::unlink(path.c_str());
        ::close(fd);
    }
    ::closedir(d);
}

// Takes the board lock word for this process: at once when free, or over a
// holder that died.
int take_board_lock(State& s, LockFile& file, const std::string& root) {
    const std::uint64_t mine = s.owner.token;
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::uint64_t seen = 0;
        if (__atomic_compare_exchange_n(file.word, &seen, mine, false, __ATOMIC_ACQUIRE,
                                        __ATOMIC_RELAXED))
            return POLLUX_OK;
        // This process's own token with none of its handles holding the lock
        // (the caller checked): a leftover of this process, taken back.
        if (seen == mine)
            return POLLUX_OK;
        if (!owner_dead(root, seen))
            return POLLUX_ERR_LOCKED;
        if (__atomic_compare_exchange_n(file.word, &seen, mine, false, __ATOMIC_ACQUIRE,
                                        __ATOMIC_RELAXED))
            return POLLUX_OK;
    }
    return POLLUX_ERR_LOCKED;
}

// Takes a lock word, waiting for it as long as its holder lives (the list of
// host memory: held for a few microseconds).
void take_waiting(State& s, std::uint64_t* word, const std::string& root) {
    const std::uint64_t mine = s.owner.token;
    for (unsigned tries = 1;; ++tries) {
        std::uint64_t seen = 0;
        if (__atomic_compare_exchange_n(word, &seen, mine, false, __ATOMIC_ACQUIRE,
                                        __ATOMIC_RELAXED) ||
            seen == mine)
            return;
        if (tries % 256 == 0 && owner_dead(root, seen) &&
            __atomic_compare_exchange_n(word, &seen, mine, false, __ATOMIC_ACQUIRE,
                                        __ATOMIC_RELAXED))
            return;
        if (tries < 64) {
            ::sched_yield();
        } else {
            const timespec pause{0, 50000};
            ::nanosleep(&pause, nullptr);
        }
    }
}

void release_board_lock(State& s, HeldLock& held) {
    if (held.lock && held.lock->word) {
        std::uint64_t mine = s.owner.token;
        __atomic_compare_exchange_n(held.lock->word, &mine, 0, false, __ATOMIC_RELEASE,
                                    __ATOMIC_RELAXED);
    }
    held.lock.reset();
    held.locked = false;
}

std::uint32_t load_be32(const unsigned char* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

void store_be32(unsigned char* p, std::uint32_t v) {
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}

int control_read(const BoardDescription& b, unsigned word, std::uint32_t& value) {
    int fd = ::open(b.control_file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return POLLUX_ERR_IO;
    unsigned char buf[4];
    ssize_t n = ::pread(fd, buf, 4, static_cast<off_t>(word) * 4);
    ::close(fd);
    if (n != 4)
        return POLLUX_ERR_IO;
    value = load_be32(buf);
    return POLLUX_OK;
}

int control_write(const BoardDescription& b,
                  std::initializer_list<std::pair<unsigned, std::uint32_t>> words) {
    int fd = ::open(b.control_file.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return POLLUX_ERR_IO;
    int code = POLLUX_OK;
    for (auto [word, value] : words) {
        unsigned char buf[4];
        store_be32(buf, value);
        if (::pwrite(fd, buf, 4, static_cast<off_t>(word) * 4) != 4)
            code = POLLUX_ERR_IO;
    }
    ::close(fd);
    return code;
}

template <typename T> T swap_bytes(T v) {
    if constexpr (sizeof(T) == 2)
        return __builtin_bswap16(v);
    else if constexpr (sizeof(T) == 4)
        return __builtin_bswap32(v);
    else
        return __builtin_bswap64(v);
}

// Whole blocks between big-endian board memory and host-order units, in one
// loop that the compiler vectorises.
template <typename T> void from_board(T* out, const unsigned char* p, std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i) {
        T v;
        std::memcpy(&v, p + std::size_t{i} * sizeof(T), sizeof(T));
        out[i] = swap_bytes(v);
    }
}

template <typename T> void to_board(unsigned char* p, const T* in, std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i) {
        const T v = swap_bytes(in[i]);
        std::memcpy(p + std::size_t{i} * sizeof(T), &v, sizeof(T));
    }
}

template <typename T>
int read_units(std::int32_t h, std::int32_t index, std::uint32_t addr, std::uint32_t count,
               T* buffer) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    const BoardDescription* b = nullptr;
    if (int code = check_running(s, h, index, b))
        return code;
    if (!buffer && count)
        return POLLUX_ERR_ARGUMENT;
    int code = POLLUX_OK;
    unsigned char* p = locate(s, *b, addr, std::uint64_t{count} * sizeof(T), code);
    if (!p)
        return code;
    from_board(buffer, p, count);
    return POLLUX_OK;
}

template <typename T>
int write_units(std::int32_t h, std::int32_t index, std::uint32_t addr, std::uint32_t count,
                const T* buffer) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    const BoardDescription* b = nullptr;
    if (int code = check_running(s, h, index, b))
        return code;
    if (!buffer && count)
        return POLLUX_ERR_ARGUMENT;
    int code = POLLUX_OK;
    unsigned char* p = locate(s, *b, addr, std::uint64_t{count} * sizeof(T), code);
    if (!p)
        return code;
    to_board(p, buffer, count);
    ring(s, *b);
    return POLLUX_OK;
}

// The list and the file's length in bytes (what write_allocations needs to
// know whether the file must be cut).
std::vector<std::pair<std::uint32_t, std::uint32_t>> read_allocations(int fd, std::size_t& bytes) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> list;
    std::string text;
    char chunk[4096];
    off_t at = 0;
    bytes = 0;
    for (;;) {
        const ssize_t got = ::pread(fd, chunk, sizeof chunk, at);
        if (got < 0)
            bytes = std::numeric_limits<std::size_t>::max(); // length unknown: always cut
        if (got <= 0)
            break;
        text.append(chunk, static_cast<std::size_t>(got));
        at += got;
        // A short read of a regular file is its end (the file only changes
        // under the lock held here): no second read for the usual short list.
        if (static_cast<std::size_t>(got) < sizeof chunk)
            break;
    }
    bytes = std::max(bytes, text.size());
    std::istringstream in(text);
    std::uint32_t a = 0, n = 0;
    while (in >> a >> n)
        list.emplace_back(a, n);
    std::sort(list.begin(), list.end());
    return list;
}

// Writes the list over the file; bytes is the file's length before and after.
bool write_allocations(int fd, const std::vector<std::pair<std::uint32_t, std::uint32_t>>& list,
                       std::size_t& bytes) {
    const std::size_t old_bytes = bytes;
    bytes = std::numeric_limits<std::size_t>::max(); // unknown until written
    std::string text;
    for (auto [a, n] : list)
        text += std::to_string(a) + ' ' + std::to_string(n) + '\n';
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t put =
            ::pwrite(fd, text.data() + done, text.size() - done, static_cast<off_t>(done));
        if (put <= 0)
            return false;
        done += static_cast<std::size_t>(put);
    }
    // A list that did not get shorter covers the old text: nothing to cut.
    if (text.size() < old_bytes && ::ftruncate(fd, static_cast<off_t>(text.size())) != 0)
        return false;
    bytes = text.size();
    return true;
}

// The host's allocations live in a small text file beside the board, one
// "address size" line each, read and changed only under the host-memory lock
// (the second word of board.lock, taken as the board lock is) so that host
// applications in several processes never hand out the same memory. The file
// stays open with the board's mapping; the list is rewritten in place (every
// reader holds the lock), with no new file and no rename, which on a
// journalling file system may wait for the disk.
struct HostMemFile {
    int fd = -1;
    HostMemFile(State& s, Mapping* m, const BoardDescription& b) {
        if (!m)
            return;
        if (!m->lock)
            m->lock = open_lock_file(b.folder);
        if (m->hostmem_alloc < 0)
            m->hostmem_alloc =
                ::open((b.folder + "/hostmem.alloc").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        const std::string root = board_root(b.folder);
        if (!m->lock || m->hostmem_alloc < 0 || !ensure_owner_file(s, root))
            return;
        lock = m->lock;
        take_waiting(s, lock->word + 1, root);
        fd = m->hostmem_alloc;
        token = s.owner.token;
        mapping = m;
    }
    // The allocations, read from the file unless no one changed it since this
    // process last saw it.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> list() {
        const std::uint64_t generation = __atomic_load_n(lock->word + 2, __ATOMIC_ACQUIRE);
        if (!mapping->hostmem_known || generation != mapping->hostmem_generation) {
            mapping->hostmem_list = read_allocations(fd, mapping->hostmem_bytes);
            mapping->hostmem_generation = generation;
            mapping->hostmem_known = true;
        }
        return mapping->hostmem_list;
    }
    bool store(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& list) {
        const bool written = write_allocations(fd, list, mapping->hostmem_bytes);
        // Counted up even when the write failed half-way: the others read the
        // file again.
        mapping->hostmem_generation = __atomic_add_fetch(lock->word + 2, 1, __ATOMIC_RELEASE);
        mapping->hostmem_list = list;
        mapping->hostmem_known = written;
        return written;
    }
    ~HostMemFile() {
        if (lock) {
            std::uint64_t mine = token;
            __atomic_compare_exchange_n(lock->word + 1, &mine, 0, false, __ATOMIC_RELEASE,
                                        __ATOMIC_RELAXED);
        }
    }
    HostMemFile(const HostMemFile&) = delete;
    HostMemFile& operator=(const HostMemFile&) = delete;

private:
    std::shared_ptr<LockFile> lock;
    std::uint64_t token = 0;
    Mapping* mapping = nullptr;
};

// The region the host may allocate from: the description's keys when given,
// else the host-memory words of the configuration section that the program's
// map file locates.
bool host_region(State& s, const BoardDescription& b, std::uint64_t& start, std::uint64_t& bytes) {
    if (b.hostmem_size != 0) {
        start = b.hostmem_base;
        bytes = b.hostmem_size;
        return true;
    }
    if (b.application.empty())
        return false;
    const std::string map = std::filesystem::path(b.application).replace_extension(".map").string();
    VAR_AddrTable* table = nullptr;
    if (VAR_init_addr_table(map.c_str(), &table) != 0)
        return false;
    std::uint32_t start_word = 0, size_word = 0;
    const bool found = VAR_get_addr("__cfg_memptr_hostmem_start", &start_word, table) == 0 &&
                       VAR_get_addr("__cfg_hostmem_size", &size_word, table) == 0;
    VAR_dispose_addr_table(table);
    if (!found)
        return false;
    int code = POLLUX_OK;
    const unsigned char* p = locate(s, b, start_word, 4, code);
    const unsigned char* q = locate(s, b, size_word, 4, code);
    if (!p || !q)
        return false;
    start = load_be32(p);
    bytes = load_be32(q);
    return true;
}

bool copy_bounded(char* dst, std::size_t capacity, const std::string& text) {
    if (text.size() + 1 > capacity)
        return false;
    std::memcpy(dst, text.c_str(), text.size() + 1);
    return true;
}

} // namespace

extern "C" int Pollux_RegisterHostApp(std::int32_t* handle, const char* name, std::uint32_t* word) {
    if (!handle || !name)
        return POLLUX_ERR_ARGUMENT;
    State& s = state();
    std::lock_guard lock(s.mutex);
    const std::string root = korvant::boards::board_directory();
    std::string dir = root + "/.hostapps";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    sweep_owner_files(root);
    for (std::int32_t h = first_handle; h <= last_handle; ++h) {
        if (s.handles.count(h))
            continue;
        int fd = -1;
        int code = take_flock(dir + "/" + std::to_string(h) + ".lock", fd);
        if (code == POLLUX_ERR_IO)
            return code;
        if (code != POLLUX_OK)
            continue;
        std::string n(name, ::strnlen(name, 8));
        if (::ftruncate(fd, 0) == 0 && ::pwrite(fd, n.c_str(), n.size(), 0) < 0) {
            // The name is only a note for people looking at the directory.
        }
        s.handles[h] = fd;
        *handle = h;
        if (word)
            *word = 0;
        return POLLUX_OK;
    }
    return POLLUX_ERR_FULL;
}

extern "C" int Pollux_UnregisterHostApp(std::int32_t* handle) {
    if (!handle)
        return POLLUX_ERR_ARGUMENT;
    State& s = state();
    std::lock_guard lock(s.mutex);
    auto it = s.handles.find(*handle);
    if (it == s.handles.end())
        return POLLUX_ERR_HANDLE;
    for (auto l = s.board_locks.begin(); l != s.board_locks.end();) {
        if (l->first.first != *handle) {
            ++l;
            continue;
        }
        auto m = s.mappings.find(l->first.second);
        if (l->second.locked && m != s.mappings.end() &&
            m->second.incarnation == l->second.incarnation && m->second.locks_held > 0)
            --m->second.locks_held;
        if (l->second.locked)
            release_board_lock(s, l->second);
        l = s.board_locks.erase(l);
    }
    for (auto l = s.program_locks.begin(); l != s.program_locks.end();) {
        if (l->first.first != *handle) {
            ++l;
            continue;
        }
        ::close(l->second);
        l = s.program_locks.erase(l);
    }
    ::close(it->second);
    s.handles.erase(it);
    *handle = 0;
    // With no handle left this process holds no board lock: its owner files go.
    if (s.handles.empty()) {
        for (auto& [root, fd] : s.owner.files) {
            ::unlink(owner_path(root, s.owner.token).c_str());
            ::close(fd);
        }
        s.owner.files.clear();
    }
    return POLLUX_OK;
}

// The board lock: the lock word of the board's folder (see LockFile), mapped
// again when the board came back in a new folder (a new memory file).
extern "C" int Pollux_LockBoard(std::int32_t h, std::int32_t index) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    const BoardDescription* b = nullptr;
    if (int code = check(s, h, index, b))
        return code;
    HeldLock& held = s.board_locks[std::make_pair(h, b->folder)];
    if (held.locked)
        return POLLUX_OK;
    // Another handle of this process holding it is a conflict, as between
    // processes.
    for (const auto& [key, other] : s.board_locks)
        if (other.locked && key.second == b->folder)
            return POLLUX_ERR_LOCKED;
    Mapping* m = mapping(s, *b);
    Mapping& slot = s.mappings[b->folder];
    if (!slot.lock)
        slot.lock = open_lock_file(b->folder);
    const std::string root = board_root(b->folder);
    if (!slot.lock || !ensure_owner_file(s, root))
        return POLLUX_ERR_IO;
    if (int code = take_board_lock(s, *slot.lock, root))
        return code;
    held.lock = slot.lock;
    held.incarnation = m ? m->incarnation : 0;
    held.locked = true;
    if (m && held.incarnation == m->incarnation)
        ++m->locks_held;
    return POLLUX_OK;
}

extern "C" int Pollux_UnlockBoard(std::int32_t h, std::int32_t index) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    const BoardDescription* b = nullptr;
    if (int code = check(s, h, index, b))
        return code;
    auto it = s.board_locks.find(std::make_pair(h, b->folder));
    if (it == s.board_locks.end() || !it->second.locked)
        return POLLUX_OK;
    HeldLock& held = it->second;
    release_board_lock(s, held);
    auto m = s.mappings.find(b->folder);
    if (m != s.mappings.end() && m->second.incarnation == held.incarnation &&
        m->second.locks_held > 0)
        --m->second.locks_held;
    return POLLUX_OK;
}

extern "C" int Pollux_LockProgram(std::int32_t h, std::int32_t index) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    const BoardDescription* b = nullptr;
    if (int code = check(s, h, index, b))
        return code;
    int code = lock_file(s.program_locks, h, b->folder, "program.lock");
    return code == POLLUX_ERR_LOCKED ? POLLUX_ERR_PROGLOCK : code;
}

extern "C" int Pollux_UnlockProgram(std::int32_t h, std::int32_t index) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    const BoardDescription* b = nullptr;
    if (int code = check(s, h, index, b))
        return code;
    if (!s.program_locks.count(std::make_pair(h, b->folder)))
        return POLLUX_ERR_PROGLOCK;
    unlock_file(s.program_locks, h, b->folder);
    return POLLUX_OK;
}

extern "C" int Pollux_GetBoardName(std::int32_t h, std::int32_t index, char* name) {
    if (!name)
        return POLLUX_ERR_ARGUMENT;
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (!registered(s, h))
        return POLLUX_ERR_HANDLE;
    rescan(s);
    const BoardDescription* b = board_at(s, index);
    if (!b)
        return POLLUX_ERR_BOARD;
    return copy_bounded(name, 12, b->name) ? POLLUX_OK : POLLUX_ERR_BOARD;
}

extern "C" int Pollux_GetBoardType(std::int32_t h, std::int32_t index, std::uint32_t* type) {
    if (!type)
        return POLLUX_ERR_ARGUMENT;
    State& s = state();
    std::lock_guard lock(s.mutex);
    const BoardDescription* b = nullptr;
    if (int code = check(s, h, index, b))
        return code;
    *type = b->type;
    return POLLUX_OK;
}

namespace {

// Counts one request up; a board without a runner (memory only) is served at
// once, and the board state follows.
int request(State& s, const BoardDescription& b, unsigned requests, unsigned served,
            std::optional<std::uint32_t> state) {
    using namespace korvant::boards;
    std::uint32_t count = 0;
    if (int code = control_read(b, requests, count))
        return code;
    ++count;
    int code = POLLUX_OK;
    if (b.runner_pid != 0)
        code = control_write(b, {{requests, count}});
    else if (state)
        code = control_write(b, {{requests, count}, {served, count}, {BoardState, *state}});
    else
        code = control_write(b, {{requests, count}});
    if (code == POLLUX_OK && mapping(s, b))
        ring(s, b);
    return code;
}

} // namespace

extern "C" int Pollux_ResetBoard(std::int32_t h, std::int32_t index) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    const BoardDescription* b = nullptr;
    if (int code = check_running(s, h, index, b))
        return code;
    if (program_locked_by_other(s, h, b->folder))
        return POLLUX_ERR_PROGLOCK;
    using namespace korvant::boards;
    return request(s, *b, ResetRequests, ResetsServed, StateHalted);
}

extern "C" int Pollux_IsBoardReset(std::int32_t h, std::int32_t index, std::uint32_t* value) {
    if (!value)
        return POLLUX_ERR_ARGUMENT;
    State& s = state();
    std::lock_guard lock(s.mutex);
    const BoardDescription* b = nullptr;
    if (int code = check(s, h, index, b))
        return code;
    using namespace korvant::boards;
    std::uint32_t board_state = 0, requests = 0, served = 0;
    if (int code = control_read(*b, BoardState, board_state))
        return code;
    if (int code = control_read(*b, ResetRequests, requests))
        return code;
    if (int code = control_read(*b, ResetsServed, served))
        return code;
    *value = board_state == StateHalted || requests != served ? 1 : 0;
    return POLLUX_OK;
}

extern "C" int Pollux_StartBoard(std::int32_t h, std::int32_t index) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    const BoardDescription* b = nullptr;
    if (int code = check_running(s, h, index, b))
        return code;
    if (program_locked_by_other(s, h, b->folder))
        return POLLUX_ERR_PROGLOCK;
    using namespace korvant::boards;
    return request(s, *b, StartRequests, StartsServed,
                   b->application.empty() ? StateLoaded : StateRunning);
}

extern "C" int Pollux_GetProgramState(std::int32_t h, std::int32_t index, std::uint32_t* value) {
    if (!value)
        return POLLUX_ERR_ARGUMENT;
    State& s = state();
    std::lock_guard lock(s.mutex);
    const BoardDescription* b = nullptr;
    if (int code = check(s, h, index, b))
        return code;
    std::uint32_t board_state = 0;
    if (int code = control_read(*b, korvant::boards::BoardState, board_state))
        return code;
    // A runner that has gone away left its last state behind; nothing runs.
    *value = board_state == korvant::boards::StateRunning && runner_alive(s, index, b) ? 1 : 0;
    return POLLUX_OK;
}

extern "C" int Pollux_GetBoardInfo(std::int32_t h, std::int32_t index, std::uint32_t* record) {
    if (!record)
        return POLLUX_ERR_ARGUMENT;
    State& s = state();
    std::lock_guard lock(s.mutex);
    const BoardDescription* b = nullptr;
    if (int code = check(s, h, index, b))
        return code;
    std::size_t size = 0;
    memory(s, *b, size);
    std::fill(record, record + 16, 0u);
    record[0] = b->type;
    record[1] = b->serial;
    record[2] = static_cast<std::uint32_t>(size);
    record[3] = b->memory_base;
    record[4] = 0xFFFF; // no partner board
    return POLLUX_OK;
}

extern "C" int Pollux_InterruptBoard(std::int32_t h, std::int32_t index) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    const BoardDescription* b = nullptr;
    if (int code = check_running(s, h, index, b))
        return code;
    using namespace korvant::boards;
    // The interrupt stays pending until the runner delivers it.
    return request(s, *b, HostInterruptRequests, HostInterruptsServed, std::nullopt);
}

extern "C" int Pollux_GetInterruptState(std::int32_t h, std::int32_t index, std::uint32_t* value) {
    if (!value)
        return POLLUX_ERR_ARGUMENT;
    State& s = state();
    std::lock_guard lock(s.mutex);
    const BoardDescription* b = nullptr;
    if (int code = check(s, h, index, b))
        return code;
    using namespace korvant::boards;
    std::uint32_t requests = 0, served = 0;
    if (int code = control_read(*b, HostInterruptRequests, requests))
        return code;
    if (int code = control_read(*b, HostInterruptsServed, served))
        return code;
    *value = requests != served ? 1 : 0;
    return POLLUX_OK;
}

extern "C" int Pollux_WriteWord(std::int32_t h, std::int32_t board, std::uint32_t addr,
                                std::uint32_t value) {
    return write_units<std::uint32_t>(h, board, addr, 1, &value);
}

extern "C" int Pollux_WriteBlock(std::int32_t h, std::int32_t board, std::uint32_t addr,
                                 std::uint32_t count, const std::uint32_t* buffer) {
    return write_units(h, board, addr, count, buffer);
}

extern "C" int Pollux_ReadWord(std::int32_t h, std::int32_t board, std::uint32_t addr,
                               std::uint32_t* value) {
    if (!value)
        return POLLUX_ERR_ARGUMENT;
    return read_units<std::uint32_t>(h, board, addr, 1, value);
}

extern "C" int Pollux_ReadBlock(std::int32_t h, std::int32_t board, std::uint32_t addr,
                                std::uint32_t count, std::uint32_t* buffer) {
    return read_units(h, board, addr, count, buffer);
}

extern "C" int Pollux_WriteBlock16(std::int32_t h, std::int32_t board, std::uint32_t addr,
                                   std::uint32_t count, const std::uint16_t* buffer) {
    return write_units(h, board, addr, count, buffer);
}

extern "C" int Pollux_ReadBlock16(std::int32_t h, std::int32_t board, std::uint32_t addr,
                                  std::uint32_t count, std::uint16_t* buffer) {
    return read_units(h, board, addr, count, buffer);
}

extern "C" int Pollux_WriteBlock64(std::int32_t h, std::int32_t board, std::uint32_t addr,
                                   std::uint32_t count, const std::uint64_t* buffer) {
    return write_units(h, board, addr, count, buffer);
}

extern "C" int Pollux_ReadBlock64(std::int32_t h, std::int32_t board, std::uint32_t addr,
                                  std::uint32_t count, std::uint64_t* buffer) {
    return read_units(h, board, addr, count, buffer);
}

extern "C" int Pollux_AllocBoardMem(std::int32_t h, std::int32_t index, std::uint32_t bytes,
                                    std::uint32_t* addr) {
    if (!addr || bytes == 0)
        return POLLUX_ERR_ARGUMENT;
    State& s = state();
    std::lock_guard lock(s.mutex);
    const BoardDescription* b = nullptr;
    if (int code = check_running(s, h, index, b))
        return code;
    const std::uint64_t unit = korvant::boards::is_word_addressed(b->type) ? 4 : 1;
    // Blocks start on 8-byte boundaries so that doubles in them stay aligned.
    const std::uint64_t span = ((std::uint64_t{bytes} + 7) / 8 * 8) / unit;
    std::uint64_t region_start = 0, region_bytes = 0;
    if (!host_region(s, *b, region_start, region_bytes))
        return POLLUX_ERR_NOMEM;
    HostMemFile file(s, mapping(s, *b), *b);
    if (file.fd < 0)
        return POLLUX_ERR_IO;
    auto list = file.list();
    std::uint64_t cursor = region_start;
    const std::uint64_t end = region_start + region_bytes / unit;
    for (auto [a, n] : list) {
        if (a >= cursor + span)
            break;
        cursor = std::max<std::uint64_t>(cursor, std::uint64_t{a} + n);
    }
    if (cursor + span > end)
        return POLLUX_ERR_NOMEM;
    list.emplace_back(static_cast<std::uint32_t>(cursor), static_cast<std::uint32_t>(span));
    if (!file.store(list))
        return POLLUX_ERR_IO;
    *addr = static_cast<std::uint32_t>(cursor);
    return POLLUX_OK;
}

extern "C" int Pollux_FreeBoardMem(std::int32_t h, std::int32_t index, std::uint32_t addr) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    const BoardDescription* b = nullptr;
    if (int code = check_running(s, h, index, b))
        return code;
    HostMemFile file(s, mapping(s, *b), *b);
    if (file.fd < 0)
        return POLLUX_ERR_IO;
    auto list = file.list();
    auto it = std::find_if(list.begin(), list.end(), [&](auto& e) { return e.first == addr; });
    if (it == list.end())
        return POLLUX_ERR_ARGUMENT;
    list.erase(it);
    return file.store(list) ? POLLUX_OK : POLLUX_ERR_IO;
}

extern "C" int Pollux_FindBoard(std::int32_t h, const char* name, std::int32_t* index) {
    if (!name || !index)
        return POLLUX_ERR_ARGUMENT;
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (!registered(s, h))
        return POLLUX_ERR_HANDLE;
    rescan(s);
    std::string wanted(name, ::strnlen(name, 12));
    for (std::size_t i = 0; i < s.boards.size(); ++i) {
        if (s.present[i] && ::strcasecmp(s.boards[i].name.c_str(), wanted.c_str()) == 0) {
            *index = static_cast<std::int32_t>(i);
            return POLLUX_OK;
        }
    }
    return POLLUX_ERR_BOARD;
}

extern "C" int Pollux_GetApplInfo(std::int32_t h, std::int32_t index, char* path, char* stamp) {
    if (!path || !stamp)
        return POLLUX_ERR_ARGUMENT;
    State& s = state();
    std::lock_guard lock(s.mutex);
    const BoardDescription* b = nullptr;
    if (int code = check_running(s, h, index, b))
        return code;
    // The runner may have started a program since the boards were listed.
    std::string error;
    if (auto fresh = korvant::boards::read_board(b->folder, error))
        s.boards[static_cast<std::size_t>(index)] = *fresh;
    if (b->application.size() > 255)
        return POLLUX_ERR_PATH;
    std::string when;
    struct stat st {};
    std::string map = std::filesystem::path(b->application).replace_extension(".map").string();
    if (!b->application.empty() &&
        (::stat(b->application.c_str(), &st) == 0 || ::stat(map.c_str(), &st) == 0)) {
        std::tm tm{};
        ::localtime_r(&st.st_mtime, &tm);
        char buf[32];
        std::strftime(buf, sizeof buf, "%Y%m%d%H%M%S", &tm);
        when = buf;
    }
    copy_bounded(path, 256, b->application);
    copy_bounded(stamp, 16, when.substr(0, 15));
    return POLLUX_OK;
}

KORVANT_ORDINAL_TABLE(
    KORVANT_ORDINAL(1, Pollux_RegisterHostApp), KORVANT_ORDINAL(2, Pollux_UnregisterHostApp),
    KORVANT_ORDINAL(4, Pollux_LockBoard), KORVANT_ORDINAL(5, Pollux_UnlockBoard),
    KORVANT_ORDINAL(6, Pollux_LockProgram), KORVANT_ORDINAL(7, Pollux_UnlockProgram),
    KORVANT_ORDINAL(8, Pollux_GetBoardName), KORVANT_ORDINAL(12, Pollux_GetBoardType),
    KORVANT_ORDINAL(14, Pollux_ResetBoard), KORVANT_ORDINAL(15, Pollux_IsBoardReset),
    KORVANT_ORDINAL(16, Pollux_StartBoard), KORVANT_ORDINAL(17, Pollux_GetProgramState),
    KORVANT_ORDINAL(25, Pollux_GetBoardInfo), KORVANT_ORDINAL(27, Pollux_InterruptBoard),
    KORVANT_ORDINAL(28, Pollux_GetInterruptState), KORVANT_ORDINAL(41, Pollux_WriteWord),
    KORVANT_ORDINAL(42, Pollux_WriteBlock), KORVANT_ORDINAL(43, Pollux_ReadWord),
    KORVANT_ORDINAL(44, Pollux_ReadBlock), KORVANT_ORDINAL(45, Pollux_AllocBoardMem),
    KORVANT_ORDINAL(46, Pollux_FreeBoardMem), KORVANT_ORDINAL(85, Pollux_FindBoard),
    KORVANT_ORDINAL(91, Pollux_GetApplInfo), KORVANT_ORDINAL(101, Pollux_WriteBlock16),
    KORVANT_ORDINAL(103, Pollux_ReadBlock16), KORVANT_ORDINAL(105, Pollux_WriteBlock64),
    KORVANT_ORDINAL(107, Pollux_ReadBlock64));
