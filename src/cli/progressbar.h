// A one-line progress bar on standard error, for a terminal.
#pragma once

#include "run/runobserver.h"

#include <chrono>
#include <mutex>

namespace dn {

class ProgressBar : public RunObserver {
public:
    explicit ProgressBar(bool enabled) : m_enabled(enabled) {}
    ~ProgressBar() override { finish(); }

    void readingProgress(double fraction) override { show("Reading", fraction); }
    void rowsConverted(int done, int total) override { show("Converting", total > 0 ? double(done) / total : 1.0); }
    // How many lines a save writes is not known ahead: writing shows no bar.

    void finish();

private:
    void show(const char *phase, double fraction);

    bool m_enabled;
    bool m_shown = false;
    std::mutex m_mutex;
    std::chrono::steady_clock::time_point m_last{};
};

} // namespace dn
