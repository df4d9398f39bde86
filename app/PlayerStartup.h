#pragma once

class StartupHooks;

// The program's start-up: translations, per-user folder, crash handler and log, the update
// check, then the main window until its event loop ends. Built into the program (app/main.cpp)
// and into its test copy, never into a library.
class PlayerStartup
{
public:
    // The process's exit code. `hooks` may be nullptr (the program) and is not owned.
    static int run(int argc, char** argv, StartupHooks* hooks);

private:
    // The program's end, with this exit code: the jobs still running end or are dropped
    // within boundMs. When one still runs then, or a network thread is still held, the
    // process leaves without tearing the application down under that thread.
    static int leave(int code, int boundMs);
};
