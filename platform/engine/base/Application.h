// The engine's application object: one per process, registered when constructed; the
// platform calls its lifecycle callbacks. Main thread only.
#pragma once

#include <jni.h>

#include <string>

namespace engine {

class Application {
public:
    Application();
    virtual ~Application();
    static Application* getInstance();

    virtual bool applicationDidFinishLaunching() = 0;
    virtual void applicationDidEnterBackground() = 0;
    virtual void applicationWillEnterForeground() = 0;

    virtual void setAnimationInterval(double interval);
    virtual std::string getCurrentLanguageCode() { return "en"; }
    virtual const char* getTargetPlatform() { return "linux"; }
    virtual void applicationScreenSizeChanged(int, int) {}

private:
    static Application* s_instance;
};

// The platform's start-up calls this hook by name when its renderer first starts.
// The game defines it; it must create the Application.
}  // namespace engine

extern "C" void engine_android_app_init(JNIEnv* env);
