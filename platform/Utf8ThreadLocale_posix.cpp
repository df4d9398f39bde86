#include "platform/Utf8ThreadLocale.h"

#include <initializer_list>
#include <locale.h>

namespace zrplatform {

Utf8ThreadLocale::Utf8ThreadLocale()
{
    // C.UTF-8 is built into glibc since 2.35; the others are for older or other systems.
    // The thread's other categories stay what they were.
    for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"}) {
        const locale_t base = duplocale(uselocale(locale_t(nullptr)));
        if (!base)
            return;
        if (const locale_t l = newlocale(LC_CTYPE_MASK, name, base)) {
            utf8 = l;
            previous = uselocale(l);
            return;
        }
        freelocale(base);
    }
}

Utf8ThreadLocale::~Utf8ThreadLocale()
{
    if (!utf8)
        return;
    uselocale(static_cast<locale_t>(previous));
    freelocale(static_cast<locale_t>(utf8));
}

} // namespace zrplatform
