/*
 * Keeps the attached handlers in a vector without duplicates and marks the wait arrays for a
 * rebuild on each change.
 */
#include "HYHandleRepository.h"

#include <algorithm>

HYHandleRepository::~HYHandleRepository() = default;

int HYHandleRepository::Register(IoHandle* handler) {
    if (handler == nullptr || handler->Handle() == -1) return -1;
    if (std::find(m_handlers.begin(), m_handlers.end(), handler) == m_handlers.end()) {
        m_handlers.push_back(handler);
    }
    MarkForRebuild();
    return 0;
}

void HYHandleRepository::Unregister(IoHandle* handler) {
    auto it = std::find(m_handlers.begin(), m_handlers.end(), handler);
    if (it == m_handlers.end()) return;
    m_handlers.erase(it);
    // Taken out of the current arrays first, so a dispatch still under way no longer reaches it.
    Forget(handler);
    MarkForRebuild();
}

void HYHandleRepository::DetachForError(IoHandle* handler, int mask) {
    // Detached before OnError, so the handler is already off the wait set when it reacts.
    handler->Detach();
    handler->OnError(mask);
}
