#pragma once

// Registers the download window's images (":/imgs/download.png"). The resources live in a
// static library, so the linker keeps them only when something calls this; calling it again
// is harmless.
void init_export_resources();
