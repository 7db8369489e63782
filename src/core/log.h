// log.h -- the log interface. Modules hand it lines; this build writes them nowhere.
#pragma once

struct logt {
    void (*initSystem)(const char* fileName);
    void (*freeSystem)();
    void (*addLine)(const char* text);   // any time, also before initSystem and after freeSystem
};

logt* log_getInterface();
