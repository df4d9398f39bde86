/*
 * Sets libcurl up once per process and limits a given transfer, redirects included, to http and
 * https.
 */
#include "app/CurlGlobal.h"

#include <curl/curl.h>

#include <mutex>

void curl_global_once()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

void curl_web_only(CURL* easy)
{
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
}
