/*
 * Ready only when one poll reports the descriptor with POLLIN set.
 */
#include <poll.h>

#include "WaitDescriptorSupport.h"

namespace kaltest {

bool DescriptorReady(int descriptor, int timeoutMs) {
    pollfd entry{descriptor, POLLIN, 0};
    return ::poll(&entry, 1, timeoutMs) == 1 && (entry.revents & POLLIN) != 0;
}

}  // namespace kaltest
