/*
 * A shared count of starts still to refuse: refuse_next sets it, and make and refused each use one
 * up, make then throwing as a failed std::thread would.
 */
#include "media/ThreadStarts.h"

#include <atomic>
#include <cerrno>
#include <system_error>

namespace {

std::atomic<int>& refusals()
{
    static std::atomic<int> n{0};
    return n;
}

} // namespace

bool ThreadStarts::take_refusal()
{
    int n = refusals().load();
    // A failed exchange reloads n, so two threads never both take the last refusal.
    while (n > 0)
        if (refusals().compare_exchange_weak(n, n - 1))
            return true;
    return false;
}

std::thread ThreadStarts::make(std::function<void()> body)
{
    if (take_refusal())
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    return std::thread(std::move(body));
}

bool ThreadStarts::refused()
{
    return take_refusal();
}

void ThreadStarts::refuse_next(int n)
{
    refusals() = n > 0 ? n : 0;
}
