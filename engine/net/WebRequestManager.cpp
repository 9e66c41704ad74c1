#include "engine/net/WebRequestManager.h"

#include "engine/core/Engine.h"
#include "engine/core/Guarded.h"
#include "engine/core/Log.h"
#include "engine/net/WebRequest.h"

#include <curl/curl.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <mutex>
#include <stdexcept>

namespace engine {

namespace {
CURLM* Multi(void* m) { return static_cast<CURLM*>(m); }
// An idle wait without a limit still returns now and then, which costs nothing measurable.
constexpr int LONGEST_WAIT_MS = 60 * 60 * 1000;
} // namespace

WebRequestManager::WebRequestManager(Engine& engine) : m_Engine(engine) {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    m_Multi = curl_multi_init();
    if (!m_Multi) throw std::runtime_error("Cannot create the web request multi handle");
    curl_multi_setopt(Multi(m_Multi), CURLMOPT_PIPELINING, static_cast<long>(CURLPIPE_MULTIPLEX));
}

WebRequestManager::~WebRequestManager() {
    for (WebRequest* request : m_Active) {
        if (void* easy = request->EasyHandle()) curl_multi_remove_handle(Multi(m_Multi), easy);
        request->Detach();
    }
    for (WebRequest* request : m_Local) {
        if (request) request->Detach();
    }
    curl_multi_cleanup(Multi(m_Multi));
}

void WebRequestManager::AddTransfer(WebRequest& request) {
    CURLMcode rc = curl_multi_add_handle(Multi(m_Multi), request.EasyHandle());
    if (rc != CURLM_OK) {
        request.Finish(WebRequestResult::ConnectionError,
                       std::string("Cannot start the transfer: ") + curl_multi_strerror(rc));
        AddLocal(request);
        return;
    }
    m_Active.insert(&request);
}

void WebRequestManager::AddLocal(WebRequest& request) {
    m_Local.push_back(&request);
    m_Engine.RequestFrame();
}

void WebRequestManager::Forget(WebRequest& request) {
    if (m_Active.erase(&request) && request.EasyHandle())
        curl_multi_remove_handle(Multi(m_Multi), request.EasyHandle());
    std::replace(m_Local.begin(), m_Local.end(), &request, static_cast<WebRequest*>(nullptr));
    std::replace(m_Raising.begin(), m_Raising.end(), &request, static_cast<WebRequest*>(nullptr));
    request.m_Manager = nullptr;
}

void WebRequestManager::OnFrame() {
    std::vector<WebRequest*> finished;
    if (!m_Active.empty()) {
        int running = 0;
        CURLMcode rc = curl_multi_perform(Multi(m_Multi), &running);
        if (rc != CURLM_OK) Log::Error(std::string("Web request transfers failed: ") + curl_multi_strerror(rc));
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(Multi(m_Multi), &left)) {
            if (msg->msg != CURLMSG_DONE) continue;
            WebRequest* request = nullptr;
            curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &request);
            CURLcode code = msg->data.result; // read before removal invalidates msg
            curl_multi_remove_handle(Multi(m_Multi), msg->easy_handle);
            if (!request || !m_Active.erase(request)) continue;
            request->FinishCurl(code);
            finished.push_back(request);
        }
    }
    if (!m_Local.empty()) {
        auto local = std::move(m_Local);
        m_Local.clear();
        for (WebRequest* request : local) {
            if (!request) continue;
            if (!request->IsDone()) request->RunJar();
            finished.push_back(request);
        }
    }
    if (finished.empty()) return;
    RaiseAll(std::move(finished));
}

void WebRequestManager::RaiseAll(std::vector<WebRequest*> finished) {
    // Handlers may destroy or send requests; Forget clears destroyed ones from this list. One
    // request's failing handler must not keep the others in this frame from completing.
    m_Raising = std::move(finished);
    struct ClearOnExit {
        std::vector<WebRequest*>& list;
        ~ClearOnExit() { list.clear(); }
    } clear{m_Raising};
    for (size_t i = 0; i < m_Raising.size(); ++i) {
        WebRequest* request = m_Raising[i];
        if (!request) continue;
        request->m_Manager = nullptr;
        Guarded([&] { request->RaiseCompleted(); });
    }
}

void WebRequestManager::WaitForActivity(double timeoutSeconds) {
    int ms = LONGEST_WAIT_MS;
    if (timeoutSeconds >= 0) ms = static_cast<int>(std::min<double>(LONGEST_WAIT_MS, std::ceil(timeoutSeconds * 1000)));
    curl_multi_poll(Multi(m_Multi), nullptr, 0, ms, nullptr);
}

void WebRequestManager::Wake() { curl_multi_wakeup(Multi(m_Multi)); }

} // namespace engine
