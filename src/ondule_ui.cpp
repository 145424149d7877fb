// Ondule's dialogs: the plain parameters dialog and the preview dialog.
#include "ondule_globals.h"

// Not built yet: ends as a cancel.
Boolean DoParameters() {
    gResult = kResultStopped;
    return false;
}

// Not built yet: ends as a cancel.
Boolean DoOldParameters() {
    gResult = kResultStopped;
    return false;
}
