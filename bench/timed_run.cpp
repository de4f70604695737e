// timed-run OUT COMMAND [ARG...]: runs COMMAND with this program's standard streams and writes
// one line "WALL USER SYS PEAK" to the file OUT: seconds to the microsecond (the wall time on
// the monotonic clock, from just before the start to just after the end), and the peak resident
// memory in KiB. That is /usr/bin/time -f '%e %U %S %M', whose wall time stops at hundredths:
// too coarse for a run of a few dozen milliseconds. Exits with COMMAND's status.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char *argv[])
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: timed-run OUT COMMAND [ARG...]\n");
        return 2;
    }
    timespec start{}, end{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    const pid_t child = fork();
    if (child < 0) {
        std::perror("timed-run: fork");
        return 2;
    }
    if (child == 0) {
        execvp(argv[2], argv + 2);
        std::fprintf(stderr, "timed-run: %s: %s\n", argv[2], std::strerror(errno));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    while (wait4(child, &status, 0, &usage) < 0) {
        if (errno != EINTR) {
            std::perror("timed-run: wait4");
            return 2;
        }
    }
    clock_gettime(CLOCK_MONOTONIC, &end);
    const double wall = double(end.tv_sec - start.tv_sec) + double(end.tv_nsec - start.tv_nsec) / 1e9;
    auto seconds = [](const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    std::FILE *out = std::fopen(argv[1], "w");
    if (!out || std::fprintf(out, "%.6f %.6f %.6f %ld\n", wall, seconds(usage.ru_utime), seconds(usage.ru_stime),
                             usage.ru_maxrss) < 0 || std::fclose(out) != 0) {
        std::fprintf(stderr, "timed-run: %s: %s\n", argv[1], std::strerror(errno));
        return 2;
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}
