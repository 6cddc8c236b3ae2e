#include <windows.h>

#include "WaitDescriptorSupport.h"

namespace kaltest {

// The descriptor is an event's handle.
bool DescriptorReady(int descriptor, int timeoutMs) {
    HANDLE handle = reinterpret_cast<HANDLE>(static_cast<intptr_t>(descriptor));
    return WaitForSingleObject(handle, static_cast<DWORD>(timeoutMs)) == WAIT_OBJECT_0;
}

}  // namespace kaltest
