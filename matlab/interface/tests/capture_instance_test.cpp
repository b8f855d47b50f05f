/*
 * Allocates capture slots in the shared library_state, checks the values a fresh slot starts with,
 * and frees each slot it obtained so that later tests find it empty again.
 */
#include "capture/capture_instance.h"
#include "commands/library_state.h"

#include <gtest/gtest.h>

TEST(CaptureInstance, AllocationSetsTheDefaults) {
    ASSERT_TRUE(capture_instance_alloc(1));
    const CaptureInstance* c = library_state.capture_instances[1];
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->downsampling, 1);
    EXPECT_EQ(c->num_samples, 200);
    EXPECT_EQ(c->frame_set, 1);
    EXPECT_EQ(c->auto_clear_buffer, 1);
    EXPECT_EQ(c->timeout, 5);
    EXPECT_EQ(c->svc_slot, -1);
    EXPECT_EQ(c->mp_trace_services, -1);
    EXPECT_EQ(c->mp_trigger_service, -1);
    EXPECT_EQ(c->service_number, 0);
    EXPECT_EQ(c->board_buffer, 0u);
    EXPECT_EQ(c->file_name, nullptr);
    capture_instance_free(1);
    EXPECT_EQ(library_state.capture_instances[1], nullptr);
}

// Slots are addressed by their own number, so index 0 is refused just like 11, the first number
// past the end.
TEST(CaptureInstance, OnlySlotsOneToTenExist) {
    EXPECT_FALSE(capture_instance_alloc(0));
    EXPECT_FALSE(capture_instance_alloc(11));
    EXPECT_TRUE(capture_instance_alloc(10));
    capture_instance_free(10);
}
