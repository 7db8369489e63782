// log.h -- the log interface. Modules hand it lines; they go to the file the player's --log names, or nowhere.
#pragma once

struct logt {
    void (*initSystem)(const char* fileName);   // the name is the system's own; lines go only where log_setFile said
    void (*freeSystem)();
    void (*addLine)(const char* text);   // written as given; any time, also before initSystem and after freeSystem
};

logt* log_getInterface();

// The player's command line calls this directly, before the system starts: lines go to the file at path, which is
// created or emptied now. Null: nowhere. False, with the file untouched, when it cannot be written.
bool log_setFile(const char* path);
