#include "component_fixture.h"
