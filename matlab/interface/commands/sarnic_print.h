// Where the library's notices and warnings go: MATLAB's print and warning calls
// inside the MEX file, standard output and standard error elsewhere.
#pragma once

using SarnicTextSink = void (*)(const char* text);

void sarnic_print(const char* text);
void sarnic_warning(const char* text);
void sarnic_set_sinks(SarnicTextSink print, SarnicTextSink warning);
