// system.h -- start-up and shut-down of the whole system.
#pragma once

#include "core/interfaces.h"

// Fills the registry with every module's table. Leaves interfaces.renderer and interfaces.time alone.
void getInterfaces();

// Hooks the crash reporter in, fills the registry and starts the modules; returns &interfaces.
interfacest* initSystem(systemParamst* params);

// initSystem without filling the registry: starts the modules the registry holds, so a caller may replace or
// leave out the file table and the sound library first (the off-screen session does). Returns &interfaces.
interfacest* startSystem(systemParamst* params);

// startSystem without hooking the crash reporter in, for runs whose faults something else handles.
interfacest* startModules(systemParamst* params);

// Stops sound, video, the clip decoders, the malloc emulation and the static heap, then unhooks the crash
// reporter. Every stop is safe for a module that never started.
void freeSystem();
