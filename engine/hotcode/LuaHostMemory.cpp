/*
 * Keeps two sums against one cap: bytes held by living objects, entered once per identity, and
 * bytes carried by the calls under way. Dead objects are noticed only when looked for, by a sweep
 * or when their address turns up again. A Call remembers where both the carried sum and the list
 * of made handles stood, so ending it takes back just its own share.
 */
#include "engine/hotcode/LuaHostMemory.h"

#include "engine/runtime/Engine.h"

#include <exception>
#include <iterator>

namespace engine {

void LuaHostObject::Account(LuaHostMemory& memory, bool) const { memory.Hold(Footprint()); }

// An object counts as gone when its flag has been freed or has turned false.
bool LuaHostMemory::IsAlive(const Entry& entry) {
    std::shared_ptr<const bool> alive = entry.alive.lock();
    return alive && *alive;
}

void LuaHostMemory::Sweep() {
    // Objects go at a frame's end, so one look a frame finds every gone one; without an engine
    // (tools, tests) every look is a fresh one.
    if (const Engine* engine = Engine::Current()) {
        if (engine->Time().frameCount == m_SweptFrame) return;
        m_SweptFrame = engine->Time().frameCount;
    }
    for (auto it = m_Entries.begin(); it != m_Entries.end();) {
        if (IsAlive(it->second)) {
            ++it;
            continue;
        }
        m_Held -= it->second.bytes;
        it = m_Entries.erase(it);
    }
}

bool LuaHostMemory::Exceeded() {
    // The sweep is paid for only when the sum looks too high, so a call within the cap costs one
    // comparison.
    if (m_Held <= m_Cap) return false;
    Sweep();
    return m_Held > m_Cap;
}

bool LuaHostMemory::Holds(const void* identity) {
    auto it = m_Entries.find(identity);
    if (it == m_Entries.end()) return false;
    if (IsAlive(it->second)) return true;
    // The address of a gone object, now another's.
    m_Held -= it->second.bytes;
    m_Entries.erase(it);
    return false;
}

bool LuaHostMemory::Hold(const LuaFootprint& footprint) {
    if (footprint.identity == nullptr || footprint.bytes == 0 || Holds(footprint.identity)) return false;
    m_Entries.emplace(footprint.identity, Entry{footprint.alive, footprint.bytes});
    m_Held += footprint.bytes;
    return true;
}

void LuaHostMemory::Refresh(const LuaFootprint& footprint) {
    if (!Holds(footprint.identity)) {
        Hold(footprint);
        return;
    }
    Entry& entry = m_Entries.at(footprint.identity);
    // The old bytes are part of the held sum, so subtracting them first cannot wrap: 500 held with
    // an entry going from 200 to 50 gives 350.
    m_Held = m_Held - entry.bytes + footprint.bytes;
    entry.bytes = footprint.bytes;
}

bool LuaHostMemory::Carry(size_t bytes) {
    // Written as a subtraction so that a huge request cannot overflow the sum. With a cap of 100,
    // 70 held and 20 carried, 10 bytes fit (90 <= 90) and 11 do not (90 <= 89 fails).
    auto fits = [&] { return bytes <= m_Cap && m_Held + m_Carried <= m_Cap - bytes; };
    if (!fits()) {
        Sweep();
        if (!fits()) return false;
    }
    m_Carried += bytes;
    return true;
}

std::string LuaHostMemory::ExceededText(size_t asked) const {
    std::string text = "host memory cap of " + std::to_string(m_Cap) + " bytes exceeded (" +
                       std::to_string(m_Held + m_Carried) + " bytes held for the script";
    if (asked > 0) text += ", " + std::to_string(asked) + " more asked";
    return text + ")";
}

LuaHostMemory::Call::~Call() {
    // Restores the sum from the call's start, so nested calls must end in reverse order, as scoped
    // objects do.
    m_Memory.m_Carried = m_Carried;
    m_Memory.m_Made.erase(m_Memory.m_Made.begin() + static_cast<std::ptrdiff_t>(m_Made), m_Memory.m_Made.end());
}

std::string LuaHostMemory::Call::Settle() {
    // Only held bytes are compared here, since carried ones go when the call ends.
    if (!m_Memory.Exceeded()) return {};
    for (auto it = m_Memory.m_Made.begin() + static_cast<std::ptrdiff_t>(m_Made); it != m_Memory.m_Made.end(); ++it) {
        LuaHostObject& made = **it;
        // Skips a handle whose object is already gone and one that offers no Destroy.
        if (made.Identity() == nullptr || !made.HasMethod("Destroy")) continue;
        try {
            made.Call("Destroy", {});
        } catch (const std::exception&) {
            // Already on its way out.
        }
    }
    return m_Memory.ExceededText();
}

} // namespace engine
