#include <cstdio>

#include "common/gui_entry.h"
#include "common/smoke_result.h"

// The C entries `vorantis` resolves in this module.
extern "C" {

__attribute__((visibility("default"))) int vorantis_gui_run(const VorantisGuiOptions*) {
    std::fputs("VORANTIS 图形界面尚未完成，请使用 --cli。\n", stderr);
    return 2;
}

__attribute__((visibility("default"))) void vorantis_gui_smoke(void) {
    vorantis::finish_gui_smoke(4, "widget verification failed");
}
}
