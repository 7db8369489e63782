// rar_unpack_test.cpp -- the RAR 2.0 decoder on hand-assembled bit streams.
#include "archive/rar_local.h"
