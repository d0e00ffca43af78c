#include "common/gui_entry.h"
#include "startup/gui_smoke.h"
#include "startup/run_gui.h"

// The C entries `vorantis` resolves in this module.
extern "C" {

__attribute__((visibility("default"))) int vorantis_gui_run(const VorantisGuiOptions* options) {
    return vorantis::run_gui_client(*options);
}

__attribute__((visibility("default"))) void vorantis_gui_smoke(void) { vorantis::run_gui_smoke(); }
}
