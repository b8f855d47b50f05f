// The interrupt vector and save tables of the processor board. The start-up
// code fills VecTable with its default handler and sets the table pointers;
// the interrupt entry reads them, the interrupt interface writes them.
#include "zualvor_int.h"

zualvor_int_handler VecTable[ZUALVOR_VECTOR_COUNT] = {};
std::uint32_t SaveRegTable[ZUALVOR_VECTOR_COUNT] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                                                    1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
zualvor_int_handler* ptVecTable = VecTable;
std::uint32_t* ptSaveRegTable = SaveRegTable;
