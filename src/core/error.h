// error.h -- the two error reports every module uses.
#pragma once

// Formats the report (wvsprintf-style, at most 511 characters) and shows it in a box captioned "unexpected error!";
// returns when the box is dismissed.
[[gnu::format(printf, 1, 2)]] void error_fail(const char* format, ...);

// The same with the caption "fatal error!", then runs the shut-down hook and ends the process with status -1.
// A fatal report raised while that shut-down runs ends the process at once.
[[noreturn, gnu::format(printf, 1, 2)]] void error_fatal(const char* format, ...);

// The shut-down a fatal report runs before the process ends: the whole system's, which the player hands over when
// it starts the modules. Null runs none.
void error_setShutdown(void (*shutDown)());
