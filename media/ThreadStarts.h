#pragma once

#include <functional>
#include <thread>

// Where the decoding asks for threads beside its own (lanes, its worker, a codec's or a
// converter's threads). A machine short of threads refuses them; so does this, told to refuse the
// next few, so that what falls back to fewer threads can be made to.
class ThreadStarts
{
public:
    // A thread running body; throws std::system_error, as std::thread does, when none is made.
    static std::thread make(std::function<void()> body);
    // Asked before a codec or a converter makes threads of its own: true uses up a refusal, and the
    // caller takes its threads as not made.
    static bool refused();
    // The next n starts are refused (0: none).
    static void refuse_next(int n);

private:
    static bool take_refusal();
};
