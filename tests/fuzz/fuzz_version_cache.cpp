// Fuzz target: the stored version file (version.cache in the writable directory) that an
// update run reads before it asks the server again, and, when the server answers 304 Not
// Modified, the check of the stored text the run then uses. The file's digest gates all
// past its header, so an input is either the file as it stands (first byte even) or, first
// byte odd, three parts each up to its newline: a URL path, an ETag and the text; from
// them the target writes the file in the layout the game stores, with the right digest,
// and the run's update URL is http://127.0.0.1:1/ and that path. The version request the
// run sends goes to that closed local port and is dropped with the engine.
#include <cstdio>
#include <string>
#include <vector>

#include "FuzzEnvironment.h"
#include "FuzzTarget.h"
#include "FuzzedUpdateEngine.h"
#include "app/CGameConfig.h"
#include "engine/base/Director.h"
#include "engine/net/HttpRequest.h"
#include "engine/net/HttpResponse.h"
#include "update/UpdateKeys.h"

namespace {

// The stored file of the text at `url` under `etag`: header, URL, ETag and digest lines, then
// the text.
std::string storedFile(const std::string& url, const std::string& etag, const std::string& text) {
    const std::string covered = url + "\n" + etag + "\n" + text;
    const std::string digest = UpdateKeys::sha256Hex(reinterpret_cast<const uint8_t*>(covered.data()), covered.size());
    return "valdor-version 2\nurl " + url + "\netag " + etag + "\nsha256 " + digest + "\n" + text;
}

std::string line(const std::string& bytes, size_t& at) {
    const size_t end = bytes.find('\n', at);
    const std::string out = bytes.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? bytes.size() : end + 1;
    return out;
}

}  // namespace

VALDOR_FUZZ_TARGET(version_cache) {
    if (size == 0) return;
    fuzz::FuzzEnvironment& env = fuzz::FuzzEnvironment::instance();
    fuzz::FuzzedUpdateEngine::prepare();

    const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::string url = "http://127.0.0.1:1/version.xml";
    std::string file = rest;
    if (data[0] & 1) {
        size_t at = 0;
        url = "http://127.0.0.1:1/" + line(rest, at);
        const std::string etag = line(rest, at);
        file = storedFile(url, etag, rest.substr(at));
    }
    CGameConfig* config = CGameConfig::getInstance();
    config->AddString("update_url", url.c_str());
    config->AddString("update_pubkey", "");  // unsigned, as a profile input may have left it
    env.writeInput("version.cache", reinterpret_cast<const uint8_t*>(file.data()), file.size());

    auto* engine = new fuzz::FuzzedUpdateEngine();  // one count, released below
    if (engine->init("http://127.0.0.1:1/", env.dir().c_str())) {
        engine->update();  // reads the stored file and sends its ETag
        auto* response = new engine::network::HttpResponse(engine::network::HttpRequest::create());
        response->setSucceed(true);
        response->setResponseCode(304);
        engine->onHttpRequestCompleted(nullptr, response);
        response->release();
    }
    engine->release();
    // Runs what the run posted to the main thread (dropped, the engine being gone).
    engine::Director::getInstance()->mainLoop(0);
    env.clear(env.dir() + "patch");
    remove((env.dir() + "version.cache").c_str());
}
