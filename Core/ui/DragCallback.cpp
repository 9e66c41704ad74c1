#include "Core/ui/DragCallback.h"

#include <algorithm>
#include <stdexcept>

DragDelegate::DragDelegate(void (*fn)(engine::PointerEventData&))
    : m_Fn(fn ? std::make_shared<Fn>(fn) : nullptr), m_Method(fn ? MethodKey(fn) : std::string()) {}

bool DragDelegate::operator==(const DragDelegate& o) const {
    if (!m_Method.empty() || !o.m_Method.empty()) return m_Target == o.m_Target && m_Method == o.m_Method;
    return m_Fn == o.m_Fn;
}

void DragCallback::Add(const DragDelegate& drag) {
    if (!drag) return;
    if (std::find(m_Listener.begin(), m_Listener.end(), drag) != m_Listener.end()) return;
    if (m_Listener.size() >= MAX_LISTENERS)
        throw std::length_error("DragCallback: more than " + std::to_string(MAX_LISTENERS) + " listeners");
    m_Listener.push_back(drag);
}

void DragCallback::Remove(const DragDelegate& drag) {
    auto it = std::find(m_Listener.begin(), m_Listener.end(), drag);
    if (it != m_Listener.end()) m_Listener.erase(it);
}

void DragCallback::Invoke(engine::PointerEventData& eventData) {
    // The length is read anew at each step; the listener is copied out first because it may change
    // the list while it runs. The index only grows and the list is capped, so this ends.
    for (size_t i = 0; i < m_Listener.size(); ++i) {
        DragDelegate listener = m_Listener[i];
        listener(eventData);
    }
}
