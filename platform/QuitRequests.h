#pragma once

#include <functional>

namespace zrplatform {

// The system's request that the program end: on POSIX systems SIGTERM, SIGHUP and SIGINT (a
// desktop session closing, a service manager stopping the program, a terminal going away).
// on_request is called in the GUI thread, from its event loop, once per request; the signal no
// longer ends the process by itself. A signal ignored when the program starts (nohup, a
// background job of a shell without job control) stays ignored. Windows asks through the
// program's windows, as Qt hands them the session's messages: nothing is installed there.
// Called once, in the GUI thread, with the application object in place; false when it could
// not be installed.
bool install_quit_requests(std::function<void()> on_request);

} // namespace zrplatform
