#pragma once

#include "media/ThreadStarts.h"

namespace zrtest {

// While it lives, the next n thread starts of the decoding are refused, as on a machine out of
// threads; none after.
struct RefusedStarts
{
    explicit RefusedStarts(int n) { ThreadStarts::refuse_next(n); }
    ~RefusedStarts() { ThreadStarts::refuse_next(0); }
    RefusedStarts(const RefusedStarts&) = delete;
    RefusedStarts& operator=(const RefusedStarts&) = delete;
};

} // namespace zrtest
