// The benchmarks' reading of this process's resident memory (/proc/self/statm), in MB.
// Any thread.
#pragma once

#include <unistd.h>

#include <cstdio>

inline double residentMegabytes() {
    long pages = 0, resident = 0;
    if (FILE* statm = fopen("/proc/self/statm", "r")) {
        if (fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
        fclose(statm);
    }
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}
