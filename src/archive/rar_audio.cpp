// rar_audio.cpp -- the RAR 2.0 audio predictor.
#include "archive/rar_local.h"
