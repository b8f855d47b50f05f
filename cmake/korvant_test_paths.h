// The folders and files of the source and build trees a test program needs,
// by name: korvant_test_paths() in KorvantTargets.cmake defines each name as
// a macro calling this function and generates its table. A name the program
// has no path for ends the program with a message.
#pragma once

const char* korvant_test_path(const char* name);
