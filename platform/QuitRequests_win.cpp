/*
 * Installs nothing on Windows: the callable is dropped and false is returned.
 */
#include "platform/QuitRequests.h"

namespace zrplatform {

bool install_quit_requests(std::function<void()>)
{
    return false;
}

} // namespace zrplatform
