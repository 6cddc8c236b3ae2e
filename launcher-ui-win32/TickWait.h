// The launcher's wait source (IFnSetTickWaitSource), as the modal loop reads it. On Windows the
// source's descriptor is a waitable handle (an event) stored as an int, -1 for none: Windows keeps
// handle values within 32 bits so that they can cross between 32- and 64-bit code.
#pragma once

#include "WindowLibraryExports.h"

namespace LarkWin {

void SetTickWaitSource(const TickWaitSource& source);
const TickWaitSource& CurrentTickWaitSource();
inline bool HasTickWaitSource(const TickWaitSource& source) {
    return source.descriptor != -1 || source.timeoutMs != nullptr;
}

}  // namespace LarkWin
