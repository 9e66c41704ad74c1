#include "engine/net/WebRequestManager.h"

#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "engine/net/WebRequest.h"

#include <curl/curl.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <mutex>
#include <poll.h>
#include <stdexcept>

namespace engine {

namespace {
CURLM* Multi(void* m) { return static_cast<CURLM*>(m); }
// An idle wait without a limit still returns now and then, which costs nothing measurable.
constexpr int LONGEST_WAIT_MS = 60 * 60 * 1000;

short ToCurlEvents(short events) {
    short out = 0;
    if (events & POLLIN) out |= CURL_WAIT_POLLIN;
    if (events & POLLPRI) out |= CURL_WAIT_POLLPRI;
    if (events & POLLOUT) out |= CURL_WAIT_POLLOUT;
    return out;
}

short FromCurlEvents(short events) {
    short out = 0;
    if (events & CURL_WAIT_POLLIN) out |= POLLIN;
    if (events & CURL_WAIT_POLLPRI) out |= POLLPRI;
    if (events & CURL_WAIT_POLLOUT) out |= POLLOUT;
    return out;
}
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

void WebRequestManager::WaitForActivity(double timeoutSeconds, WaitSet& others) {
    int ms = LONGEST_WAIT_MS;
    if (timeoutSeconds >= 0) ms = static_cast<int>(std::min<double>(LONGEST_WAIT_MS, std::ceil(timeoutSeconds * 1000)));
    auto& descriptors = others.Descriptors();
    std::vector<curl_waitfd> extra;
    extra.reserve(descriptors.size());
    for (const auto& d : descriptors) extra.push_back(curl_waitfd{d.fd, ToCurlEvents(d.events), 0});
    curl_multi_poll(Multi(m_Multi), extra.data(), static_cast<unsigned>(extra.size()), ms, nullptr);
    for (size_t i = 0; i < descriptors.size(); ++i) descriptors[i].revents = FromCurlEvents(extra[i].revents);
}

void WebRequestManager::Wake() { curl_multi_wakeup(Multi(m_Multi)); }

} // namespace engine
