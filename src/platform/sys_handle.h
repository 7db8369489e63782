// sys_handle.h -- the handle type that platform calls return.
//
// Checked expressions cast handles with (int), and their text is part of the message ("(int)hWnd"). A pointer cannot
// be cast to int on a 64-bit machine, so every handle is this small wrapper: it converts to its pointer freely and to
// int explicitly, where only zero or non-zero matters because checks report a zero handle only.
#pragma once

template <class T>
struct handlet {
    T* ptr = nullptr;

    constexpr handlet() = default;
    constexpr handlet(T* p) : ptr(p) {}
    constexpr operator T*() const { return ptr; }
    T* operator->() const { return ptr; }
    constexpr explicit operator int() const { return ptr != nullptr; }
};
