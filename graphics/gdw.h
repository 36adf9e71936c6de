// Drawing resources of the graphics port (GDW_): declared with the rest of the port.
#pragma once

#include "graphics/gw.h"
