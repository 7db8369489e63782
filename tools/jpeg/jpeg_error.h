// jpeg_error.h -- an error exit for libjpeg that jumps back to the caller's setjmp with libjpeg's message, so no C++
// exception ever unwinds through libjpeg's C frames.
#pragma once

#include <csetjmp>
#include <cstdio>

// jpeglib.h needs the standard types declared first.
#include <jpeglib.h>

namespace jpeg {

struct errorExitt {
    jpeg_error_mgr manager;
    std::jmp_buf jump;              // set by the caller before the first libjpeg call
    char message[JMSG_LENGTH_MAX];  // libjpeg's text of the error that jumped
};

// libjpeg's standard error manager with its error exit replaced: assign the result to the codec's err field.
jpeg_error_mgr* errorExit(errorExitt* error);

}  // namespace jpeg
