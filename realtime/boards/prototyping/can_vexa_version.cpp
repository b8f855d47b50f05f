/*
 * Turns the version word of the CAN module into one info message and into a start-up verdict. The
 * message path finds the module's type and running number from its slot, decodes the word and
 * picks one of seven texts. The check takes the raw word instead and weighs major and minor alone.
 * Neither keeps state, so they can be called in either order.
 */
#include "can_vexa_version.h"

#include "can_vexa_if.h"
#include "zucendra_modules.h"
#include "zumsg.h"

int can_vexa_print_version(std::uint32_t module_address, const can_vexa_fw_info* info) {
    std::uint32_t s = can_vexa_slot_of(module_address);
    const io_board_hw_config* io = zucendra_IO_cfg_section;
    // Without an I/O configuration the type is printed as 0; otherwise the cast to 16 bits keeps
    // the number from turning negative.
    int t = io ? static_cast<int>(static_cast<std::uint16_t>(io->module_type[s])) : 0;
    int n = zucendra_get_current_module_number(CAN_VEXA_CLASS, static_cast<std::uint16_t>(t),
                                               static_cast<std::uint16_t>(s));
    std::uint32_t v = info->version;
    if (v == 0)
        return msg_info_printf(16, 401, "CAN_Vexo%d_M%d: No firmware detected.", t, n);
    can_vexa_fw_version f = can_vexa_fw_version_decode(static_cast<std::uint16_t>(v));
    int major = static_cast<int>(f.major), minor = static_cast<int>(f.minor),
        sub = static_cast<int>(f.sub);
    int pn = static_cast<int>(info->part_number);
    int um = static_cast<int>(info->user_major), un = static_cast<int>(info->user_minor),
        us = static_cast<int>(info->user_sub);
    // Bits 1 to 6 select the texts with a letter and a sub number. Both branches rank the origin
    // alike: makers_own wins over a part number, and a part number of 0 leaves the user firmware
    // text.
    if ((v & 0x7Eu) != 0) {
        const char* letter = f.kind == 'b' ? "b" : f.kind == 'a' ? "a" : "";
        if (f.makers_own)
            return msg_info_printf(16, 401,
                                   "CAN_Vexo%d_M%d: Korvant firmware rev. %d.%d.%s%d detected.", t,
                                   n, major, minor, letter, sub);
        if (pn != 0)
            return msg_info_printf(
                16, 401, "CAN_Vexo%d_M%d: Custom firmware PN %d rev. %d.%d.%s%d detected.", t, n,
                pn, major, minor, letter, sub);
        return msg_info_printf(16, 401,
                               "CAN_Vexo%d_M%d: User firmware %d.%d.%d based on Korvant firmware "
                               "rev. %d.%d.%s%d detected.",
                               t, n, um, un, us, major, minor, letter, sub);
    }
    if (f.makers_own)
        return msg_info_printf(16, 401, "CAN_Vexo%d_M%d: Korvant firmware rev. %d.%d detected.", t,
                               n, major, minor);
    if (pn != 0)
        return msg_info_printf(16, 401,
                               "CAN_Vexo%d_M%d: Custom firmware PN %d rev. %d.%d detected.", t, n,
                               pn, major, minor);
    return msg_info_printf(16, 401,
                           "CAN_Vexo%d_M%d: User firmware %d.%d.%d based on Korvant firmware rev. "
                           "%d.%d detected.",
                           t, n, um, un, us, major, minor);
}

int can_vexa_check_version(std::uint32_t v) {
    // Puts major from bit 8 and minor into bits 4 to 7, leaving out the low seven bits. 0x0900
    // gives major 1, minor 2, so 0x120 and result 0; 0x0880 gives 0x110 and 109.
    std::uint32_t level = (((v & 0x780u) >> 7) << 4) | ((v >> 11) << 8);
    return level < 0x120u ? 109 : 0;
}
