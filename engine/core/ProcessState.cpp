#include "engine/core/ProcessState.h"

#include <mutex>
#include <new>
#include <vector>

namespace engine {

namespace {

// Built in place and never destroyed: nothing at exit may tear a slot down after the code its
// contents point into (see the header).
template <class T>
union NeverDestroyed {
    NeverDestroyed() { new (&value) T(); }
    ~NeverDestroyed() {}
    T value;
};

} // namespace

struct ProcessState::Storage {
    std::mutex mutex;
    std::vector<std::unique_ptr<AnySlot>> slots;
};

ProcessState::Storage& ProcessState::Store() {
    static NeverDestroyed<Storage> storage;
    return storage.value;
}

void ProcessState::Keep(std::unique_ptr<AnySlot> slot) {
    Storage& all = Store();
    std::lock_guard lock(all.mutex);
    all.slots.push_back(std::move(slot));
}

ProcessState::AnySlot* ProcessState::At(size_t index) {
    Storage& all = Store();
    std::lock_guard lock(all.mutex);
    return index < all.slots.size() ? all.slots[index].get() : nullptr;
}

size_t ProcessState::SlotCount() {
    Storage& all = Store();
    std::lock_guard lock(all.mutex);
    return all.slots.size();
}

void ProcessState::Reset() {
    // Unlocked while a slot resets: what its old value's destructors run may reach other slots,
    // or make one (a slot made meanwhile is fresh already).
    for (size_t i = SlotCount(); i-- > 0;)
        if (AnySlot* slot = At(i)) slot->Reset();
}

} // namespace engine
