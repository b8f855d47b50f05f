/*
 * Implements the Win32 file-system calls over POSIX. Each A and W pair shares one template:
 * NativeOf turns the argument into a native path, a POSIX call does the work, and a failure is
 * translated from errno into a Win32 error for SetLastError. Calls that return a path build it as
 * a narrow string and hand it out through CopyResult. Relative paths depend on the current
 * directory, which the whole process shares.
 */
#include "win32/files.h"

#include "win32/paths.h"
#include "win32/textconv.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// An empty result means a null argument, which callers report as an invalid parameter; an empty
// path is still a value.
template <typename C> std::optional<std::string> NativeOf(const C* path) {
    if (!path)
        return std::nullopt;
    return korvant::ToNativePath(korvant::ToUtf8(std::basic_string_view<C>(path)));
}

// ENOENT maps to the general "file not found" here. Callers that can tell a missing directory from
// a missing file handle ENOENT before coming here.
DWORD ErrorFromErrno(int error) {
    switch (error) {
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
        return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
        return ERROR_ACCESS_DENIED;
    case EEXIST:
        return ERROR_ALREADY_EXISTS;
    case ENOTEMPTY:
        return ERROR_DIR_NOT_EMPTY;
    case ENAMETOOLONG:
        return ERROR_FILENAME_EXCED_RANGE;
    case ENOSPC:
        return ERROR_DISK_FULL;
    case EXDEV:
        return ERROR_NOT_SAME_DEVICE;
    case EINVAL:
        return ERROR_INVALID_PARAMETER;
    default:
        return ERROR_INVALID_FUNCTION;
    }
}

BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

// Must directly follow the failed call, since another library call may overwrite errno.
BOOL FailFromErrno() {
    return Fail(ErrorFromErrno(errno));
}

// A missing parent directory is "path not found" on Windows, a missing last
// part "file not found".
DWORD NotFoundError(const std::string& path) {
    const std::string directory = korvant::DirectoryOf(path);
    struct stat info {};
    // An empty directory part or the root is taken to exist, so only other directories are looked
    // up.
    if (!directory.empty() && directory != "/" && ::stat(directory.c_str(), &info) != 0)
        return ERROR_PATH_NOT_FOUND;
    return ERROR_FILE_NOT_FOUND;
}

std::string CurrentDirectory() {
    char buffer[PATH_MAX];
    return ::getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string("/");
}

// Works on the text alone: the path need not exist and symbolic links are not resolved. In the
// directory "/home/u", "a/../b/" becomes "/home/u/a/../b/", then the parts home, u and b, and
// finally "/home/u/b/".
std::string FullPath(const std::string& path) {
    std::string absolute =
        !path.empty() && path.front() == '/' ? path : CurrentDirectory() + '/' + path;
    std::vector<std::string> parts;
    size_t pos = 0;
    // The last part has no slash after it, so slash is capped at the text's length; pos then moves
    // one past the end and stops the loop.
    while (pos <= absolute.size()) {
        const size_t slash = std::min(absolute.find('/', pos), absolute.size());
        const std::string part = absolute.substr(pos, slash - pos);
        if (part == "..") {
            // At the root ".." has nothing to remove and is dropped.
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        pos = slash + 1;
    }
    std::string result;
    for (const auto& part : parts)
        result += '/' + part;
    // A trailing separator names a directory and stays.
    if (!absolute.empty() && absolute.back() == '/' && !result.empty())
        result += '/';
    return result.empty() ? "/" : result;
}

template <typename C> DWORD CopyResult(const std::string& text, C* buffer, DWORD size) {
    // A null buffer counts as having no room, which makes the call a query for the size.
    if (!buffer)
        size = 0;
    return korvant::CopyOut(text, buffer, size);
}

template <typename C> DWORD FullPathName(const C* name, DWORD size, C* buffer, C** filePart) {
    const auto native = NativeOf(name);
    if (!native || native->empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const std::string full = FullPath(*native);
    const DWORD result = CopyResult(full, buffer, size);
    if (filePart && result < size) {
        std::basic_string_view<C> written(buffer, result);
        // In "/data/a.txt" the last slash is at index 5, so the file part starts at 6. A path that
        // ends in "/" has no file part and gives null.
        const size_t slash = written.rfind(C('/'));
        *filePart = slash + 1 < written.size() ? buffer + slash + 1 : nullptr;
    }
    return result;
}

template <typename C> DWORD FileAttributes(const C* name) {
    const auto native = NativeOf(name);
    if (!native) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_FILE_ATTRIBUTES;
    }
    // stat follows symbolic links, so a link reports the attributes of what it points to.
    struct stat info {};
    if (::stat(native->c_str(), &info) != 0) {
        SetLastError(errno == ENOENT ? NotFoundError(*native) : ErrorFromErrno(errno));
        return INVALID_FILE_ATTRIBUTES;
    }
    DWORD attributes = 0;
    if (S_ISDIR(info.st_mode))
        attributes |= FILE_ATTRIBUTE_DIRECTORY;
    // Read-only means that this process may not write, whatever the reason. A directory without
    // write access reports both flags, 0x11.
    if (::access(native->c_str(), W_OK) != 0)
        attributes |= FILE_ATTRIBUTE_READONLY;
    // NORMAL stands alone and is used only when no other flag applies.
    return attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
}

template <typename C> BOOL MakeDirectory(const C* name) {
    const auto native = NativeOf(name);
    if (!native)
        return Fail(ERROR_INVALID_PARAMETER);
    if (::mkdir(native->c_str(), 0777) == 0)
        return TRUE;
    // The last part is what mkdir creates, so ENOENT points to a missing parent.
    return Fail(errno == ENOENT ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(errno));
}

template <typename C> BOOL DropDirectory(const C* name) {
    const auto native = NativeOf(name);
    if (!native)
        return Fail(ERROR_INVALID_PARAMETER);
    // rmdir removes only empty directories.
    return ::rmdir(native->c_str()) == 0 ? TRUE : FailFromErrno();
}

template <typename C> BOOL DropFile(const C* name) {
    const auto native = NativeOf(name);
    if (!native)
        return Fail(ERROR_INVALID_PARAMETER);
    struct stat info {};
    // lstat looks at a link itself, so a link to a directory is not refused here and unlink
    // removes just the link.
    if (::lstat(native->c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        return Fail(ERROR_ACCESS_DENIED);
    if (::unlink(native->c_str()) == 0)
        return TRUE;
    return Fail(errno == ENOENT ? NotFoundError(*native) : ErrorFromErrno(errno));
}

// Copies through a temporary file beside the target, so that a failed copy
// never leaves a half-written target behind.
template <typename C> BOOL Copy(const C* from, const C* to, BOOL failIfExists) {
    const auto source = NativeOf(from);
    const auto target = NativeOf(to);
    if (!source || !target)
        return Fail(ERROR_INVALID_PARAMETER);
    struct stat info {};
    // An early exit that saves copying; the link call below decides again once the data is
    // complete.
    if (failIfExists && ::stat(target->c_str(), &info) == 0)
        return Fail(ERROR_FILE_EXISTS);
    const int in = ::open(source->c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return Fail(errno == ENOENT ? NotFoundError(*source) : ErrorFromErrno(errno));
    // Opening a directory for reading succeeds, so it has to be caught here. This also refills
    // info with the source's mode, which sets the permissions of the new file.
    if (::fstat(in, &info) != 0 || S_ISDIR(info.st_mode)) {
        ::close(in);
        return Fail(ERROR_ACCESS_DENIED);
    }
    // Being in the target's directory keeps the final link or rename on one file system; the
    // process id keeps processes apart.
    const std::string temp = *target + ".copy." + std::to_string(::getpid());
    const int out =
        ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, info.st_mode & 0777);
    if (out < 0) {
        // Saved because close may change errno.
        const int error = errno;
        ::close(in);
        return Fail(error == ENOENT ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(error));
    }
    char buffer[65536];
    bool ok = true;
    while (ok) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero is the end of the source and counts as success; a negative count is a read error.
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        // write may take less than asked: if it takes 40000 of 65536 bytes, the next round offers
        // the remaining 25536.
        for (ssize_t done = 0; ok && done < n;) {
            const ssize_t w = ::write(out, buffer + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            ok = w > 0;
            done += w > 0 ? w : 0;
        }
    }
    const int copyError = errno;
    ::close(in);
    // close stands first so that it runs even after a failed copy; its own failure counts too, as
    // write errors can surface there.
    ok = ::close(out) == 0 && ok;
    bool placed = false;
    // link fails with EEXIST if the target has appeared meanwhile, whereas rename replaces it in
    // one step.
    if (ok)
        placed = failIfExists ? ::link(temp.c_str(), target->c_str()) == 0
                              : ::rename(temp.c_str(), target->c_str()) == 0;
    // Taken before unlink, which fails after a successful rename because the temporary name is
    // already gone. After a link it removes that second name and leaves the target.
    const int placeError = errno;
    ::unlink(temp.c_str());
    if (placed)
        return TRUE;
    if (!ok)
        return Fail(ErrorFromErrno(copyError));
    // A copy reports an existing target as ERROR_FILE_EXISTS, not the ERROR_ALREADY_EXISTS of the
    // general mapping.
    return Fail(placeError == EEXIST ? ERROR_FILE_EXISTS : ErrorFromErrno(placeError));
}

template <typename C> BOOL Move(const C* from, const C* to) {
    const auto source = NativeOf(from);
    const auto target = NativeOf(to);
    if (!source || !target)
        return Fail(ERROR_INVALID_PARAMETER);
    // The check uses lstat, so even a dangling link at the target blocks the move.
    struct stat info {};
    // MoveFile never replaces an existing file.
    if (::lstat(target->c_str(), &info) == 0)
        return Fail(ERROR_ALREADY_EXISTS);
    // rename cannot cross file systems and there is no fallback to copying; such a move ends in
    // ERROR_NOT_SAME_DEVICE.
    if (::rename(source->c_str(), target->c_str()) == 0)
        return TRUE;
    return Fail(errno == ENOENT ? NotFoundError(*source) : ErrorFromErrno(errno));
}

// A variable set to nothing is skipped like an unset one. The directory is not checked for
// existence.
std::string TempDirectory() {
    for (const char* name : {"TMP", "TEMP", "TMPDIR"}) {
        if (const char* value = std::getenv(name); value && *value) {
            std::string path = korvant::ToNativePath(std::string(value));
            if (path.back() != '/')
                path += '/';
            return path;
        }
    }
    return "/tmp/";
}

template <typename C> BOOL ChangeDirectory(const C* name) {
    const auto native = NativeOf(name);
    if (!native)
        return Fail(ERROR_INVALID_PARAMETER);
    // Changes the directory for all threads, and with it the results of FullPath for relative
    // names.
    return ::chdir(native->c_str()) == 0 ? TRUE : FailFromErrno();
}

} // namespace

extern "C" {

DWORD GetFullPathNameA(LPCSTR lpFileName, DWORD nBufferLength, LPSTR lpBuffer, LPSTR* lpFilePart) {
    return FullPathName(lpFileName, nBufferLength, lpBuffer, lpFilePart);
}
DWORD GetFullPathNameW(LPCWSTR lpFileName, DWORD nBufferLength, LPWSTR lpBuffer,
                       LPWSTR* lpFilePart) {
    return FullPathName(lpFileName, nBufferLength, lpBuffer, lpFilePart);
}
DWORD GetFileAttributesA(LPCSTR lpFileName) {
    return FileAttributes(lpFileName);
}
DWORD GetFileAttributesW(LPCWSTR lpFileName) {
    return FileAttributes(lpFileName);
}
// The security attributes are ignored; the process's umask limits the permissions.
BOOL CreateDirectoryA(LPCSTR lpPathName, LPSECURITY_ATTRIBUTES) {
    return MakeDirectory(lpPathName);
}
BOOL CreateDirectoryW(LPCWSTR lpPathName, LPSECURITY_ATTRIBUTES) {
    return MakeDirectory(lpPathName);
}
BOOL RemoveDirectoryA(LPCSTR lpPathName) {
    return DropDirectory(lpPathName);
}
BOOL RemoveDirectoryW(LPCWSTR lpPathName) {
    return DropDirectory(lpPathName);
}
BOOL DeleteFileA(LPCSTR lpFileName) {
    return DropFile(lpFileName);
}
BOOL DeleteFileW(LPCWSTR lpFileName) {
    return DropFile(lpFileName);
}
BOOL CopyFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, BOOL bFailIfExists) {
    return Copy(lpExistingFileName, lpNewFileName, bFailIfExists);
}
BOOL CopyFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, BOOL bFailIfExists) {
    return Copy(lpExistingFileName, lpNewFileName, bFailIfExists);
}
BOOL MoveFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName) {
    return Move(lpExistingFileName, lpNewFileName);
}
BOOL MoveFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName) {
    return Move(lpExistingFileName, lpNewFileName);
}
// The size protocol is that of CopyResult, so a null buffer asks for the length needed.
DWORD GetTempPathA(DWORD nBufferLength, LPSTR lpBuffer) {
    return CopyResult(TempDirectory(), lpBuffer, nBufferLength);
}
DWORD GetTempPathW(DWORD nBufferLength, LPWSTR lpBuffer) {
    return CopyResult(TempDirectory(), lpBuffer, nBufferLength);
}
DWORD GetCurrentDirectoryA(DWORD nBufferLength, LPSTR lpBuffer) {
    return CopyResult(CurrentDirectory(), lpBuffer, nBufferLength);
}
DWORD GetCurrentDirectoryW(DWORD nBufferLength, LPWSTR lpBuffer) {
    return CopyResult(CurrentDirectory(), lpBuffer, nBufferLength);
}
BOOL SetCurrentDirectoryA(LPCSTR lpPathName) {
    return ChangeDirectory(lpPathName);
}
BOOL SetCurrentDirectoryW(LPCWSTR lpPathName) {
    return ChangeDirectory(lpPathName);
}

} // extern "C"
