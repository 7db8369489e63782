// error.h -- the two error reports every module uses.
#pragma once

// Formats the report (wvsprintf-style, at most 511 characters) and shows it in a box captioned "unexpected error!";
// returns when the box is dismissed.
[[gnu::format(printf, 1, 2)]] void error_fail(const char* format, ...);

// The same with the caption "fatal error!", then shuts the system down and ends the process with status -1.
// A fatal report raised while that shut-down runs ends the process at once.
[[noreturn, gnu::format(printf, 1, 2)]] void error_fatal(const char* format, ...);
