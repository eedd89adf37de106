#include "FlennCore/Batch/Scheduling.h"

#include <algorithm>
#include <limits>

#include "FlennCore/Platform/System.h"

namespace flenn::Batch {

Phase phase(bool afterRun, bool stopped) {
    return afterRun && !stopped ? Phase::ready : Phase::finished;
}

int workerCount(int processors, std::uint64_t memoryBytes) {
    // One whole 2 GiB unit per photo; a machine with more units than int counts is still bounded
    // by its processors.
    const std::uint64_t units = memoryBytes >> 31;
    const std::int64_t allowance =
        std::int64_t(std::min<std::uint64_t>(units, std::numeric_limits<int>::max()));
    const std::int64_t spare = std::int64_t(processors) - 1;
    return int(std::max<std::int64_t>(std::min(allowance, spare), 2));
}

int workerCount() {
    return workerCount(System::activeProcessorCount(), System::physicalMemory());
}

} // namespace flenn::Batch
