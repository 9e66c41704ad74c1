// Reads of a mapped file that another program shortens meanwhile fault with SIGBUS, which would end
// the process. Run turns such a fault inside one step into a false result instead: the step must be
// C code or code without destructors to skip (the decoder's one call), as the fault leaves it by a jump.
// Thread rule: any thread; each guards its own steps. Lifetime: the handler stays for the process and
// passes every fault outside a guarded step on to whatever handled SIGBUS before.
#pragma once

namespace engine {

class MappedReadGuard {
public:
    using Step = void (*)(void* context);
    // Runs step(context); false when it touched a page of a mapped file that is no longer there.
    static bool Run(Step step, void* context) noexcept;
};

} // namespace engine
