// rar_tables.cpp -- Huffman tables of the RAR 2.0 decoder.
#include "archive/rar_local.h"
