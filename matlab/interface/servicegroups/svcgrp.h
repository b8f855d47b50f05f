// The service-group capture manager of SDF systems. Until the service groups
// are built, creating it does nothing and reports success.
#pragma once

#include <cstdint>

std::int32_t svcgrp_create_manager();
void svcgrp_delete_manager();
