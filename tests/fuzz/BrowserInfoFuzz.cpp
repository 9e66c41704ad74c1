// The fingerprint record a page posts: any bytes give a record or none; a record read is written
// again as the device-info request body, which must itself read back as a record.
#include "FuzzSupport.h"

#include "Core/webview/WebViewJson.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::QuietBoundedLogs();
    auto info = WebViewJson::ReadBrowserInfo(fuzzsupport::Text(data, size));
    if (info && !WebViewJson::ReadBrowserInfo(WebViewJson::WriteBrowserInfo(*info))) std::abort();
    return 0;
}
