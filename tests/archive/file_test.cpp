// file_test.cpp -- the file interface: name folding, the name limit, loads into the scratch area.
#include "archive/file.h"
