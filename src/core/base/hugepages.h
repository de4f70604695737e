// Large buffers that are filled once and then read all over (the shared
// strings of a big workbook) cost a TLB miss on nearly every read with 4 KiB
// pages. Asking for huge pages on their reserved, not yet touched range lets
// the kernel back them with 2 MiB pages where it can; where it cannot, or
// does not do so on request, nothing changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/mman.h>

namespace dn {

inline void adviseHugePages(const void *data, std::size_t bytes)
{
#ifdef MADV_HUGEPAGE
    constexpr std::uintptr_t kHuge = std::uintptr_t(2) << 20;
    const auto first = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t begin = (first + kHuge - 1) & ~(kHuge - 1);
    const std::uintptr_t end = (first + bytes) & ~(kHuge - 1);
    if (end > begin)
        ::madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

} // namespace dn
