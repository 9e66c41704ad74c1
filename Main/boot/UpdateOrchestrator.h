// What the boot component needs of the update orchestrator, behind an interface so that tests can
// play the update flow with a stand-in.
// Thread rule: main thread only. Lifetime: a handle bound to one orchestrator instance; calls
// after that instance is destroyed throw engine::MissingReferenceError.
#pragma once

#include "Core/utils/ProgressCallback.h"
#include "engine/routine/Routine.h"
#include "engine/scene/Object.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

// The orchestrator's progress slot (SetOnDownLoad), its start routine, its file-list sync
// (DownLoadGameFiles), its per-frame pump (Update) and its repair of refused code. The boot
// component reaches the orchestrator only through this.
class UpdateOrchestrator {
public:
    using Callback = std::function<void()>;
    using FloatCallback = std::function<void(float)>;

    virtual ~UpdateOrchestrator() = default;

    virtual void SetOnDownLoad(ProgressCallback onDownLoad) = 0;
    virtual engine::Routine Start(Callback callBack, Callback UpdateCallback, FloatCallback strongUpdateCallback) = 0;
    virtual void DownLoadGameFiles(const std::string& fileName, Callback callBack) = 0;
    virtual void Update() = 0;
    // Fetches again those of the files (names in the data folder) that the local list names, then
    // calls then; false, and then is never called, when this orchestrator cannot repair.
    virtual bool RepairCode(const std::vector<std::string>& files, Callback then) {
        (void)files;
        (void)then;
        return false;
    }
    // False once the orchestrator this handle is bound to is gone or no longer the current one.
    virtual bool IsAlive() const { return true; }
};

// Binds the orchestrator interface to a component class T that has a static
// engine::WeakRef<T> Instance, a ProgressCallback onDownLoad field and Start, DownLoadGameFiles
// and Update members of the shapes above (DownLoadManager, or a test stand-in), and optionally a
// RepairCode member.
template <class T>
class InstanceOrchestrator final : public UpdateOrchestrator {
public:
    explicit InstanceOrchestrator(T& target) : m_Target(&target) {}

    // The orchestrator T::Instance names right now, or null when there is none.
    static std::shared_ptr<UpdateOrchestrator> Current() {
        T* target = T::Instance.Get();
        return target ? std::make_shared<InstanceOrchestrator>(*target) : nullptr;
    }

    void SetOnDownLoad(ProgressCallback onDownLoad) override { m_Target->onDownLoad = std::move(onDownLoad); }
    engine::Routine Start(Callback callBack, Callback UpdateCallback, FloatCallback strongUpdateCallback) override {
        return m_Target->Start(std::move(callBack), std::move(UpdateCallback), std::move(strongUpdateCallback));
    }
    void DownLoadGameFiles(const std::string& fileName, Callback callBack) override {
        m_Target->DownLoadGameFiles(fileName, std::move(callBack));
    }
    void Update() override { m_Target->Update(); }
    bool RepairCode(const std::vector<std::string>& files, Callback then) override {
        if constexpr (requires(T & t) { t.RepairCode(files, std::move(then)); })
            return m_Target->RepairCode(files, std::move(then));
        else
            return UpdateOrchestrator::RepairCode(files, std::move(then));
    }
    bool IsAlive() const override { return m_Target && T::Instance.Get() == m_Target.Get(); }

private:
    engine::WeakRef<T> m_Target;
};
