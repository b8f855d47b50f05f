/*
 * Implements Win32 critical sections, mutexes, events and waits with the C++ standard library. A
 * critical section stands alone, holding a heap-allocated recursive mutex in the caller's
 * structure. Mutexes and events instead live in one table inside the process, guarded by a single
 * lock and reached through handles. A wait tries to take its object and otherwise sleeps on the
 * table's shared condition, which releasing a mutex or setting an event notifies; each woken
 * thread then tries its own object again.
 */
#include "win32/sync.h"

#include "win32/textconv.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace {

// ---------------------------------------------------------------------------
// Critical sections

std::recursive_mutex* SectionOf(LPCRITICAL_SECTION section) {
    // A null section, or one whose impl is null after deletion, yields null, so entering and
    // leaving do nothing and trying to enter reports FALSE.
    return section ? static_cast<std::recursive_mutex*>(section->impl) : nullptr;
}

// ---------------------------------------------------------------------------
// Kernel objects

enum class Kind { mutex, event };

struct Object {
    Kind kind;
    std::string name;
    // Mutex: the owning thread and how often it acquired the mutex.
    std::optional<std::thread::id> owner;
    // Above zero exactly while owner is set: a mutex created as owned starts at 1, one more wait
    // by that thread makes it 2, and two releases then free it.
    unsigned recursion = 0;
    // Event.
    bool manualReset = false;
    bool signaled = false;
};

// One lock and one condition for all objects: waits are rare and short, and a
// single condition keeps wake-ups simple and correct.
struct Objects {
    std::mutex mutex;
    std::condition_variable changed;
    // Handles own the object jointly; several handles to one named object share its state.
    std::map<HANDLE, std::shared_ptr<Object>> handles;
    // Weak, so a name alone doesn't keep its object alive. Mutexes and events share this one set
    // of names.
    std::map<std::string, std::weak_ptr<Object>> names;
    ULONG_PTR nextHandle = 0x1000;
};

Objects& TheObjects() {
    static Objects objects;
    return objects;
}

HANDLE AddHandle(Objects& objects, std::shared_ptr<Object> object) {
    const auto handle = reinterpret_cast<HANDLE>(objects.nextHandle);
    // Values run 0x1000, 0x1004, 0x1008 and are not handed out again after closing, so a stale
    // handle fails the lookup instead of reaching a newer object.
    objects.nextHandle += 4;
    objects.handles.emplace(handle, std::move(object));
    return handle;
}

// The caller holds the objects' lock. The returned shared_ptr keeps the object alive even if
// another thread closes the handle during a wait.
std::shared_ptr<Object> Find(Objects& objects, HANDLE handle) {
    auto it = objects.handles.find(handle);
    return it == objects.handles.end() ? nullptr : it->second;
}

template <typename C>
HANDLE Create(Kind kind, const C* name, bool initialOwner, bool manualReset, bool initialState) {
    Objects& objects = TheObjects();
    std::lock_guard guard(objects.mutex);
    std::string key;
    if (name && name[0]) {
        // Narrow and wide names both become one string key, so the A and W calls can open the same
        // object.
        key = korvant::ToUtf8(std::basic_string_view<C>(name));
        // An expired entry counts as absent and is overwritten further down with the new object.
        if (auto existing = objects.names[key].lock()) {
            if (existing->kind != kind) {
                SetLastError(ERROR_INVALID_HANDLE);
                return nullptr;
            }
            // The initial owner and state arguments are ignored for an existing object; a caller
            // that asked for ownership must still wait for it.
            HANDLE handle = AddHandle(objects, existing);
            SetLastError(ERROR_ALREADY_EXISTS);
            return handle;
        }
    }
    auto object = std::make_shared<Object>();
    object->kind = kind;
    object->name = key;
    if (kind == Kind::mutex && initialOwner) {
        object->owner = std::this_thread::get_id();
        object->recursion = 1;
    }
    object->manualReset = manualReset;
    object->signaled = initialState;
    if (!key.empty())
        objects.names[key] = object;
    // Clears the last error, so that a caller testing for ERROR_ALREADY_EXISTS doesn't see a value
    // left by an earlier call.
    SetLastError(ERROR_SUCCESS);
    return AddHandle(objects, std::move(object));
}

// Takes the object for the calling thread when it is free; the caller holds
// the objects' lock.
bool TryTake(Object& object) {
    const auto self = std::this_thread::get_id();
    if (object.kind == Kind::mutex) {
        if (object.owner && *object.owner != self)
            return false;
        object.owner = self;
        ++object.recursion;
        return true;
    }
    // Taking an auto-reset event clears it, so one SetEvent lets a single waiter through; a
    // manual-reset event stays signaled until ResetEvent.
    if (!object.signaled)
        return false;
    if (!object.manualReset)
        object.signaled = false;
    return true;
}

} // namespace

extern "C" {

void InitializeCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
    if (lpCriticalSection)
        lpCriticalSection->impl = new std::recursive_mutex;
}

BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION lpCriticalSection, DWORD) {
    InitializeCriticalSection(lpCriticalSection);
    return lpCriticalSection ? TRUE : FALSE;
}

void EnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
    if (auto* mutex = SectionOf(lpCriticalSection))
        mutex->lock();
}

BOOL TryEnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
    auto* mutex = SectionOf(lpCriticalSection);
    // The mutex is recursive, so the thread already inside can enter again and owes one more
    // leave.
    return mutex && mutex->try_lock() ? TRUE : FALSE;
}

void LeaveCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
    if (auto* mutex = SectionOf(lpCriticalSection))
        mutex->unlock();
}

void DeleteCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
    if (!lpCriticalSection)
        return;
    delete SectionOf(lpCriticalSection);
    lpCriticalSection->impl = nullptr;
}

HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES, BOOL bInitialOwner, LPCSTR lpName) {
    return Create(Kind::mutex, lpName, bInitialOwner, false, false);
}

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL bInitialOwner, LPCWSTR lpName) {
    return Create(Kind::mutex, lpName, bInitialOwner, false, false);
}

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES, BOOL bManualReset, BOOL bInitialState, LPCSTR lpName) {
    return Create(Kind::event, lpName, false, bManualReset, bInitialState);
}

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES, BOOL bManualReset, BOOL bInitialState, LPCWSTR lpName) {
    return Create(Kind::event, lpName, false, bManualReset, bInitialState);
}

BOOL ReleaseMutex(HANDLE hMutex) {
    Objects& objects = TheObjects();
    std::lock_guard guard(objects.mutex);
    auto object = Find(objects, hMutex);
    if (!object || object->kind != Kind::mutex) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!object->owner || *object->owner != std::this_thread::get_id()) {
        SetLastError(ERROR_NOT_OWNER);
        return FALSE;
    }
    if (--object->recursion == 0) {
        object->owner.reset();
        // Only the outermost release frees the mutex. All waiters are woken because the condition
        // is shared: notify_one could pick a thread waiting for a different object and the wake-up
        // would be lost.
        objects.changed.notify_all();
    }
    return TRUE;
}

static BOOL SetEventState(HANDLE hEvent, bool signaled) {
    Objects& objects = TheObjects();
    std::lock_guard guard(objects.mutex);
    auto object = Find(objects, hEvent);
    if (!object || object->kind != Kind::event) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // The state is a flag, not a count: setting an already signaled event twice still releases
    // just one waiter when it is auto-reset.
    object->signaled = signaled;
    if (signaled)
        objects.changed.notify_all();
    return TRUE;
}

BOOL SetEvent(HANDLE hEvent) {
    return SetEventState(hEvent, true);
}

BOOL ResetEvent(HANDLE hEvent) {
    return SetEventState(hEvent, false);
}

DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
    Objects& objects = TheObjects();
    std::unique_lock lock(objects.mutex);
    auto object = Find(objects, hHandle);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    if (TryTake(*object))
        return WAIT_OBJECT_0;
    // A zero time-out is a pure poll, and the attempt above has already been made.
    if (dwMilliseconds == 0)
        return WAIT_TIMEOUT;
    if (dwMilliseconds == INFINITE) {
        // The predicate has a side effect: when it returns true the object has already been taken
        // under the lock, so nothing may take it again afterwards.
        objects.changed.wait(lock, [&] { return TryTake(*object); });
        return WAIT_OBJECT_0;
    }
    korvant::Clock& clock = korvant::CurrentClock();
    if (!korvant::UsingSystemClock()) {
        // On a test's clock the time-out passes at once: sleeping on the clock
        // moves it to the deadline, and the object gets one last look.
        lock.unlock();
        // Sleeping without the objects' lock lets other threads release or signal the object
        // meanwhile.
        clock.SleepMilliseconds(dwMilliseconds);
        lock.lock();
        return TryTake(*object) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
    }
    // The predicate is tried once more when the time runs out, so an object freed at the last
    // moment is still taken.
    const bool taken = objects.changed.wait_for(lock, std::chrono::milliseconds(dwMilliseconds),
                                                [&] { return TryTake(*object); });
    return taken ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

BOOL CloseHandle(HANDLE hObject) {
    Objects& objects = TheObjects();
    std::lock_guard guard(objects.mutex);
    auto it = objects.handles.find(hObject);
    if (it == objects.handles.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Copied before the erase, which may destroy the object holding the string.
    const std::string name = it->second->name;
    objects.handles.erase(it);
    if (!name.empty()) {
        auto named = objects.names.find(name);
        // The name goes only once no handle or running wait refers to the object; until then,
        // creating by that name opens the same object.
        if (named != objects.names.end() && named->second.expired())
            objects.names.erase(named);
    }
    return TRUE;
}

} // extern "C"
