#include "svcgrp.h"

std::int32_t svcgrp_create_manager() {
    return 0;
}

void svcgrp_delete_manager() {}
