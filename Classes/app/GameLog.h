// The game's own debug log line and the bounded formatter. No state; any thread.
#pragma once

void __log(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
int c_sprintf(char* buffer, unsigned int size, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
