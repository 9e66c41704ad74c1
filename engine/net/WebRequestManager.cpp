/*
 * Moves the engine's web requests from running on curl, through ended, to completed. Perform takes
 * ended transfers out of m_Active and queues them with curl's code, both inside the idle wait and
 * at the start of a frame. OnFrame then gives them and the local requests their final state, and
 * RaiseAll runs the completion handlers. The lists hold plain pointers that the manager does not
 * own, so a request that goes away early has to be taken out through Forget.
 */
#include "engine/net/WebRequestManager.h"

#include "engine/core/Guarded.h"
#include "engine/core/Log.h"
#include "engine/net/Curl.h"
#include "engine/net/WebRequest.h"
#include "engine/runtime/Engine.h"

#include <algorithm>
#include <cmath>

namespace engine {

namespace {
// An idle wait without a limit still returns now and then, which costs nothing measurable.
constexpr int LONGEST_WAIT_MS = 60 * 60 * 1000;

} // namespace

WebRequestManager::WebRequestManager(Engine& engine) : m_Engine(engine), m_Multi(std::make_unique<CurlMulti>()) {}

// Requests are owned elsewhere, so they are only detached here; a running one leaves the multi
// handle first. Null entries are requests that Forget has already taken out.
WebRequestManager::~WebRequestManager() {
    for (WebRequest* request : m_Active) {
        if (CurlEasy* easy = request->Easy()) m_Multi->Remove(*easy);
        request->Detach();
    }
    for (WebRequest* request : m_Local) {
        if (request) request->Detach();
    }
    for (auto& f : m_Finished) {
        if (f.first) f.first->Detach();
    }
}

void WebRequestManager::AddTransfer(WebRequest& request) {
    std::string error = m_Multi->Add(*request.Easy());
    // A transfer that curl refuses gets its result here, but its handlers wait for the next frame,
    // so none of them run inside this call.
    if (!error.empty()) {
        request.Finish(WebRequestResult::ConnectionError, std::move(error));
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

// Entries in the vectors are nulled, not erased: RaiseAll may be walking m_Raising by index when a
// handler destroys a request, and erasing would shift a later one past the loop.
void WebRequestManager::Forget(WebRequest& request) {
    if (m_Active.erase(&request) && request.Easy()) m_Multi->Remove(*request.Easy());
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
    std::string error;
    for (const CurlMulti::Finished& done : m_Multi->Perform(error)) {
        auto* request = static_cast<WebRequest*>(done.easy->Owner());
        if (!request || !m_Active.erase(request)) continue;
        m_Finished.emplace_back(request, done.code);
        // ReadyWork outranks FrameWanted in whatever order transfers end: ordinary, ready,
        // ordinary gives FrameWanted, ReadyWork, ReadyWork.
        if (m_ReadyWork.erase(request))
            activity = IdleActivity::ReadyWork;
        else if (activity == IdleActivity::None)
            activity = IdleActivity::FrameWanted;
    }
    if (!error.empty()) Log::Error(error);
    return activity;
}

void WebRequestManager::OnFrame() {
    (void)Perform();
    std::vector<WebRequest*> finished;
    for (auto& [request, code] : m_Finished) {
        if (!request) continue;
        request->FinishCurl(code);
        finished.push_back(request);
    }
    m_Finished.clear();
    if (!m_Local.empty()) {
        // Taken out first, so a request added while this batch runs waits in m_Local for the next
        // frame.
        auto local = std::move(m_Local);
        m_Local.clear();
        for (WebRequest* request : local) {
            if (!request) continue;
            // A request refused in AddTransfer is done already and has only its handlers left to
            // run.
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

IdleActivity WebRequestManager::WaitForActivity(double timeoutSeconds, WaitSet& others) {
    int ms = LONGEST_WAIT_MS;
    // Rounded up so that a short rest does not become a zero wait: 0.0004 s gives 1 ms. The cap
    // comes before the cast, so a huge timeout cannot overflow int; a negative one means no limit
    // and keeps the full hour.
    if (timeoutSeconds >= 0) ms = static_cast<int>(std::min<double>(LONGEST_WAIT_MS, std::ceil(timeoutSeconds * 1000)));
    m_Multi->Poll(ms, others.Descriptors());
    return Perform();
}

void WebRequestManager::Wake() { m_Multi->Wakeup(); }

void WebRequestManager::SetMaxHostConnections(long count) { m_Multi->SetMaxHostConnections(count); }

} // namespace engine
