/*
 * Draws a 30-character progress bar on stderr and redraws it in place with a carriage return.
 * Redraws come at most every 100 ms, except the one at completion. finish erases the line. show
 * and finish take the same mutex, so calls from different threads do not interleave.
 */
#include "progressbar.h"

#include <algorithm>
#include <cstdio>

namespace dn {

void ProgressBar::show(const char *phase, double fraction)
{
    if (!m_enabled)
        return;
    std::lock_guard lock(m_mutex);
    const auto now = std::chrono::steady_clock::now();
    if (m_shown && fraction < 1.0 && now - m_last < std::chrono::milliseconds(100))
        return;
    m_last = now;
    m_shown = true;
    fraction = std::clamp(fraction, 0.0, 1.0);
    constexpr int kWidth = 30;
    // For example, 0.5 gives 15 '#' and "50%".
    const int filled = int(fraction * kWidth);
    char bar[kWidth + 1];
    for (int i = 0; i < kWidth; ++i)
        bar[i] = i < filled ? '#' : '.';
    bar[kWidth] = 0;
    std::fprintf(stderr, "\r%-10s [%s] %3d%%", phase, bar, int(fraction * 100));
    std::fflush(stderr);
}

void ProgressBar::finish()
{
    std::lock_guard lock(m_mutex);
    if (m_enabled && m_shown) {
        // The carriage return plus ESC[K clears the bar's line.
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
    }
    m_shown = false;
}

} // namespace dn
