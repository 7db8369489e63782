// rar_unpack.cpp -- the RAR 2.0 decoder's main loop (being written: compressed members decode to nothing yet).
#include "archive/rar_local.h"

namespace rar {

unpackt unp;

void Unpack(std::uint8_t*, bool) {}

}  // namespace rar
