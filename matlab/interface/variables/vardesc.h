// Reading one element of a variable-descriptor struct array.
#pragma once

#include "mex.h"

#include <cstdint>

// Reads element `index`: type code (generic codes resolved for the selected
// board), address, offset, length, and the name and processor texts in MATLAB
// memory owned by the caller. Raises a numbered error on any bad field.
void vardesc_parse(const mxArray* array, int index, std::int32_t* type, std::uint32_t* address,
                   std::int32_t* offset, std::int32_t* length, char** name, char** cpu);
