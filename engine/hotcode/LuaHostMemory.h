// What a script makes the host hold, counted against a cap of its own (LuaLimits::hostMemoryBytes):
// the strings and tables a call carries while it runs, and every host object a script reaches, by
// its footprint (a tree made for the script whole), until it is gone (let go once a frame, as
// objects go at a frame's end). Past the cap a call ends with the cap's error; what it made goes.
// Thread rule: main thread only. Lifetime: one per interpreter, in its LuaState.
#pragma once

#include "engine/hotcode/LuaRuntime.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace engine {

class LuaHostMemory {
public:
    explicit LuaHostMemory(size_t cap) : m_Cap(cap) {}
    LuaHostMemory(const LuaHostMemory&) = delete;
    LuaHostMemory& operator=(const LuaHostMemory&) = delete;

    size_t Cap() const { return m_Cap; }
    void SetCap(size_t cap) { m_Cap = cap; }
    // Bytes counted now: the objects held that live and what the calls under way carry.
    size_t InUse() {
        Sweep();
        return m_Held + m_Carried;
    }

    // Whether the object is counted already (an entry whose object is gone is let go here).
    bool Holds(const void* identity);
    // Counts the object unless it is counted already; false when it was (or costs nothing).
    bool Hold(const LuaFootprint& footprint);
    // The object's estimate again, after the script changed it.
    void Refresh(const LuaFootprint& footprint);

    // Takes bytes a call carries across for the rest of the call; false, taking nothing, when they
    // do not fit.
    bool Carry(size_t bytes);
    // The cap's error, naming what is held and what more was asked.
    std::string ExceededText(size_t asked = 0) const;

    // A handle of an object a binding made for the script in the current call.
    void NoteMade(LuaObjectPtr handle) { m_Made.push_back(std::move(handle)); }

    // One host call: what it carries is given back at its end, and Settle() checks its outcome.
    class Call {
    public:
        explicit Call(LuaHostMemory& memory)
            : m_Memory(memory), m_Carried(memory.m_Carried), m_Made(memory.m_Made.size()) {}
        ~Call();
        Call(const Call&) = delete;
        Call& operator=(const Call&) = delete;
        // After the results crossed (or the change was made): past the cap, destroys what this call
        // made for the script and gives the cap's error; empty when the account fits.
        std::string Settle();

    private:
        LuaHostMemory& m_Memory;
        size_t m_Carried;
        size_t m_Made;
    };

private:
    struct Entry {
        std::weak_ptr<const bool> alive;
        size_t bytes = 0;
    };
    static bool IsAlive(const Entry& entry);
    // Lets go of the objects that are gone; once a frame at most.
    void Sweep();
    bool Exceeded();

    size_t m_Cap;
    size_t m_Held = 0;
    size_t m_Carried = 0;
    std::unordered_map<const void*, Entry> m_Entries;
    std::vector<LuaObjectPtr> m_Made;
    int64_t m_SweptFrame = -1;
};

} // namespace engine
