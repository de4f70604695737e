#include "base/temporaryfiles.h"

#include <QFile>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <pthread.h>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace dn::temporaryFiles {
namespace {

constexpr std::size_t kPathBytes = 4096;

enum State : int { Free, Writing, Ready };

struct Slot {
    std::atomic<int> state{Free};
    char path[kPathBytes];
};

Slot g_slots[kSlots];
std::atomic<int> g_deferrals{0};
std::atomic<int> g_pendingSignal{0};
// Files being made right now, and whether the handler has begun: each side
// announces itself before it looks at the other, so one of them sees the
// other (sequentially consistent atomics).
std::atomic<int> g_creating{0};
std::atomic<bool> g_dying{false};

void removeAll()
{
    for (Slot &slot : g_slots) {
        if (slot.state.load() == Ready)
            ::unlink(slot.path);
    }
}

[[noreturn]] void cleanUpAndDie(int signal)
{
    // A file being made on another thread is made and registered in a
    // moment (signals wait on that thread meanwhile); no file is begun after
    // this.
    g_dying.store(true);
    while (g_creating.load() > 0) {
    }
    removeAll();
    std::signal(signal, SIG_DFL);
    // Inside the handler the signal is blocked: let it through, so that the
    // process ends by it as it would have without the handler.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(signal);
    ::_exit(128 + signal); // not reached: the default action ends the process
}

extern "C" void onSignal(int signal)
{
    if (g_deferrals.load() > 0) {
        g_pendingSignal.store(signal);
        return;
    }
    cleanUpAndDie(signal);
}

} // namespace

int add(const QByteArray &path)
{
    if (std::size_t(path.size()) >= kPathBytes)
        return -1;
    for (int i = 0; i < kSlots; ++i) {
        int expected = Free;
        if (g_slots[i].state.compare_exchange_strong(expected, Writing)) {
            std::memcpy(g_slots[i].path, path.constData(), std::size_t(path.size()) + 1);
            g_slots[i].state.store(Ready);
            return i;
        }
    }
    return -1;
}

int createRegistered(const QByteArray &path, int &slot, const std::function<int()> &create)
{
    sigset_t handled, before;
    sigemptyset(&handled);
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&handled, signal);
    ::pthread_sigmask(SIG_BLOCK, &handled, &before);
    ++g_creating;
    if (g_dying.load()) {
        // The handler is at work on another thread and ends the process in
        // a moment: make nothing, and wait for that end.
        --g_creating;
        for (;;)
            ::pause();
    }
    slot = add(path);
    const int fd = create();
    const int err = errno;
    if (fd < 0) {
        remove(slot);
        slot = -1;
    }
    --g_creating;
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr); // a signal that came meanwhile is handled now
    errno = err;
    return fd;
}

int createFresh(const std::function<QString(int attempt)> &name, int flags, unsigned mode, int &slot,
                QString &path)
{
    path.clear();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString candidate = name(attempt);
        const QByteArray encoded = QFile::encodeName(candidate);
        const int fd = createRegistered(encoded, slot, [&] {
            return ::open(encoded.constData(), O_CREAT | O_EXCL | O_CLOEXEC | flags, mode_t(mode));
        });
        if (fd >= 0) {
            path = candidate;
            return fd;
        }
        if (errno != EEXIST)
            return -1;
    }
    errno = EEXIST;
    return -1;
}

void remove(int slot)
{
    if (slot >= 0 && slot < kSlots)
        g_slots[slot].state.store(Free);
}

void installSignalCleanup()
{
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(signal, &action, nullptr);
}

SignalDeferral::SignalDeferral()
{
    ++g_deferrals;
}

SignalDeferral::~SignalDeferral()
{
    if (--g_deferrals == 0) {
        if (const int signal = g_pendingSignal.exchange(0))
            cleanUpAndDie(signal);
    }
}

} // namespace dn::temporaryFiles
