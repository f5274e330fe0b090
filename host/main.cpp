// The desktop host: plays the Android app's part. Starts the JVM (whose Java part loads
// the library), calls the init hook, reports launch, and runs the main loop on this thread.
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "HostOptions.h"
#include "HostView.h"
#include "JavaMainQueue.h"
#include "JavaRuntime.h"
#include "PublisherStandIn.h"
#include "engine/audio/SimpleAudioEngine.h"
#include "engine/base/Application.h"
#include "engine/base/Director.h"
#include "engine/io/FileUtils.h"
#include "engine/scene/Scene.h"

namespace {

// Sets up the run in a fixed order and then drives the frame loop. Options and directories come
// first, then audio and the view, then the JVM with its queue, SDK answers, microphone and chat,
// and last the init hook and the launch. Each frame waits for its time, runs posted Java work,
// steps the director and the audio, and hands the picture to the view. The view and the mix-down
// are also finished from exit handlers, because a script can end the process inside a frame.
std::string defaultWritablePath() {
    const char* xdg = getenv("XDG_DATA_HOME");
    // A variable that is set but empty counts as unset. With only HOME=/home/user the result is
    // /home/user/.local/share/valdor/.
    if (xdg && *xdg) return std::string(xdg) + "/valdor/";
    const char* home = getenv("HOME");
    return std::string(home && *home ? home : "/tmp") + "/.local/share/valdor/";
}

std::string absolutePath(const std::string& path) {
    char resolved[PATH_MAX];
    // realpath fails for a path that does not exist; the text then comes back unchanged.
    return realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

// A script's os.exit ends the process from inside a frame; the mix-down still closes.
void finishAudio() { engine::SimpleAudioEngine::getInstance()->finishMixdown(); }

// The app's Java part initialises the chat SDK with the server and this player's account.
bool configureChat(JNIEnv* env, const HostOptions& options) {
    const size_t split = options.chatAccount.find(':');
    const std::string name = split == std::string::npos ? options.chatAccount : options.chatAccount.substr(0, split);
    const std::string password = split == std::string::npos ? "" : options.chatAccount.substr(split + 1);
    jclass cls = env->FindClass("com/valdor/im/ChatService");
    jmethodID configure = cls ? env->GetStaticMethodID(cls, "configure",
                                                       "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)V")
                              : nullptr;
    if (!configure) {
        env->ExceptionClear();
        fprintf(stderr, "valdor-host: the Java part has no chat service\n");
        return false;
    }
    jstring args[] = {env->NewStringUTF(options.chat.c_str()), env->NewStringUTF(options.chatDomain.c_str()),
                      env->NewStringUTF(name.c_str()), env->NewStringUTF(password.c_str())};
    env->CallStaticVoidMethod(cls, configure, args[0], args[1], args[2], args[3]);
    const bool ok = !env->ExceptionCheck();
    env->ExceptionClear();
    for (jstring a : args) env->DeleteLocalRef(a);
    env->DeleteLocalRef(cls);
    return ok;
}

// Global because an exit handler takes no arguments and checkSnapshots has to reach it.
HostView view;

// A run that ends before a frame it was to picture has failed, whatever a script said.
void checkSnapshots() {
    std::string missing = view.pending();
    if (missing.empty()) return;
    // _exit does not flush stdio, so buffered output is written out by hand.
    fflush(stdout);
    fprintf(stderr, "valdor-host: the run ended before %s; no snapshot written\n", missing.c_str());
    // This may already be running as an exit handler, where calling exit() again is undefined.
    _exit(2);
}

}  // namespace

// Returns 2 when options, files or the view fail during setup, and 3 when the Java part or the
// init hook does.
int main(int argc, char** argv) {
    HostOptions options;
    if (!options.parse(argc, argv)) {
        HostOptions::printUsage();
        return 2;
    }
    if (options.assets.empty()) options.assets = VALDOR_DEMO_ASSETS;
    if (options.writable.empty()) options.writable = defaultWritablePath();

    engine::FileUtils* files = engine::FileUtils::getInstance();
    if (!files->isDirectoryExist(options.assets)) {
        fprintf(stderr, "valdor-host: assets directory %s does not exist\n", options.assets.c_str());
        return 2;
    }
    if (!engine::FileUtils::createDirectories(options.writable) || !files->isDirectoryExist(options.writable)) {
        fprintf(stderr, "valdor-host: can not create the writable directory %s\n", options.writable.c_str());
        return 2;
    }
    // Search paths and the writable path are absolute, as on the device.
    files->setWritablePath(absolutePath(options.writable));
    files->setSearchPaths({absolutePath(options.assets)});

    if (!options.audioOut.empty()) {
        if (!engine::SimpleAudioEngine::getInstance()->startMixdown(options.audioOut)) {
            fprintf(stderr, "valdor-host: can not write %s\n", options.audioOut.c_str());
            return 2;
        }
        atexit(finishAudio);
    }

    // Before anything loads, so that shader programs are built as they are made.
    if (!view.start(options)) return 2;
    // Registered after start(), so a view that can not start is not reported a second time for its
    // missing pictures.
    atexit(checkSnapshots);

    PublisherStandIn standIn;
    std::string sdkError;
    if (!options.sdk.empty() && !standIn.load(options.sdk, sdkError)) {
        fprintf(stderr, "valdor-host: --sdk %s\n", sdkError.c_str());
        return 2;
    }

    JavaRuntime java;
    JavaMainQueue javaQueue;
    JNIEnv* env = nullptr;
    if (!options.noJava) {
        if (!java.start(VALDOR_JAVA_CLASSES, VALDOR_LIB_DIR)) return 3;
        env = java.env();
        if (!javaQueue.bind(env) || !standIn.apply(env, absolutePath(options.assets))) return 3;
        if (!options.mic.empty() && !java.setMicrophoneFile(absolutePath(options.mic))) return 3;
        if (!options.chat.empty() && !configureChat(env, options)) return 3;
    }

    // env is null with --no-java.
    engine_android_app_init(env);
    engine::Application* app = engine::Application::getInstance();
    if (!app) {
        fprintf(stderr, "valdor-host: the init hook created no application\n");
        return 3;
    }
    engine::Director* director = engine::Director::getInstance();
    app->applicationDidFinishLaunching();
    // Launching may have chosen a scene already; an empty one is run only if it did not.
    if (!director->getRunningScene()) director->runWithScene(engine::Scene::create());

    using Clock = std::chrono::steady_clock;
    auto last = Clock::now();
    // With --frames 3 this runs frames 0, 1 and 2, with 0 it runs none, and the default of -1 sets
    // no limit.
    for (long frame = 0; (options.frames < 0 || frame < options.frames) && view.open(); ++frame) {
        if (frame == options.backgroundAt) app->applicationDidEnterBackground();
        if (frame == options.foregroundAt) app->applicationWillEnterForeground();
        // Asked for again in each frame, so a changed interval takes effect with the next one.
        const double interval = director->getAnimationInterval();
        float dt = static_cast<float>(interval);
        if (!options.fast) {
            // The next wake is counted from the last real one, so lost time is not made up. With
            // an interval of 20 ms and a wake at 100 the target is 120; if the work lasts until
            // 150, the sleep returns at once and dt is about 50 ms.
            auto next = last + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(interval));
            std::this_thread::sleep_until(next);
            auto now = Clock::now();
            dt = std::chrono::duration<float>(now - last).count();
            last = now;
        }
        // Posted Java work runs before the director's step, so the same frame already sees its
        // effects.
        javaQueue.drain();
        director->mainLoop(dt);
        engine::SimpleAudioEngine::getInstance()->update(dt);
        if (!view.frameDone(frame)) {
            fflush(stdout);
            _exit(2);
        }
    }
    fflush(stdout);
    // _exit runs no exit handlers, so both are called by hand. The audio goes first, because
    // checkSnapshots may end the process.
    finishAudio();
    checkSnapshots();
    // The application stays alive to the end, as on the device; exit skips JVM teardown.
    _exit(0);
}
