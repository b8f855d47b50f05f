// Command-line conventions the tools share: -h or --help prints the usage
// (every option) on stdout and ends with 0; an unknown option prints
// "PROGRAM: unknown option --x" and the usage on stderr and ends with 2, and
// so does an option whose value is missing ("--x needs a value").
#pragma once

#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>

namespace korvant::cli {

inline constexpr int kExitUsage = 2;

inline bool IsHelp(std::string_view arg) {
    return arg == "-h" || arg == "--help";
}

// An argument that reads as an option rather than a value ("-" alone is a value).
inline bool IsOption(std::string_view arg) {
    return arg.size() > 1 && arg[0] == '-';
}

inline bool OneOf(std::string_view arg, std::initializer_list<std::string_view> names) {
    for (std::string_view name : names) {
        if (arg == name)
            return true;
    }
    return false;
}

inline int Help(const char* usage) {
    std::fputs(usage, stdout);
    return 0;
}

// "PROGRAM: MESSAGE" and the usage on stderr; returns the exit code 2.
inline int UsageError(const char* program, const std::string& message, const char* usage) {
    std::fprintf(stderr, "%s: %s\n%s", program, message.c_str(), usage);
    return kExitUsage;
}

inline int UnknownOption(const char* program, std::string_view option, const char* usage) {
    return UsageError(program, "unknown option " + std::string(option), usage);
}

// A program that takes one operand (a file, a folder, a name) and no option:
// true when argv holds just that; otherwise false with *status set after the
// usage (for --help, 0) or the error (2).
inline bool SingleOperand(int argc, char** argv, const char* program, const char* operand,
                          const char* usage, int* status) {
    if (argc == 2 && IsHelp(argv[1]))
        *status = Help(usage);
    else if (argc == 2 && IsOption(argv[1]))
        *status = UnknownOption(program, argv[1], usage);
    else if (argc != 2)
        *status = UsageError(program, std::string("give one ") + operand, usage);
    else
        return true;
    return false;
}

// Walks argv[first..] an argument at a time:
//   korvant::cli::Args args(argc, argv);
//   while (args.Next()) {
//       if (args.Is("--out")) { if (!args.Value(&out)) return args.Fail(...); }
//       ...
//   }
class Args {
public:
    Args(int argc, char** argv, int first = 1) : argc_(argc), argv_(argv), i_(first - 1) {}

    bool Next() { return ++i_ < argc_; }
    std::string_view Current() const { return argv_[i_]; }
    bool Is(std::string_view option) const { return Current() == option; }
    bool IsHelp() const { return cli::IsHelp(Current()); }
    bool IsOption() const { return cli::IsOption(Current()); }

    // The value after the current option; false when there is none, with
    // Error() saying so.
    bool Value(const char** value) {
        if (i_ + 1 >= argc_) {
            error_ = std::string(Current()) + " needs a value";
            return false;
        }
        *value = argv_[++i_];
        return true;
    }
    bool Value(std::string* value) {
        const char* v = nullptr;
        if (!Value(&v))
            return false;
        *value = v;
        return true;
    }
    const std::string& Error() const { return error_; }

private:
    int argc_;
    char** argv_;
    int i_;
    std::string error_;
};

} // namespace korvant::cli
