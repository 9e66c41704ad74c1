#include "Main/update/SpaceWait.h"

#include "Main/update/DownLoadManager.h"
#include "Main/update/FreeSpace.h"
#include "Main/update/UpdateRetry.h"
#include "Main/update/UpdateSettings.h"

#include "engine/core/Log.h"

#include <algorithm>

std::string SpaceWait::Shortage(const std::string& folder, uint64_t need, uint64_t free) {
    return "no space left on \"" + engine::Log::Quote(folder) + "\": " + std::to_string(need) + " bytes needed, " +
           std::to_string(free) + " free";
}

engine::Routine SpaceWait::Until(DownLoadManager& host, std::string folder, uint64_t bytes,
                                 std::shared_ptr<bool> enough) {
    *enough = false;
    const uint64_t need = FreeSpace::WithMargin(bytes);
    const UpdateSettings& settings = UpdateSettings::Current();
    double waited = 0.0;
    double pause = std::max(settings.spaceCheckFirstSeconds, 0.01);
    uint64_t checks = 0;
    while (!host.UpdateFailed()) {
        const uint64_t free = FreeSpace::Bytes(folder);
        if (free >= need) {
            if (checks > 0) engine::Log::Warning("space is free again on \"" + engine::Log::Quote(folder) + "\"");
            *enough = true;
            co_return;
        }
        const std::string shortage = Shortage(folder, need, free);
        // Said once: the status line shows every later check.
        if (checks == 0) engine::Log::Error(shortage + "; waiting for space, nothing is downloaded meanwhile");
        if (settings.spaceWaitSeconds && waited >= *settings.spaceWaitSeconds) {
            host.FailUpdate("no space left on \"" + engine::Log::Quote(folder) + "\": " + std::to_string(need) +
                            " bytes needed");
            co_return;
        }
        double next = pause;
        if (settings.spaceWaitSeconds) next = std::clamp(*settings.spaceWaitSeconds - waited, 0.01, next);
        UpdateRetry retry;
        retry.what = "free space";
        retry.error = shortage;
        retry.kind = UpdateRetry::Kind::NoSpace;
        retry.attempt = ++checks;
        retry.nextRetrySeconds = next;
        host.ReportRetry(retry);
        co_await engine::WaitSeconds{next};
        waited += next;
        pause = std::min(pause * 2.0, std::max(settings.spaceCheckMaxSeconds, pause));
    }
}
