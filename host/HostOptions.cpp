// Command-line options of the desktop host. Main thread.
#include "HostOptions.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "im/GotyeConfig.h"

namespace {
// Turns the argument list into the fields of HostOptions, walking it once from left to right. Each
// option either sets a flag or pulls its value from the next argument, and the number helpers
// check that text before it reaches a field. The first bad argument stops the walk with a line on
// stderr and a false result, leaving earlier options already stored; main then prints the usage
// and returns 2. Options that are not given keep the defaults from the struct.
bool parseCount(const char* text, long& out) {
    char* end = nullptr;
    long v = strtol(text, &end, 10);
    // Empty text needs its own test because strtol stops at its terminator, just as it does after
    // a whole number. "12" passes, "12a" stops at 'a' and fails; out is written only on success.
    if (!*text || *end || v < 0) return false;
    out = v;
    return true;
}
// "WxH" with both sides in 1..8192.
bool parseSize(const char* text, int& width, int& height) {
    long w = 0, h = 0;
    char* end = nullptr;
    w = strtol(text, &end, 10);
    // end == text means no digits came before the separator, so "x320" fails here.
    if (end == text || (*end != 'x' && *end != 'X')) return false;
    const char* rest = end + 1;
    h = strtol(rest, &end, 10);
    // A number too big for long comes back from strtol as its limit, so the 8192 bound rejects it
    // too and the casts to int below cannot lose anything.
    if (end == rest || *end || w < 1 || h < 1 || w > 8192 || h > 8192) return false;
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    return true;
}
}  // namespace

void HostOptions::printUsage() {
    fprintf(stderr,
            "usage: valdor-host [--assets DIR] [--writable DIR] [--frames N] [--fast]\n"
            "                   [--background-at N] [--foreground-at N] [--no-java] [--audio-out FILE.wav]\n"
            "                   [--sdk FILE.json] [--mic FILE.wav] [--window] [--snapshot-at N FILE.png ...]\n"
            "                   [--size WxH]\n"
            "                   [--chat HOST:PORT[,HOST:PORT...] --chat-account NAME:PASSWORD [--chat-domain DOMAIN]]\n");
}

bool HostOptions::parse(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        // Moves i onto the value, so the loop does not read it again as an option. Whatever
        // follows is taken, even a dash word: in "--frames --fast" the value is "--fast", which
        // parseCount then refuses.
        auto value = [&](const char*& out) {
            if (i + 1 >= argc) {
                fprintf(stderr, "valdor-host: %s needs a value\n", a);
                return false;
            }
            out = argv[++i];
            return true;
        };
        const char* v = nullptr;
        if (!strcmp(a, "--fast")) {
            fast = true;
        } else if (!strcmp(a, "--no-java")) {
            noJava = true;
        } else if (!strcmp(a, "--assets") || !strcmp(a, "--writable") || !strcmp(a, "--audio-out")) {
            if (!value(v)) return false;
            (!strcmp(a, "--assets") ? assets : !strcmp(a, "--writable") ? writable : audioOut) = v;
        } else if (!strcmp(a, "--sdk")) {
            if (!value(v)) return false;
            sdk = v;
        } else if (!strcmp(a, "--chat") || !strcmp(a, "--chat-account") || !strcmp(a, "--chat-domain")) {
            if (!value(v)) return false;
            (!strcmp(a, "--chat") ? chat : !strcmp(a, "--chat-account") ? chatAccount : chatDomain) = v;
            // The endpoints are parsed just to check the text; the field keeps the string as
            // typed. An account needs a colon somewhere, and a domain is accepted as it is.
            std::vector<gotyeapi::GotyeEndpoint> endpoints;
            const bool bad = !strcmp(a, "--chat") ? !gotyeapi::GotyeConfig::parseEndpoints(v, endpoints)
                                                  : strcmp(a, "--chat-domain") != 0 && !strchr(v, ':');
            if (bad) {
                fprintf(stderr, "valdor-host: %s takes %s\n", a,
                        !strcmp(a, "--chat") ? "HOST:PORT[,HOST:PORT...]" : "NAME:PASSWORD");
                return false;
            }
        } else if (!strcmp(a, "--mic")) {
            if (!value(v)) return false;
            mic = v;
        } else if (!strcmp(a, "--frames") || !strcmp(a, "--background-at") || !strcmp(a, "--foreground-at")) {
            if (!value(v)) return false;
            // parseCount refuses negatives, so the -1 that means "not set" comes from the default
            // and cannot be typed.
            long& target = !strcmp(a, "--frames") ? frames : !strcmp(a, "--background-at") ? backgroundAt : foregroundAt;
            if (!parseCount(v, target)) {
                fprintf(stderr, "valdor-host: %s takes a whole number, not '%s'\n", a, v);
                return false;
            }
        } else if (!strcmp(a, "--window")) {
            window = true;
        } else if (!strcmp(a, "--snapshot-at")) {
            // This option takes two values. The number must be parsed before the second call,
            // which overwrites v with the file name; repeating the option adds another picture.
            long frame = 0;
            if (!value(v)) return false;
            if (!parseCount(v, frame)) {
                fprintf(stderr, "valdor-host: --snapshot-at takes a frame number, not '%s'\n", v);
                return false;
            }
            if (!value(v)) return false;
            snapshots.emplace_back(frame, v);
        } else if (!strcmp(a, "--size")) {
            if (!value(v)) return false;
            if (!parseSize(v, width, height)) {
                fprintf(stderr, "valdor-host: --size takes WxH with sides of 1 to 8192 pixels, not '%s'\n", v);
                return false;
            }
        } else if (!strcmp(a, "--help") || !strcmp(a, "-h")) {
            printUsage();
            // Exits with 0 here, since returning false would make main report a usage error.
            exit(0);
        } else {
            fprintf(stderr, "valdor-host: unknown option '%s'\n", a);
            return false;
        }
    }
    return true;
}
