// Reading one element of a variable-descriptor struct array.
#pragma once

#include "mex.h"

#include <cstdint>

// Reads element `index`: type code (generic codes resolved for the selected
// board), address, offset, length, and the name and processor texts in MATLAB
// memory owned by the caller. Raises a numbered error on any bad field.
void vardesc_parse(const mxArray* array, int index, std::int32_t* type, std::uint32_t* address,
                   std::int32_t* offset, std::int32_t* length, char** name, char** cpu);

// Writes element i of a descriptor array: addr, offset and length as doubles
// of the unsigned values, type as the board-row name of code, name as a copy
// of the given text array, cpu as text, alignment 0 "row-wise", 1
// "column-wise", else empty.
void vardesc_fill(mxArray* array, int i, std::uint32_t addr, std::int32_t code,
                  std::uint32_t offset, std::uint32_t length, int alignment, const mxArray* name,
                  const char* cpu);
// As vardesc_fill, and writes accessible too.
void vardesc_fill_mp(mxArray* array, int i, std::uint32_t addr, std::int32_t code,
                     std::uint32_t offset, std::uint32_t length, int alignment, const mxArray* name,
                     const char* cpu, int accessible);

// Applies property/value pairs to every element of a descriptor array and
// returns the number of elements. A trailing unpaired argument is ignored.
int vardesc_set_properties(mxArray* array, int nargs, const mxArray* args[]);
