// sys_win_local.h -- what the Windows half's own files share; plain types only, so that both its files that include
// <windows.h> and those that include the platform's other headers can read it.
#pragma once

#include <string>

namespace sys::win {

std::wstring programPath();   // the running program's file; empty when it cannot be named

}  // namespace sys::win
