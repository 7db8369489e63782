// rar_test.cpp -- the toolchain's reader interface.
#include "archive/rar.h"
