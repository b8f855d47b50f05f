// The packed word of an error record (ZuTErrorDefEx, the host error module's
// record type) and how a record becomes a host error.
//
// Bit 19 is the first value passed to TvSetError, bits 20-23 the dialog kind,
// bits 24-27 the error class; the other bits travel with the record but are
// never read.
#pragma once

#include "Fablor.h"

#define ZuERRDEF_FLAG_SHIFT 19
#define ZuERRDEF_DIALOG_SHIFT 20
#define ZuERRDEF_CLASS_SHIFT 24
#define ZuERRDEF_FLAG_MASK (0x1UL << ZuERRDEF_FLAG_SHIFT)
#define ZuERRDEF_DIALOG_MASK (0xFUL << ZuERRDEF_DIALOG_SHIFT)
#define ZuERRDEF_CLASS_MASK (0xFUL << ZuERRDEF_CLASS_SHIFT)

inline ZuERR_ClassEnum ZuGetErrorDefClass(const ZuTErrorDefEx& error) {
    return static_cast<ZuERR_ClassEnum>((error.dwErrorDef & ZuERRDEF_CLASS_MASK) >>
                                        ZuERRDEF_CLASS_SHIFT);
}

inline ZuERR_DialogEnum ZuGetErrorDefDialog(const ZuTErrorDefEx& error) {
    return static_cast<ZuERR_DialogEnum>((error.dwErrorDef & ZuERRDEF_DIALOG_MASK) >>
                                         ZuERRDEF_DIALOG_SHIFT);
}

inline UINT ZuGetErrorDefFlag(const ZuTErrorDefEx& error) {
    return (error.dwErrorDef & ZuERRDEF_FLAG_MASK) >> ZuERRDEF_FLAG_SHIFT;
}

// Only the low four bits of class and kind fit; the other bits stay.
inline void ZuSetErrorDefClassAndDialog(ZuTErrorDefEx& error, ZuERR_ClassEnum eClass,
                                        ZuERR_DialogEnum eDialog) {
    error.dwErrorDef &= ~(ZuERRDEF_CLASS_MASK | ZuERRDEF_DIALOG_MASK);
    error.dwErrorDef |= (static_cast<DWORD>(eClass) << ZuERRDEF_CLASS_SHIFT) & ZuERRDEF_CLASS_MASK;
    error.dwErrorDef |=
        (static_cast<DWORD>(eDialog) << ZuERRDEF_DIALOG_SHIFT) & ZuERRDEF_DIALOG_MASK;
}

inline void ZuSetErrorDefFlag(ZuTErrorDefEx& error, long lFlag) {
    error.dwErrorDef &= ~ZuERRDEF_FLAG_MASK;
    error.dwErrorDef |= static_cast<DWORD>(lFlag & 1) << ZuERRDEF_FLAG_SHIFT;
}

// Sets the record in the error module and shows it, as the router and the
// player do with the errors their data points leave; returns the id that
// TvSetError gave (0 when nothing could be set, and then nothing is shown).
inline DWORD ZuSetAndDisplayErrorDef(ZuCTvFablor& fablor, const ZuTErrorDefEx& error) {
    DWORD dwId = fablor.TvSetError(ZuGetErrorDefClass(error), ZuGetErrorDefDialog(error),
                                   ZuGetErrorDefFlag(error), error.dwErrorNumber, 0, error.strText1,
                                   error.strText2);
    if ((dwId & 0xFFFF) != 0)
        fablor.TvDisplayLastError(dwId & 0xFFFF, 1);
    return dwId;
}
