// The one owner of the process's singletons and static settings. A class keeps its statics in a
// plain struct whose default members are their start values; the struct lives in a slot here, made
// on first use, and the class's static fields are references bound to it. Reset() gives every slot
// its start value again, which is how a test begins and ends in the state of a fresh process.
// Thread rule: slots may be made from any thread; Reset() runs while nothing else uses them.
// Lifetime: the whole process, never destroyed (the slots hold the game logic's hooks and loaded
// bundles, which must not be torn down at exit after the module or the asset store is gone).
#pragma once

#include <cstddef>
#include <memory>
#include <type_traits>

namespace engine {

class ProcessState {
public:
    // The slot of T, made as T{} the first time anyone asks; its address stays for the process.
    template <class T>
    static T& Slot() {
        static T& value = Adopt<T>();
        return value;
    }

    // Every slot back to a fresh T{}, the newest first, as statics would be torn down.
    static void Reset();
    static size_t SlotCount();

private:
    struct AnySlot {
        virtual ~AnySlot() = default;
        virtual void Reset() = 0;
    };
    template <class T>
    struct TypedSlot final : AnySlot {
        T value{};
        // A struct that cannot be assigned (it holds a member that cannot) is rebuilt in place:
        // its members go in reverse order of declaration, as at the end of its life.
        void Reset() override {
            if constexpr (std::is_move_assignable_v<T>) {
                value = T{};
            } else {
                std::destroy_at(std::addressof(value));
                std::construct_at(std::addressof(value));
            }
        }
    };

    template <class T>
    static T& Adopt() {
        auto slot = std::make_unique<TypedSlot<T>>();
        T& value = slot->value;
        Keep(std::move(slot));
        return value;
    }
    struct Storage;
    static Storage& Store();
    static void Keep(std::unique_ptr<AnySlot> slot);
    // The slot at index, or null past the end.
    static AnySlot* At(size_t index);
};

} // namespace engine
