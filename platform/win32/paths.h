// Splitting and joining file paths written for Windows or for Linux.
//
// The host libraries cut paths at "\" (the directory of a module path, the
// file name, the extension); paths on Linux use "/". These helpers accept
// both separators everywhere, for char and wchar_t text. They work on the
// text only and never touch the file system. Drive letters and UNC names have
// no meaning here and are treated as ordinary characters.
#pragma once

#include <string>
#include <string_view>

namespace korvant {

template <typename C> constexpr bool IsPathSeparator(C c) {
    return c == C('\\') || c == C('/');
}

template <typename C> size_t LastSeparator(std::basic_string_view<C> path) {
    for (size_t i = path.size(); i-- > 0;)
        if (IsPathSeparator(path[i]))
            return i;
    return std::basic_string_view<C>::npos;
}

// The directory part up to and including the last separator; empty when the
// path has none.
template <typename C> std::basic_string<C> DirectoryOf(std::basic_string_view<C> path) {
    const size_t at = LastSeparator(path);
    return at == std::basic_string_view<C>::npos ? std::basic_string<C>()
                                                 : std::basic_string<C>(path.substr(0, at + 1));
}

// The part after the last separator.
template <typename C> std::basic_string<C> FileNameOf(std::basic_string_view<C> path) {
    const size_t at = LastSeparator(path);
    return std::basic_string<C>(at == std::basic_string_view<C>::npos ? path : path.substr(at + 1));
}

// The extension of the file name with its dot (".mdf"); empty when there is none.
template <typename C> std::basic_string<C> ExtensionOf(std::basic_string_view<C> path) {
    const std::basic_string<C> name = FileNameOf(path);
    const size_t dot = name.rfind(C('.'));
    return dot == std::basic_string<C>::npos ? std::basic_string<C>() : name.substr(dot);
}

// The path without the extension of its file name.
template <typename C> std::basic_string<C> WithoutExtension(std::basic_string_view<C> path) {
    const std::basic_string<C> extension = ExtensionOf(path);
    return std::basic_string<C>(path.substr(0, path.size() - extension.size()));
}

// Joins a directory and a name with one separator between them: the kind the
// directory already uses, "/" when it has none.
template <typename C>
std::basic_string<C> JoinPath(std::basic_string_view<C> directory, std::basic_string_view<C> name) {
    if (directory.empty())
        return std::basic_string<C>(name);
    std::basic_string<C> joined(directory);
    while (!name.empty() && IsPathSeparator(name.front()))
        name.remove_prefix(1);
    if (!IsPathSeparator(joined.back())) {
        const size_t at = LastSeparator(directory);
        joined += at == std::basic_string_view<C>::npos ? C('/') : directory[at];
    }
    return joined + std::basic_string<C>(name);
}

// The path with every "\" turned into "/", for the Linux file calls.
template <typename C> std::basic_string<C> ToNativePath(std::basic_string_view<C> path) {
    std::basic_string<C> native(path);
    for (C& c : native)
        if (c == C('\\'))
            c = C('/');
    return native;
}

// Overloads so that string literals and std::string deduce the character type.
#define KORVANT_PATH_OVERLOADS(name)                                                               \
    inline std::string name(const std::string& path) {                                             \
        return name(std::string_view(path));                                                       \
    }                                                                                              \
    inline std::wstring name(const std::wstring& path) {                                           \
        return name(std::wstring_view(path));                                                      \
    }                                                                                              \
    inline std::string name(const char* path) {                                                    \
        return name(std::string_view(path));                                                       \
    }                                                                                              \
    inline std::wstring name(const wchar_t* path) {                                                \
        return name(std::wstring_view(path));                                                      \
    }
inline std::string DirectoryOf(std::string_view path) {
    return DirectoryOf<char>(path);
}
inline std::wstring DirectoryOf(std::wstring_view path) {
    return DirectoryOf<wchar_t>(path);
}
inline std::string FileNameOf(std::string_view path) {
    return FileNameOf<char>(path);
}
inline std::wstring FileNameOf(std::wstring_view path) {
    return FileNameOf<wchar_t>(path);
}
inline std::string ExtensionOf(std::string_view path) {
    return ExtensionOf<char>(path);
}
inline std::wstring ExtensionOf(std::wstring_view path) {
    return ExtensionOf<wchar_t>(path);
}
inline std::string WithoutExtension(std::string_view path) {
    return WithoutExtension<char>(path);
}
inline std::wstring WithoutExtension(std::wstring_view path) {
    return WithoutExtension<wchar_t>(path);
}
inline std::string ToNativePath(std::string_view path) {
    return ToNativePath<char>(path);
}
inline std::wstring ToNativePath(std::wstring_view path) {
    return ToNativePath<wchar_t>(path);
}
KORVANT_PATH_OVERLOADS(DirectoryOf)
KORVANT_PATH_OVERLOADS(FileNameOf)
KORVANT_PATH_OVERLOADS(ExtensionOf)
KORVANT_PATH_OVERLOADS(WithoutExtension)
KORVANT_PATH_OVERLOADS(ToNativePath)
#undef KORVANT_PATH_OVERLOADS
inline std::string JoinPath(std::string_view directory, std::string_view name) {
    return JoinPath<char>(directory, name);
}
inline std::wstring JoinPath(std::wstring_view directory, std::wstring_view name) {
    return JoinPath<wchar_t>(directory, name);
}

} // namespace korvant
