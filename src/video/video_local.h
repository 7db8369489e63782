// video_local.h -- what the video system's tests reach beyond its table.
#pragma once

#include "video/video.h"

std::intptr_t WndProc(hwndt hWnd, windowMessage message, std::uintptr_t wParam, std::intptr_t lParam);
