#pragma once

#include "app/RunningJobs.h"

class DownloadBinary;
class QWidget;

// Points where a copy of the program may step into its start-up (the start-up test's copy
// points the updater at a local server and reports the window). The program itself runs none.
class StartupHooks
{
public:
    virtual ~StartupHooks() = default;

    // Before the update check runs.
    virtual void before_update_check(DownloadBinary& updater) = 0;
    // Once the main window is shown.
    virtual void window_shown(QWidget* window) = 0;
    // How long the program waits for its running jobs at its end.
    virtual int end_bound_ms() { return RunningJobs::kEndBoundMs; }
};
