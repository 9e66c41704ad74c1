/*
 * Settles once: the first Resolve or Reject sets m_Done and later ones return early. Take moves
 * the values out, so they can be read only one time.
 */
#include "engine/hotcode/LuaPending.h"

#include <stdexcept>

namespace engine {

void LuaPending::Resolve(LuaValues values) {
    if (m_Done) return;
    m_Done = true;
    m_Values = std::move(values);
}

void LuaPending::Reject(std::string error) {
    if (m_Done) return;
    m_Done = true;
    m_Error = std::move(error);
}

LuaValues LuaPending::Take() {
    if (!m_Done) throw std::logic_error("an asynchronous host call was read before it completed");
    if (m_Error) throw std::runtime_error(*m_Error);
    return std::move(m_Values);
}

} // namespace engine
