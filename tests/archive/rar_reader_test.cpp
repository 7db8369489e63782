// rar_reader_test.cpp -- the block walk and stored members.
#include "archive/rar_local.h"
