/*
 * Registers the library's version entry and, in builds with background hooks, keeps a heap table
 * of functions that one call runs through from last to first.
 */
#include "zustd.h"

#include "runtime.h"
#include "tessal_board.h"
#include "zuvcm.h"

tessal_bg_fcn_table_t tessal_bg_fcn_table = {nullptr, 0};
std::uint32_t zustd_init_flag = 0;

// Returns 0 after registering and 1 when the entry already has status 1, so a repeated call adds
// nothing.
int zustd_vcm_register() {
    if (vcm_module_status_get(vcm_module_find(4385, nullptr)) == 1)
        return 1;
    vcm_module_descriptor_type* e =
        vcm_module_register(4385, vcm_module_find(TESSAL_VCM_ROOT_ID, nullptr), "Standard API", 1,
                            3, 0, 15, 0, 0, 0, 0);
    vcm_module_status_set(e, 1);
    return 0;
}

#ifdef TESSAL_BACKGROUND_HOOKS
// Each call allocates a table one entry longer, so registering costs a copy of all earlier hooks.
// Returns 1 when memory runs out.
int tessal_background_hook(tessal_bg_fcn_t fcn) {
    std::size_t n = static_cast<std::size_t>(tessal_bg_fcn_table.length) + 1;
    // The runtime has no realloc: grow by copy, the old table stays on failure.
    auto* grown = static_cast<tessal_bg_fcn_t*>(brt::malloc(n * sizeof(tessal_bg_fcn_t)));
    if (grown == nullptr)
        return 1;
    for (int i = 0; i < tessal_bg_fcn_table.length; ++i)
        grown[i] = tessal_bg_fcn_table.fcnptr_table[i];
    brt::free(tessal_bg_fcn_table.fcnptr_table);
    tessal_bg_fcn_table.fcnptr_table = grown;
    grown[tessal_bg_fcn_table.length] = fcn;
    // Raised last: until here the old length is the index of the new entry.
    tessal_bg_fcn_table.length += 1;
    return 0;
}

void tessal_background_hook_process() {
    if (tessal_bg_fcn_table.fcnptr_table == nullptr)
        return;
    // The last registered hook runs first.
    for (int i = tessal_bg_fcn_table.length - 1; i >= 0; --i)
        tessal_bg_fcn_table.fcnptr_table[i]();
}
#endif
