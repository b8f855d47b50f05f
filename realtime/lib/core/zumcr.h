// Multi-client ring buffer: one writer and any number of readers (clients),
// each with its own read index, so that every client sees every element
// written after it joined. What a write does when it would overwrite an
// element a client has not read is chosen per client: drop that client's
// oldest element, reject the new element, end the program, or ask a
// callback.
//
// Buffers and clients are created at set-up and never removed; reads, writes
// and clears mask external interrupts, so the writer and the readers may run
// on different interrupt levels. Overrun callbacks run masked.
#pragma once

#include <cstdint>

// A policy-4 client's callback gets the buffer, the client and the element
// that would overrun it. The buffer and client records are not passed: they
// are this module's own, and the indices reach everything a caller may ask.
using zumcr_t_p_overrun_fcn = std::uint32_t (*)(std::uint32_t buffer, std::uint32_t client,
                                                const void* element);

inline constexpr std::int32_t ZUMCR_VCM_ID = 4391;

enum zumcr_overrun_policy : int {
    ZUMCR_OVERRUN_DROP_OLDEST = 1,
    ZUMCR_OVERRUN_REJECT = 2,
    ZUMCR_OVERRUN_FATAL = 3,
    ZUMCR_OVERRUN_CALLBACK = 4,
};

struct zumcr_t_client_data {
    std::uint32_t read_index;
    int overrun_policy;
    zumcr_t_p_overrun_fcn p_overrun_fcn;
};

struct zumcr_t_buffer_data {
    std::uint8_t* p_buffer; // element_size * (number_of_elements + 1) bytes
    std::uint32_t write_index;
    std::uint32_t element_size;
    std::uint32_t number_of_elements;
    std::uint32_t number_of_clients;
    zumcr_t_client_data* p_clients;
};

struct zumcr_t_buffer_descriptor {
    std::uint32_t number;
    zumcr_t_buffer_data* p_buffers;
};

extern zumcr_t_buffer_descriptor zumcr_buffers;

std::uint32_t zumcr_init();
std::uint32_t zumcr_buffer(std::uint32_t element_size, std::uint32_t number_of_elements,
                           std::uint32_t* buffer_index);
std::uint32_t zumcr_client(std::uint32_t buffer_index, int overrun_policy,
                           zumcr_t_p_overrun_fcn overrun_fcn, std::uint32_t* client_index);
std::uint32_t zumcr_clear(std::uint32_t buffer_index);
std::uint32_t zumcr_read(std::uint32_t buffer_index, std::uint32_t client_index, void* element);
std::uint32_t zumcr_write(std::uint32_t buffer_index, const void* element);
