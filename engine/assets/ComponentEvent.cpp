/*
 * Resolves each stored binding at call time, from live target to registered type to method name,
 * so one that cannot be resolved is passed over without stopping the rest.
 */
#include "engine/assets/ComponentEvent.h"

#include "engine/assets/ComponentRegistry.h"
#include "engine/core/Guarded.h"
#include "engine/core/Log.h"

namespace engine {

void ComponentEventBase::InvokeBindings(const EventArg& arg) const {
    // Iterates a copy, since a called method may change this event's bindings.
    auto bindings = m_Bindings;
    for (const EventBinding& b : bindings) {
        Component* target = b.target.Get();
        if (!target) continue;
        const ComponentTypeInfo* info = ComponentRegistry::Instance().FindFor(*target);
        const MethodInfo* method = info ? info->FindMethod(b.method) : nullptr;
        if (!method) {
            Log::Error("event bound to unknown method \"" + b.method.substr(0, 100) + "\"");
            continue;
        }
        Guarded([&] { method->invoke(*target, arg); });
    }
}

} // namespace engine
