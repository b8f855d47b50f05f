/*
 * Implements the Win32 environment calls over getenv, setenv and unsetenv. Each A and W pair
 * shares one template, which converts names to UTF-8, works on the process environment under a
 * single mutex and converts results back for wide callers. Failures are reported through
 * SetLastError.
 */
#include "win32/environment.h"

#include "win32/textconv.h"

#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>

namespace {

std::mutex& EnvironmentMutex() {
    static std::mutex mutex;
    return mutex;
}

// Returns a copy made under the lock, because a later setenv or unsetenv may invalidate the
// pointer getenv gave.
std::optional<std::string> Lookup(const std::string& name) {
    std::lock_guard guard(EnvironmentMutex());
    const char* value = std::getenv(name.c_str());
    if (!value)
        return std::nullopt;
    return std::string(value);
}

// An "=" would end the name early in the environment's NAME=value form.
bool ValidName(const std::string& name) {
    return !name.empty() && name.find('=') == std::string::npos;
}

template <typename C> DWORD GetVariable(const C* name, C* buffer, DWORD size) {
    if (!name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const std::string key = korvant::ToUtf8(std::basic_string_view<C>(name));
    const auto value = ValidName(key) ? Lookup(key) : std::nullopt;
    if (!value) {
        SetLastError(ERROR_ENVVAR_NOT_FOUND);
        return 0;
    }
    // With size 0 nothing can fit, so a null buffer simply asks for the size needed.
    if (!buffer)
        size = 0;
    // Windows leaves a too small buffer untouched; the caller asks again.
    std::basic_string<C> text;
    if constexpr (sizeof(C) == 1)
        text = *value;
    else
        text = korvant::ToWide(*value);
    // Sizes count characters of type C. The value "abc" needs 4: a size of 3 returns 4 and writes
    // nothing, while a size of 4 copies it and returns 3.
    if (text.size() + 1 > size)
        return static_cast<DWORD>(text.size() + 1);
    std::copy(text.begin(), text.end(), buffer);
    buffer[text.size()] = C(0);
    // An empty value also returns 0; the cleared error tells it apart from an unset variable.
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(text.size());
}

template <typename C> BOOL SetVariable(const C* name, const C* value) {
    if (!name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::string key = korvant::ToUtf8(std::basic_string_view<C>(name));
    if (!ValidName(key)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Held across the check and the change, so both see the same state. Lookup must not be called
    // from here, as it would lock the same non-recursive mutex again.
    std::lock_guard guard(EnvironmentMutex());
    if (!value) {
        if (!std::getenv(key.c_str())) {
            SetLastError(ERROR_ENVVAR_NOT_FOUND);
            return FALSE;
        }
        ::unsetenv(key.c_str());
        return TRUE;
    }
    const std::string text = korvant::ToUtf8(std::basic_string_view<C>(value));
    if (::setenv(key.c_str(), text.c_str(), 1) != 0) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    return TRUE;
}

// Scans for pairs of % from left to right. With only B set to "x", "%A%B%" first yields "%A", then
// restarts at the second % and finds B, giving "%Ax". Inserted values are not scanned again.
template <typename C> DWORD Expand(const C* source, C* buffer, DWORD size) {
    if (!source) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const std::string text = korvant::ToUtf8(std::basic_string_view<C>(source));
    std::string out;
    for (size_t pos = 0; pos < text.size();) {
        const size_t open = text.find('%', pos);
        const size_t close = open == std::string::npos ? open : text.find('%', open + 1);
        // Without a closing % the rest is plain text.
        if (close == std::string::npos) {
            out += text.substr(pos);
            break;
        }
        out += text.substr(pos, open - pos);
        const std::string name = text.substr(open + 1, close - open - 1);
        const auto value = ValidName(name) ? Lookup(name) : std::nullopt;
        if (value) {
            out += *value;
            pos = close + 1;
        } else {
            // Unknown: keep the first % and look for a name from the second one.
            out += '%';
            out += name;
            pos = close;
        }
    }
    std::basic_string<C> result;
    if constexpr (sizeof(C) == 1)
        result = out;
    else
        result = korvant::ToWide(out);
    // Unlike GetVariable, the result includes the terminator even when the text fits.
    const auto needed = static_cast<DWORD>(result.size() + 1);
    if (!buffer || needed > size)
        return needed;
    std::copy(result.begin(), result.end(), buffer);
    buffer[result.size()] = C(0);
    return needed;
}

} // namespace

extern "C" {

DWORD GetEnvironmentVariableA(LPCSTR lpName, LPSTR lpBuffer, DWORD nSize) {
    return GetVariable(lpName, lpBuffer, nSize);
}
DWORD GetEnvironmentVariableW(LPCWSTR lpName, LPWSTR lpBuffer, DWORD nSize) {
    return GetVariable(lpName, lpBuffer, nSize);
}
BOOL SetEnvironmentVariableA(LPCSTR lpName, LPCSTR lpValue) {
    return SetVariable(lpName, lpValue);
}
BOOL SetEnvironmentVariableW(LPCWSTR lpName, LPCWSTR lpValue) {
    return SetVariable(lpName, lpValue);
}
DWORD ExpandEnvironmentStringsA(LPCSTR lpSrc, LPSTR lpDst, DWORD nSize) {
    return Expand(lpSrc, lpDst, nSize);
}
DWORD ExpandEnvironmentStringsW(LPCWSTR lpSrc, LPWSTR lpDst, DWORD nSize) {
    return Expand(lpSrc, lpDst, nSize);
}

} // extern "C"
