// The device-info service's answer: any bytes give an answer or none.
#include "FuzzSupport.h"

#include "Core/webview/WebViewJson.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::QuietBoundedLogs();
    (void)WebViewJson::ReadApiResponse(fuzzsupport::Text(data, size));
    return 0;
}
