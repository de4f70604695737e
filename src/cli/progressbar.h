// A one-line progress bar on standard error, for a terminal.
#pragma once

#include "runobserver.h"

#include <chrono>
#include <mutex>

namespace dn {

class ProgressBar : public RunObserver {
public:
    explicit ProgressBar(bool enabled) : m_enabled(enabled) {}
    ~ProgressBar() override { finish(); }

    void readingProgress(double fraction) override { show("Reading", fraction); }
    void rowsConverted(int done, int total) override { show("Converting", total > 0 ? double(done) / total : 1.0); }
    void linesWritten(qint64 lines) override;
    void setLinesToWrite(qint64 lines) { m_linesToWrite = lines; }

    void finish();

private:
    void show(const char *phase, double fraction);

    bool m_enabled;
    bool m_shown = false;
    qint64 m_linesToWrite = 0;
    std::mutex m_mutex;
    std::chrono::steady_clock::time_point m_last{};
};

} // namespace dn
