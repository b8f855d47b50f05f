/*
 * Hands each notice or warning to a replaceable sink, at first stdout and stderr; null text
 * becomes an empty string, and a null sink in sarnic_set_sinks brings the default back.
 */
#include "sarnic_print.h"

#include <cstdio>

namespace {
void print_stdout(const char* text) {
    std::fputs(text, stdout);
}
void print_stderr(const char* text) {
    std::fprintf(stderr, "warning: %s\n", text);
}
SarnicTextSink print_sink = print_stdout;
SarnicTextSink warning_sink = print_stderr;
} // namespace

void sarnic_print(const char* text) {
    print_sink(text ? text : "");
}
void sarnic_warning(const char* text) {
    warning_sink(text ? text : "");
}

void sarnic_set_sinks(SarnicTextSink print, SarnicTextSink warning) {
    print_sink = print ? print : print_stdout;
    warning_sink = warning ? warning : print_stderr;
}
