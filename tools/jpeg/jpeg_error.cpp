// jpeg_error.cpp -- libjpeg's error exit as a jump back to the caller.
#include "jpeg/jpeg_error.h"

namespace jpeg {

namespace {

void fail(j_common_ptr info)
{
    auto* error = reinterpret_cast<errorExitt*>(info->err);
    info->err->format_message(info, error->message);
    std::longjmp(error->jump, 1);
}

}  // namespace

jpeg_error_mgr* errorExit(errorExitt* error)
{
    jpeg_error_mgr* manager = jpeg_std_error(&error->manager);
    manager->error_exit = fail;
    return manager;
}

}  // namespace jpeg
