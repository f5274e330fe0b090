// Fuzz target: the version file an update server answers, from the HTTP response through
// the check of its versions, patches and revisions. Packages are asked of a closed local
// port, so a queued package fails its download at once and nothing goes out.
#include <memory>
#include <vector>

#include "FuzzEnvironment.h"
#include "FuzzTarget.h"
#include "FuzzedUpdateEngine.h"
#include "engine/base/Director.h"
#include "engine/net/HttpRequest.h"
#include "engine/net/HttpResponse.h"

VALDOR_FUZZ_TARGET(version) {
    fuzz::FuzzEnvironment& env = fuzz::FuzzEnvironment::instance();
    fuzz::FuzzedUpdateEngine::prepare();

    auto* engine = new fuzz::FuzzedUpdateEngine();  // one count, released below
    if (engine->init("http://127.0.0.1:1/", env.dir().c_str())) {
        auto* response = new engine::network::HttpResponse(engine::network::HttpRequest::create());
        response->setSucceed(true);
        response->setResponseCode(200);
        response->setResponseData(std::vector<char>(data, data + size));
        engine->onHttpRequestCompleted(nullptr, response);
        response->release();
    }
    engine->release();
    // Runs what the run posted to the main thread (dropped, the engine being gone).
    engine::Director::getInstance()->mainLoop(0);
    env.clear(env.dir() + "patch");
}
