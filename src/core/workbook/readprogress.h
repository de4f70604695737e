// Reports a reader's progress through ReadProgress without flooding the
// front end: at most one call per half per cent, never backwards (a reader
// may start a part again), 0 at the start and 1 only at the very end.
#pragma once

#include "workbook/sheet.h"

#include <algorithm>
#include <cstdint>

namespace dn {

class ProgressThrottle {
public:
    explicit ProgressThrottle(const ReadProgress &progress) : m_progress(progress)
    {
        if (m_progress)
            m_progress(0.0);
    }

    // `done` of `total` units (bytes, records, ...) are read.
    void update(std::uint64_t done, std::uint64_t total)
    {
        if (!m_progress || total == 0)
            return;
        const double fraction = std::min(1.0, double(done) / double(total));
        if (fraction - m_reported >= 0.005) {
            m_reported = fraction;
            m_progress(fraction * 0.99);
        }
    }

    void finish()
    {
        if (m_progress)
            m_progress(1.0);
    }

private:
    const ReadProgress &m_progress;
    double m_reported = -1;
};

} // namespace dn
