// Inter-processor interrupts over the optical links: 16 hardware interrupts
// per link with their modes, mask and acknowledge, handlers per link, and up
// to 512 sub-interrupts per link and direction on top of interrupt 13 by a
// toggle handshake in page 8 of the link (request words 2000 to 2015,
// acknowledge words 2016 to 2031).
#pragma once

#include <cstdint>

using ipi_handler_type = void (*)();

inline constexpr std::uint32_t ZUALVOR_IPI_MAX_SINT = 512;
inline constexpr std::int32_t ZUALVOR_IPI_TABLE_SIZE = 16 + 512;

struct zualvor_ipi_sint_sender_type {
    std::uint32_t nr_sint;
    std::uint32_t nr_words;
    std::uint32_t request[16];
};
struct zualvor_ipi_sint_receiver_type {
    std::uint32_t nr_sint;
    std::uint32_t nr_words;
    std::uint32_t acknowledge[16];
    std::uint32_t state[16];
    std::uint32_t state_position;
};

extern zualvor_ipi_sint_sender_type zualvor_ipi_sint_sender[4];
extern zualvor_ipi_sint_receiver_type zualvor_ipi_sint_receiver[4];
extern ipi_handler_type* ipi_gl_vector_0;
extern ipi_handler_type* ipi_gl_vector_1;
extern ipi_handler_type* ipi_gl_vector_2;
extern ipi_handler_type* ipi_gl_vector_3;
extern std::uint32_t ipi_gl_init_flag[4];
extern std::uint32_t zualvor_ipi_sint_initialized;

// Link register block of a link (0x14080000, ...), 0 for a number that is no link.
std::uint32_t zualvor_ipi_regs(std::uint32_t link);

std::int32_t zualvor_ipi_init();
void zualvor_ipi_sint_init();
void zualvor_ipi_sint_sender_init(std::uint32_t link);
void zualvor_ipi_sint_receiver_init(std::uint32_t link);
void zualvor_ipi_sint_max_snd_set(std::uint32_t link, std::int32_t n);
void zualvor_ipi_sint_max_rcv_set(std::uint32_t link, std::int32_t n);
std::uint32_t zualvor_ipi_configure(std::uint32_t link, std::uint32_t i, std::uint32_t mode);
ipi_handler_type zualvor_ipi_install_handler(std::uint32_t link, std::int32_t n,
                                             ipi_handler_type handler);
void zualvor_ipi_interrupt(std::uint32_t link, std::int32_t n);
void zualvor_ipi_sint_interrupt(std::uint32_t link, std::uint32_t s);
void zualvor_ipi_acknowledge(std::uint32_t link, std::int32_t i);
void zualvor_ipi_enable(std::uint32_t link, std::int32_t i);
void zualvor_ipi_disable(std::uint32_t link, std::int32_t i);
std::uint32_t zualvor_ipi_enable_bm(std::uint32_t link, std::uint32_t bits);
std::uint32_t zualvor_ipi_disable_bm(std::uint32_t link, std::uint32_t bits);
void zualvor_ipi_mask_set(std::uint32_t link, std::uint32_t mask);
std::uint32_t zualvor_ipi_mask_get(std::uint32_t link);
void zualvor_ipi_sint_acknowledge(std::uint32_t link);
std::int32_t zualvor_ipi_sint_decode(std::uint32_t link);
void zualvor_ipi_dispatcher_gl_0(std::uint32_t i);
void zualvor_ipi_dispatcher_gl_1(std::uint32_t i);
void zualvor_ipi_dispatcher_gl_2(std::uint32_t i);
void zualvor_ipi_dispatcher_gl_3(std::uint32_t i);
void ipi_default_handler();
