// An allocator whose containers leave new elements of trivial types uninitialised: a byte buffer
// that is about to be overwritten (a download's write block) grows without being filled with
// zeros first. Everything else is std::allocator's.
// Thread rule: stateless, any thread. Lifetime: none of its own.
#pragma once

#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace engine {

template <typename T>
class UninitializedAllocator : public std::allocator<T> {
public:
    using value_type = T;
    template <typename U>
    struct rebind {
        using other = UninitializedAllocator<U>;
    };

    UninitializedAllocator() noexcept = default;
    template <typename U>
    UninitializedAllocator(const UninitializedAllocator<U>&) noexcept {}

    // Value-initialisation (what resize asks for) becomes default-initialisation: no fill.
    template <typename U>
    void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args) {
        std::allocator_traits<std::allocator<T>>::construct(static_cast<std::allocator<T>&>(*this), p,
                                                            std::forward<Args>(args)...);
    }
};

template <typename T, typename U>
bool operator==(const UninitializedAllocator<T>&, const UninitializedAllocator<U>&) noexcept {
    return true;
}

} // namespace engine
