// What a C library's "out of memory" becomes: the program's own policy for refused memory (the
// handler it gave std::set_new_handler, which the launcher uses to end the run saying so), else
// std::bad_alloc, as a failed new would be. Thread rule: any. Lifetime: stateless.
#pragma once

namespace engine {

[[noreturn]] void MemoryExhausted();

} // namespace engine
