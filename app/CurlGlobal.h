#pragma once

// libcurl's process-wide set-up, made once by the first caller and never undone: every
// transfer of the program (downloads, probes, camera requests) shares it, so no transfer
// may tear it down while another runs. Thread-safe.
void curl_global_once();

typedef void CURL;
// Limits a transfer, and the redirects it follows, to http and https: the addresses come from
// cameras and settings, and a "file://" or "ftp://" one must not reach libcurl's other protocols.
void curl_web_only(CURL* easy);
