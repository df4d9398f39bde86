#pragma once

namespace zrplatform {

// While it lives, the calling thread converts characters as UTF-8 (LC_CTYPE only), whatever
// the process locale: under "C" or with no LANG at all (Qt 6.4 keeps "C" then), a library
// that converts names through the locale, such as libarchive, would otherwise refuse every
// name outside ASCII. Other threads keep their locale; nothing of the process changes.
class Utf8ThreadLocale
{
public:
    Utf8ThreadLocale();
    ~Utf8ThreadLocale();
    Utf8ThreadLocale(const Utf8ThreadLocale&) = delete;
    Utf8ThreadLocale& operator=(const Utf8ThreadLocale&) = delete;

    // False when the system has no UTF-8 locale: the thread keeps the process locale.
    bool active() const { return utf8 != nullptr; }

private:
    void* utf8 = nullptr;
    void* previous = nullptr;
};

} // namespace zrplatform
