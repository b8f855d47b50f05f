// Error texts of a made-up main module 31, as an error-text library exports them.
#include "FablorTextTable.h"

KORVANT_STRING_TABLE({1, "ErrStringDll31"},
                     {3, "This is a test message for testing the error module (qel)."}, {19, "%1"},
                     {354, "FILE: The '%1'  file has an invalid file extension '%2'."},
                     {357, "Streaming was stopped at '%1' frames. '%1' is the maximum."});
