// Command-line options of the desktop host. Parsed once on the main thread.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct HostOptions {
    std::string assets;        // the app package: first search path
    std::string writable;      // the writable directory
    long frames = -1;          // stop after this many frames; -1 runs until os.exit
    bool fast = false;         // frames back to back with dt = the interval
    long backgroundAt = -1;    // send the app to the background before this frame
    long foregroundAt = -1;    // bring it back before this frame
    bool noJava = false;       // run without a JVM
    std::string audioOut;      // write the audio mix-down of the run here
    std::string sdk;           // what the publisher SDK stand-in answers (JSON)
    std::string mic;           // the sound file the Java recorder hears
    std::string chat;          // the chat server, HOST:PORT, or a cluster's nodes, comma-separated
    std::string chatAccount;   // this player's chat account, NAME:PASSWORD
    std::string chatDomain = "localhost";  // the chat accounts' XMPP domain
    // Rendering: pictures of frames (frame number, PNG path), a window, the view's size.
    std::vector<std::pair<long, std::string>> snapshots;
    bool window = false;
    int width = 480;
    int height = 320;
    bool renders() const { return window || !snapshots.empty(); }

    // False with a message on stderr when the arguments are wrong.
    bool parse(int argc, char** argv);
    static void printUsage();
};
