#pragma once

// The one C entry between the `vorantis` executable and the GUI module it loads at run
// time. The executable links no Qt, so a missing or broken module is reported in the
// program's own words instead of by the system loader.

extern "C" {

struct VorantisGuiOptions {
    int argc;
    char** argv;
    const char* server;  // UTF-8, may be empty
    const char* token;   // UTF-8, may be empty
};

// Runs the GUI client; returns the process exit status.
typedef int (*VorantisGuiRunFn)(const VorantisGuiOptions* options);
// Runs the GUI self-test; ends the process itself.
typedef void (*VorantisGuiSmokeFn)(void);
}

#define VORANTIS_GUI_RUN_SYMBOL "vorantis_gui_run"
#define VORANTIS_GUI_SMOKE_SYMBOL "vorantis_gui_smoke"
