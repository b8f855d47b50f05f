/*
 * Keeps one error code per thread and turns codes into short English texts. SetLastError
 * overwrites the value and GetLastError reads it without clearing it, so a code stays until the
 * next SetLastError on that thread. ErrorText does not look at the stored value; it works on the
 * code it is given.
 */
#include "win32/winerror.h"

#include <cstdio>

namespace {
thread_local DWORD lastError = ERROR_SUCCESS;
}

extern "C" DWORD GetLastError() {
    return lastError;
}

extern "C" void SetLastError(DWORD dwErrCode) {
    lastError = dwErrCode;
}

namespace korvant {

// The result is never null and must not be freed. It is a string literal, or for a code without a
// case the buffer at the end.
const char* ErrorText(DWORD code) {
    switch (code) {
    case ERROR_SUCCESS:
        return "the operation completed successfully";
    case ERROR_FILE_NOT_FOUND:
        return "the system cannot find the file specified";
    case ERROR_PATH_NOT_FOUND:
        return "the system cannot find the path specified";
    case ERROR_ACCESS_DENIED:
        return "access is denied";
    case ERROR_INVALID_HANDLE:
        return "the handle is invalid";
    case ERROR_NOT_ENOUGH_MEMORY:
        return "not enough memory";
    case ERROR_INVALID_DATA:
        return "the data is invalid";
    case ERROR_FILE_EXISTS:
        return "the file exists";
    case ERROR_INVALID_PARAMETER:
        return "the parameter is incorrect";
    case ERROR_INSUFFICIENT_BUFFER:
        return "the data area passed is too small";
    case ERROR_INVALID_NAME:
        return "the file name, directory name or volume label syntax is incorrect";
    case ERROR_MOD_NOT_FOUND:
        return "the specified module could not be found";
    case ERROR_PROC_NOT_FOUND:
        return "the specified procedure could not be found";
    case ERROR_DIR_NOT_EMPTY:
        return "the directory is not empty";
    case ERROR_BAD_PATHNAME:
        return "the specified path is invalid";
    case ERROR_ALREADY_EXISTS:
        return "cannot create a file when that file already exists";
    case ERROR_BAD_EXE_FORMAT:
        return "the module is not a valid shared library";
    case ERROR_ENVVAR_NOT_FOUND:
        return "the environment variable was not found";
    case ERROR_MORE_DATA:
        return "more data is available";
    case ERROR_NO_MORE_ITEMS:
        return "no more data is available";
    case ERROR_NOT_OWNER:
        return "attempt to release mutex not owned by caller";
    case ERROR_CANTREAD:
        return "the registry could not be read";
    case ERROR_CANTWRITE:
        return "the registry could not be written";
    case ERROR_KEY_DELETED:
        return "the registry key has been marked for deletion";
    case ERROR_TIMEOUT:
        return "the operation timed out";
    }
    // Each thread has its own buffer, but the next code without a case on the same thread
    // overwrites it, so a caller that keeps the text must copy it. The longest text, "error
    // 4294967295", takes 17 bytes with its terminator.
    static thread_local char text[32];
    std::snprintf(text, sizeof text, "error %u", static_cast<unsigned>(code));
    return text;
}

} // namespace korvant
