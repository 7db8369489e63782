// interfaces.cpp -- the registry itself; the player fills it at start-up.
#include "core/interfaces.h"

interfacest interfaces;
