#include "engine/net/WebRequestManager.h"

#include "engine/core/Engine.h"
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
    for (auto& f : m_Finished) {
        if (f.first) f.first->Detach();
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
    if (m_Engine.InReadyWorkRoutine()) m_ReadyWork.insert(&request);
}

void WebRequestManager::AddLocal(WebRequest& request) {
    m_Local.push_back(&request);
    m_Engine.RequestFrame();
    m_Engine.RequestReadyFrame();
}

void WebRequestManager::Forget(WebRequest& request) {
    if (m_Active.erase(&request) && request.EasyHandle())
        curl_multi_remove_handle(Multi(m_Multi), request.EasyHandle());
    m_ReadyWork.erase(&request);
    for (auto& f : m_Finished)
        if (f.first == &request) f.first = nullptr;
    std::replace(m_Local.begin(), m_Local.end(), &request, static_cast<WebRequest*>(nullptr));
    std::replace(m_Raising.begin(), m_Raising.end(), &request, static_cast<WebRequest*>(nullptr));
    request.m_Manager = nullptr;
}

IdleActivity WebRequestManager::Perform() {
    if (m_Active.empty()) return IdleActivity::None;
    IdleActivity activity = IdleActivity::None;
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
        m_Finished.emplace_back(request, static_cast<int>(code));
        if (m_ReadyWork.erase(request)) activity = IdleActivity::ReadyWork;
        else if (activity == IdleActivity::None) activity = IdleActivity::FrameWanted;
    }
    return activity;
}

void WebRequestManager::OnFrame() {
    (void)Perform();
    std::vector<WebRequest*> finished;
    for (auto& [request, code] : m_Finished) {
        if (!request) continue;
        request->FinishCurl(static_cast<CURLcode>(code));
        finished.push_back(request);
    }
    m_Finished.clear();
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
    // Handlers may destroy or send requests; Forget clears destroyed ones from this list.
    m_Raising = std::move(finished);
    for (size_t i = 0; i < m_Raising.size(); ++i) {
        WebRequest* request = m_Raising[i];
        if (!request) continue;
        request->m_Manager = nullptr;
        request->RaiseCompleted();
    }
    m_Raising.clear();
}

IdleActivity WebRequestManager::WaitForActivity(double timeoutSeconds) {
    int ms = LONGEST_WAIT_MS;
    if (timeoutSeconds >= 0) ms = static_cast<int>(std::min<double>(LONGEST_WAIT_MS, std::ceil(timeoutSeconds * 1000)));
    curl_multi_poll(Multi(m_Multi), nullptr, 0, ms, nullptr);
    return Perform();
}

void WebRequestManager::Wake() { curl_multi_wakeup(Multi(m_Multi)); }

} // namespace engine
