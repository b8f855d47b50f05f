/*
 * Defines the one shared state object and resets its error texts.
 */
#include "library_state.h"

LibraryState library_state;

void error_args_reset() {
    library_state.error_arg1 = "";
    library_state.error_arg2 = "";
}
