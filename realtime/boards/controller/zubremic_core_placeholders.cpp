// Placeholders of the generic core modules the board's initialisation and
// exit handler call, until the controller board's core build exists: weak
// definitions with the core's signatures. They keep a program on the board
// running (the sub-interrupt records are real records in board memory, the
// version entries a dummy one) but publish nothing for the host: no
// messages, no version table, no host services.
#include <cstring>

#include "elog.h"
#include "hostsvc.h"
#include "mastserv.h"
#include "runtime.h"
#include "zumcom.h"
#include "zumcr.h"
#include "zumem.h"
#include "zumsg.h"
#include "zustd.h"
#include "zusint.h"
#include "zuts.h"
#include "zuvcm.h"

namespace {
// Allocates one descriptor on the first call and hands the same one to later callers, so a field
// written through one module's pointer is seen through the others. The record starts zeroed. If
// brt::calloc fails, the pointer stays null, this call returns null and the next call tries again.
vcm_module_descriptor_type* dummy_entry() {
    static vcm_module_descriptor_type* e = nullptr;
    if (e == nullptr) {
        e = static_cast<vcm_module_descriptor_type*>(brt::calloc(1, sizeof *e));
    }
    return e;
}
} // namespace

// Weak, so a strong definition elsewhere in the program replaces each of these without a
// duplicate-symbol error; otherwise the three heap words start at 0.
__attribute__((weak)) std::uint32_t _ZU_HEAP = 0;
__attribute__((weak)) std::uint32_t _ZU_HEAP_START = 0;
__attribute__((weak)) std::uint32_t _ZU_HEAP_END = 0;

__attribute__((weak)) void vcm_init() {}
__attribute__((weak)) vcm_module_descriptor_type*
vcm_module_register(std::int32_t, vcm_module_descriptor_type*, const char*, std::uint32_t,
                    std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                    std::uint32_t, std::uint32_t) {
    return dummy_entry();
}
// Ignores the search key: a module that was never registered is found too, so a non-null result
// says nothing about registration. Null comes back just when dummy_entry could not allocate.
__attribute__((weak)) vcm_module_descriptor_type* vcm_module_find(std::int32_t,
                                                                  vcm_module_descriptor_type*) {
    return dummy_entry();
}
__attribute__((weak)) int vcm_module_status_set(vcm_module_descriptor_type*, std::int32_t) {
    return 0;
}
__attribute__((weak)) void zumem_init() {}
__attribute__((weak)) void zumem_vcm_register() {}
__attribute__((weak)) void zumcom_vcm_register() {}
__attribute__((weak)) int zustd_vcm_register() {
    return 0;
}
__attribute__((weak)) void msg_init() {}
__attribute__((weak)) void msg_info_set(std::uint32_t, std::int32_t, const char*) {}
__attribute__((weak)) void msg_error_set(std::uint32_t, std::int32_t, const char*) {}
__attribute__((weak)) void hsvc_init_hostsvc() {}
__attribute__((weak)) void hsvc_service_interpreter(std::uint32_t, ts_timestamp_type*) {}
__attribute__((weak)) void master_cmd_server() {}
__attribute__((weak)) void ts_init(int, double) {}
// Gives -1, as elog_describe_event does, while elog_define_display gives 0; a caller that tests
// the results sees these values until a strong definition is linked.
__attribute__((weak)) int elog_init() {
    return -1;
}
__attribute__((weak)) std::uint32_t zumcr_init() {
    return 1;
}
// Fills a fresh record from the arguments without touching the hardware. The two access functions
// and the last argument are dropped, and fields not assigned here stay zero from brt::calloc. Each
// call allocates anew, even for the same nr_sint, and nothing here frees the record.
__attribute__((weak)) zusint_receiver_type*
zusint_define_int_receiver_fcn(std::uint32_t nr_sint, std::uint32_t sint_addr,
                               std::uint32_t ack_addr, std::uint32_t receiver_addr,
                               std::int32_t target, std::uint32_t width, dpm_write_fcn_t,
                               dpm_read_fcn_t, std::uint32_t) {
    auto* r = static_cast<zusint_receiver_type*>(brt::calloc(1, sizeof(zusint_receiver_type)));
    // A failed allocation is passed on, so the caller must be ready for null.
    if (r == nullptr)
        return nullptr;
    r->nr_sint = nr_sint;
    r->sint_addr = sint_addr;
    r->ack_addr = ack_addr;
    r->receiver_addr = receiver_addr;
    r->target = target;
    r->sint_mem_width = width;
    return r;
}
// Mirror of the receiver version, with sender_addr in place of receiver_addr; the same dropped
// arguments and null result apply.
__attribute__((weak)) zusint_sender_type*
zusint_define_int_sender_fcn(std::uint32_t nr_sint, std::uint32_t sint_addr,
                             std::uint32_t ack_addr, std::uint32_t sender_addr,
                             std::int32_t target, std::uint32_t width, dpm_write_fcn_t,
                             dpm_read_fcn_t, std::uint32_t) {
    auto* s = static_cast<zusint_sender_type*>(brt::calloc(1, sizeof(zusint_sender_type)));
    if (s == nullptr)
        return nullptr;
    s->nr_sint = nr_sint;
    s->sint_addr = sint_addr;
    s->ack_addr = ack_addr;
    s->sender_addr = sender_addr;
    s->target = target;
    s->sint_mem_width = width;
    return s;
}
__attribute__((weak)) int msg_info_printf(std::uint32_t, std::int32_t, const char*, ...) {
    return 0;
}
__attribute__((weak)) std::uint32_t elog_define_display(const char*) {
    return 0;
}
__attribute__((weak)) int elog_describe_event(std::uint32_t, std::uint32_t, std::uint32_t,
                                              std::uint32_t, std::uint32_t, const char*) {
    return -1;
}
__attribute__((weak)) void elog_service() {}
