#include "engine/core/MemoryExhausted.h"

#include <new>

namespace engine {

void MemoryExhausted() {
    if (std::new_handler handler = std::get_new_handler()) handler();
    // A handler that returned thinks memory was freed; the caller's step fails all the same.
    throw std::bad_alloc();
}

} // namespace engine
