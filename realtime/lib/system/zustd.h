// Standard module of the board library: background hooks that the background
// loop runs on every pass, the "Standard API" version entry, and the flag
// that makes an application's start-up call the board initialisation once.
#pragma once

#include <cstdint>

using tessal_bg_fcn_t = void (*)();

struct tessal_bg_fcn_table_t {
    tessal_bg_fcn_t* fcnptr_table;
    int length;
};

extern tessal_bg_fcn_table_t tessal_bg_fcn_table;
extern std::uint32_t zustd_init_flag;

int zustd_vcm_register();
#ifdef TESSAL_BACKGROUND_HOOKS
// The hooks belong to the LIN-board updater's build only; the others have
// the registration of the version entry alone.
int tessal_background_hook(tessal_bg_fcn_t fcn);
void tessal_background_hook_process();
#endif
