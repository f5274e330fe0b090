// The update server and the fixture of the hot-update tests. The server runs on its own
// threads; everything else runs on the test's main thread.
#include "UpdateFixture.h"

#include <sodium.h>

#include <chrono>
#include <cstdio>
#include <sstream>

#include "app/CGameConfig.h"
#include "engine/io/FileUtils.h"
#include "engine/io/UserDefault.h"
#include "support/ScriptHarness.h"

extern "C" {
#include <lua.h>
}

using namespace testing_support;

namespace updatetest {

// The number is the enum's own value, which recordEvent in the Lua driver also writes for an Error
// event, so expected and recorded tokens compare as text.
std::string E(UpdateReport code) { return "E" + std::to_string(static_cast<int>(code)); }

// Tokens are joined by single spaces with none at either end, as trace() joins them; callers put
// their own space between two sequences.
std::string seq(std::initializer_list<UpdateReport> codes) {
    std::string out;
    for (UpdateReport code : codes) out += (out.empty() ? "" : " ") + E(code);
    return out;
}

// Returns Lua source, not a result: waitFor() evaluates it while frames run, and callers can join
// several with " or ".
std::string has(UpdateReport code) { return "has('" + E(code) + "')"; }

// These strings are built during dynamic initialization, so another file may read them in a test
// body but not in its own namespace-scope initializers.
const std::string kRequestOk = seq({R::UpdateStarted, R::RequestSent, R::ResponseEntered, R::ResponsePresent,
                                    R::TagLogged, R::ResponseSucceeded, R::BodyRead, R::BeforeCheck});
const std::string kCheckStartFirstRun =
    seq({R::CheckStarted, R::Parsed, R::RootAccepted, R::PatchRootCreated, R::NewAppBuild, R::BuildTested});
const std::string kCheckStart = seq({R::CheckStarted, R::Parsed, R::RootAccepted, R::PatchRootCreated, R::BuildTested});
const std::string kVersionAccepted =
    seq({R::VersionEntry, R::VersionDirCreated, R::VersionAccepted, R::SearchPathsAdded});

// The routes are registered first and _http.start() comes last, because requests can reach the
// handlers from other threads as soon as the server runs. The handlers capture `this` and share
// its state under _mutex.
UpdateServer::UpdateServer(const std::string& servedDir) : _dir(servedDir) {
    _http.routes().set_keep_alive_max_count(1);  // a stop need not wait for idle connections
    // cpp-httplib calls the logger after it has written a response, so a request counts as a hit
    // once it is answered, not when it arrives. req.path has no query string, so requests that
    // differ only in their query count together.
    _http.routes().set_logger([this](const httplib::Request& req, const httplib::Response&) {
        std::lock_guard<std::mutex> lock(_mutex);
        ++_hits[req.path];
    });
    // Text and faults are copied under the lock, so a later setVersion() or setFaults() cannot
    // change an answer in progress. The lock must end before serve(), which takes the same
    // non-recursive mutex to write the log.
    _http.routes().Get("/version.xml", [this](const httplib::Request& req, httplib::Response& res) {
        std::shared_ptr<const std::string> text;
        OriginFaults faults;
        {
            std::lock_guard<std::mutex> lock(_mutex);
            text = std::make_shared<const std::string>(_version);
            faults.validators = _faults.validators;  // the version file has no other faults
            faults.alwaysNotModified = _faults.alwaysNotModified;
        }
        serve(req, res, text, faults);
    });
    // This answer does not pass through serve(), so hits() counts it but log() has no entry for
    // it.
    _http.routes().Get("/version.xml.sig", [this](const httplib::Request&, httplib::Response& res) {
        std::lock_guard<std::mutex> lock(_mutex);
        if (_signature.empty()) {
            res.status = 404;
            res.set_content("no signature", "text/plain");
        } else {
            res.set_content(_signature, "text/plain");
        }
    });
    // The capture also spans slashes, so NAME may be a path below the served directory. Like the
    // signature route, this one leaves no Hit in the log.
    _http.routes().Get(R"(/pkg/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
        std::string path = _dir + "/" + req.matches[1].str();
        if (!exists(path)) {
            res.status = 404;
            res.set_content("no such package", "text/plain");
            return;
        }
        res.set_content(readFile(path), "application/octet-stream");
    });
    // The faults are copied once per request, so one response keeps the same behaviour to its end.
    // A missing file is answered with 404 before serve() and so leaves no Hit.
    _http.routes().Get(R"(/cdn/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
        std::string path = _dir + "/" + req.matches[1].str();
        OriginFaults faults;
        {
            std::lock_guard<std::mutex> lock(_mutex);
            faults = _faults;
        }
        if (!exists(path)) {
            res.status = 404;
            res.set_content("no such package", "text/plain");
            return;
        }
        serve(req, res, std::make_shared<const std::string>(readFile(path)), faults);
    });
    _http.routes().Get(R"(/drop/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
        auto body = std::make_shared<std::string>(readFile(_dir + "/" + req.matches[1].str()));
        // The provider runs after the handler has returned, which is why the body is held by a
        // shared_ptr. `offset` is the number of bytes already sent: a 200-byte file announces
        // 1200, sends 100 at offset 0, and is broken off by the next call at offset 100.
        res.set_content_provider(body->size() + 1000, "application/octet-stream",
                                 [body](size_t offset, size_t, httplib::DataSink& sink) {
                                     if (offset > 0) return false;  // closes the connection
                                     sink.write(body->data(), body->size() / 2);
                                     return true;
                                 });
    });
    _http.routes().Get(R"(/trickle/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
        auto body = std::make_shared<std::string>(readFile(_dir + "/" + req.matches[1].str()));
        // The announced length is the true one here, so the client knows that half is still to
        // come. The second call waits inside _http, which lets a stop of the server end it early.
        res.set_content_provider(body->size(), "application/octet-stream",
                                 [this, body](size_t offset, size_t, httplib::DataSink& sink) {
                                     if (offset > 0) {
                                         _http.waitUnlessStopping(30);
                                         return false;
                                     }
                                     sink.write(body->data(), body->size() / 2);
                                     return true;
                                 });
    });
    _http.routes().Get(R"(/endless/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
        auto body = std::make_shared<std::string>(readFile(_dir + "/" + req.matches[1].str()));
        // A chunked answer announces no length, so the client cannot tell from the headers that it
        // will not end.
        res.set_chunked_content_provider("application/octet-stream", [this, body](size_t offset, httplib::DataSink& sink) {
            // The file, then spaces for as long as the peer reads them.
            static const std::string filler(1 << 16, ' ');
            const std::string& chunk = offset == 0 ? *body : filler;
            // The check for a stop lets the server shut down while a client is still reading.
            // Bytes are counted only after a successful write, and the file's own bytes are
            // included.
            if (_http.stopping() || !sink.write(chunk.data(), chunk.size())) return false;
            _endlessBytes += chunk.size();
            return true;
        });
    });
    // The name may be empty and is not looked up, so the route needs no file in the served
    // directory.
    _http.routes().Get(R"(/stall/(.*))", [this](const httplib::Request&, httplib::Response& res) {
        _http.waitUnlessStopping(30);
        res.set_content("late", "text/plain");
    });
    _http.start();
}

UpdateServer::~UpdateServer() = default;

std::string UpdateServer::url(const std::string& path) const { return _http.url(path); }

void UpdateServer::setVersion(const std::string& xml) {
    std::lock_guard<std::mutex> lock(_mutex);
    _version = xml;
}

void UpdateServer::setSignature(const std::string& base64) {
    std::lock_guard<std::mutex> lock(_mutex);
    _signature = base64;
}

void UpdateServer::setFaults(const OriginFaults& faults) {
    std::lock_guard<std::mutex> lock(_mutex);
    _faults = faults;
}

// The stored Hit keeps bodyBytes at 0; the count is filled into the copy from the shared counter
// at the time of the call. It can still grow while a response is being sent, so a test that needs
// the final number must wait for the transfer to end.
std::vector<Hit> UpdateServer::log(const std::string& path) const {
    std::lock_guard<std::mutex> lock(_mutex);
    std::vector<Hit> out;
    for (const auto& entry : _log) {
        if (entry.first.path != path) continue;
        out.push_back(entry.first);
        out.back().bodyBytes = *entry.second;
    }
    return out;
}

// The cases are tried in order: 304 first, then 416 for a refused or out-of-range start, then 206
// if the If-Range condition holds. Whatever is left, including a range whose If-Range does not
// match, gets the whole file with 200.
void UpdateServer::serve(const httplib::Request& req, httplib::Response& res,
                         std::shared_ptr<const std::string> bytes, const OriginFaults& faults) {
    // The library would answer a Range on its own; this origin decides (and misbehaves) itself.
    const_cast<httplib::Request&>(req).ranges.clear();
    Hit hit;
    hit.path = req.path;
    hit.range = req.get_header_value("Range");
    hit.ifRange = req.get_header_value("If-Range");
    hit.ifNoneMatch = req.get_header_value("If-None-Match");
    char tag[32];
    // The tag is a hash of the content, so it stays the same until the file changes. The quotes
    // are part of it, as in the header, so a pinned tag has to bring its own.
    snprintf(tag, sizeof tag, "\"%016zx\"", std::hash<std::string>()(*bytes));
    const std::string etag = faults.pinnedEtag.empty() ? tag : faults.pinnedEtag;
    const std::string lastModified = "Wed, 01 Jan 2025 00:00:00 GMT";
    // Held as a string so that == compares the text; on the const char* it would compare pointers.
    const std::string form = faults.etagForm;
    if (faults.validators) {
        if (form != "none") res.set_header("ETag", form == "weak" ? "W/" + etag : etag);
        res.set_header("Last-Modified", lastModified);
    }
    size_t start = 0;
    hit.status = 200;
    // Only the start of a range is used: "bytes=100-199" is answered from byte 100 to the end of
    // the file. With no Range header sscanf finds nothing to convert, and the answer stays 200
    // from byte 0.
    unsigned long long first = 0;
    if (faults.alwaysNotModified || (faults.validators && !hit.ifNoneMatch.empty() && hit.ifNoneMatch == etag)) {
        hit.status = 304;
    } else if (faults.ranges && sscanf(hit.range.c_str(), "bytes=%llu-", &first) == 1) {
        // A weak tag never matches in If-Range; a date does while the file is unchanged.
        const bool current = hit.ifRange.empty() ||
                             (faults.validators && ((form == "strong" && hit.ifRange == etag) || hit.ifRange == lastModified));
        if (faults.refuseRanges || first >= bytes->size()) {
            hit.status = 416;
            res.set_header("Content-Range", "bytes */" + std::to_string(bytes->size()));
        } else if (current) {
            hit.status = 206;
            // The header names the shifted start truthfully, so a client can notice it: asked for
            // 500 of 1000 bytes, the answer says "bytes 499-999/1000" and carries 501. A start of
            // 0 cannot move back and is left alone.
            start = faults.wrongRangeStart && first > 0 ? first - 1 : first;
            res.set_header("Content-Range", "bytes " + std::to_string(start) + "-" + std::to_string(bytes->size() - 1) +
                                                "/" + std::to_string(bytes->size()));
        }
    }
    // The log entry and the content provider share this counter. It is atomic because a server
    // thread adds to it while the test may be reading the log.
    auto sent = std::make_shared<std::atomic<size_t>>(0);
    {
        std::lock_guard<std::mutex> lock(_mutex);
        // Logged before the body goes out, so a response that is later cut or held is already
        // visible to the test.
        _log.emplace_back(hit, sent);
    }
    res.status = hit.status;
    if (hit.status == 304 || hit.status == 416) return;
    const size_t length = bytes->size() - start;
    // Limits count from the start of this response, not of the file, and cutAfter wins over
    // holdAfter. Resuming a 1000-byte file at 600 with cutAfter 100 announces 400 bytes, sends
    // bytes 600 to 699 and closes.
    const size_t limit = faults.cutAfter ? faults.cutAfter : faults.holdAfter ? faults.holdAfter : length;
    const bool hold = !faults.cutAfter && faults.holdAfter;
    // `offset` starts at 0 for each response, so `start` is added to reach the place in the file.
    // The lambda shares ownership of `bytes`, since it runs after serve() has returned.
    res.set_content_provider(length, "application/octet-stream",
                             [this, bytes, start, limit, hold, sent](size_t offset, size_t, httplib::DataSink& sink) {
                                 if (offset >= limit) {
                                     if (hold) _http.waitUnlessStopping(60);
                                     return false;  // closes the connection
                                 }
                                 // Sending at most 64 KiB per call keeps the logged count moving
                                 // during a long transfer and ends exactly at the limit.
                                 const size_t n = std::min<size_t>(limit - offset, 1 << 16);
                                 if (!sink.write(bytes->data() + start + offset, n)) return false;
                                 *sent += n;
                                 return true;
                             });
}

// A path that was never requested gives 0 and adds nothing to the map.
int UpdateServer::hits(const std::string& path) const {
    std::lock_guard<std::mutex> lock(_mutex);
    auto it = _hits.find(path);
    return it == _hits.end() ? 0 : it->second;
}

// Values are written as they are, without XML escaping, and `extra` must be complete attributes.
// entry("patch", 2, 300, 10, 0, 1001, "a.zip") gives a patch element with release="2",
// sub_release="300", size="10", type="0", svn_release="1001" and file="a.zip".
std::string entry(const char* kind, unsigned release, unsigned subRelease, size_t size, unsigned type,
                  unsigned svn, const std::string& file, const std::string& extra) {
    std::ostringstream out;
    out << "<" << kind << " release=\"" << release << "\" sub_release=\"" << subRelease << "\" size=\"" << size
        << "\" type=\"" << type << "\" svn_release=\"" << svn << "\" file=\"" << file << "\" " << extra << "/>";
    return out.str();
}

std::string versionFile(const std::string& entries, const std::string& rootAttributes, unsigned value) {
    return "<update " + rootAttributes + "><version value=\"" + std::to_string(value) + "\">" + entries +
           "</version></update>";
}

// Builds the text trace() returns without progress. `packages` must not be empty, since the first
// one is read before the loop. Sizes 100 and 50 give "Start:2:150", then "I:100" and "I:150".
std::string packageRounds(const std::vector<std::pair<std::string, size_t>>& packages, bool subReleaseSaved) {
    size_t total = 0;
    for (const auto& p : packages) total += p.second;
    std::string out = seq({R::PackagesFound, R::WorkerStarted}) + " Start:" + std::to_string(packages.size()) + ":" +
                      std::to_string(total) + " " + seq({R::NextPackage, R::PathsPrepared}) +
                      " D:" + packages[0].first + " " +
                      seq({R::DownloadStarting, R::CreatingDownloader, R::DestinationPrepared});
    // A running total: each "I:" token carries the bytes of all packages installed so far, not of
    // its own package.
    size_t installed = 0;
    for (size_t i = 0; i < packages.size(); ++i) {
        installed += packages[i].second;
        out += " " + seq({R::Downloaded, R::InstallStarted, R::BeforeDecode, R::BeforeUnpack, R::Unpacked});
        std::string posted = " U:" + packages[i].first + " I:" + std::to_string(installed);
        // Each pass runs from one package's download to the opening of the next. The next
        // package's five reports come before the "U:" and "I:" of the one just installed, and its
        // "D:" comes after them; the last package is followed by the save instead.
        if (i + 1 < packages.size()) {
            out += " " +
                   seq({R::NextPackage, R::PathsPrepared, R::DownloadStarting, R::CreatingDownloader,
                        R::DestinationPrepared}) +
                   posted + " D:" + packages[i + 1].first;
        } else {
            out += " " + seq({R::QueueEmpty, R::ReleasesTaken, R::NextPackage}) + posted + " " + E(R::SaveStarted) +
                   (subReleaseSaved ? " " + E(R::SubReleaseSaved) : "") + " " +
                   seq({R::BeforeFlush, R::Flushed, R::Finishing}) + " Complete:";
        }
    }
    return out;
}

// A linear congruential generator whose unsigned arithmetic wraps at 32 bits, so a seed always
// gives the same bytes. The top byte is taken because the low bits of such a generator repeat
// after short periods. Seed 1 becomes 1103527590, whose top byte is 65.
std::string noise(size_t size, uint32_t seed) {
    std::string out(size, '\0');
    for (char& c : out) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 24);
    return out;
}

std::string signWith(const std::string& keyFile, const std::string& bytes) {
    // sodium_init() returns 1 when the library is already initialized, so only a negative result
    // is a failure. EXPECT is used because a fatal gtest assertion needs a function that returns
    // void.
    EXPECT_GE(sodium_init(), 0);
    std::string hex = readFile(keyFile);
    while (!hex.empty() && (hex.back() == '\n' || hex.back() == ' ')) hex.pop_back();
    unsigned char key[crypto_sign_SECRETKEYBYTES];
    size_t written = 0;
    // With no ignore list and no end pointer the call fails on any character that is not hex,
    // which is why trailing newlines and spaces were removed first.
    EXPECT_EQ(0, sodium_hex2bin(key, sizeof key, hex.data(), hex.size(), nullptr, &written, nullptr));
    EXPECT_EQ(sizeof key, written);
    unsigned char sig[crypto_sign_BYTES];
    crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), key);
    // The size from this macro includes the terminating zero, so the buffer can be turned into a
    // string directly.
    char b64[sodium_base64_ENCODED_LEN(crypto_sign_BYTES, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(b64, sizeof b64, sig, sizeof sig, sodium_base64_VARIANT_ORIGINAL);
    return std::string(b64) + "\n";
}

std::string keygen(const std::string& secretPath, const std::string& publicPath) {
    ProcessResult r = run({packPath(), "keygen", secretPath, publicPath});
    EXPECT_EQ(0, r.exitCode) << r.err;
    std::string key = readFile(publicPath);
    while (!key.empty() && key.back() == '\n') key.pop_back();
    // The tool must print the same key that it wrote to the public file, as a complete
    // "update_pubkey" line. The key returned to the tests has no newline, so it can be used as a
    // setting.
    EXPECT_EQ("update_pubkey " + key + "\n", r.out);
    return key;
}

namespace {
// Each event becomes one token in the global `trace`. onEvent runs after its token is stored, so a
// test's hook sees a trace that includes the current event and may even release the engine.
// Listeners are registered before update(), so that its first reports are recorded. If create()
// returns nil, startRun stops quietly and the trace stays empty.
const char* const kDriver = R"(
function recordEvent(e)
    local n, t = e.name, nil
    if n == "Error" then t = "E" .. e.intValue
    elseif n == "Start" then t = "Start:" .. e.FileTotal .. ":" .. e.BytesTotal
    elseif n == "Download" then t = "D:" .. e.data
    elseif n == "Progress" then t = "P:" .. e.loaded .. ":" .. e.total
    elseif n == "Uncompress" then t = "U:" .. e.data
    elseif n == "Installed" then t = "I:" .. e.bytesLoaded
    elseif n == "Complete" then t = "Complete:" .. e.data; finished = true
    else t = "?" .. tostring(n) end
    trace[#trace + 1] = t
    if onEvent then onEvent(e, t) end
end
function has(token)
    for _, t in ipairs(trace) do if t == token then return true end end
    return false
end
function count(token)
    local c = 0
    for _, t in ipairs(trace) do if t == token then c = c + 1 end end
    return c
end
function startRun(base)
    trace, finished = {}, false
    eng = valdor.UpdateEngine:create(base)
    if not eng then return end
    eng:retain()
    for _, name in ipairs({"Error", "Start", "Download", "Progress", "Uncompress", "Installed", "Complete"}) do
        assert(eng:RegLuaListener(name, recordEvent) == 0)
    end
    eng:update()
end
)";
}  // namespace

// Table-driven tests call TearDown() and SetUp() again for each case, so both must work repeatedly
// on one fixture object and leave nothing from the case before.
void UpdateTest::SetUp() {
    // Must come first, because at() builds every path below from it.
    _root = std::make_unique<TempDir>();
    // This path ends in a slash because patchDir() and revisionDir() append to it directly;
    // _assets and _served have none.
    _writable = at("writable/");
    _assets = at("assets");
    _served = at("served");
    engine::FileUtils::createDirectories(_writable);
    engine::FileUtils::createDirectories(_served);
    // The 1000 matches kAppRevision and the directory names in patchDir() and revisionDir(), so
    // these have to change together.
    writeFile(_assets + "/revision.ccz", "\"1000\",app build");
    writeZip(at("app-game.zip"), {{"game.lua", "return 'app'"}});
    writeFile(_assets + "/res/game.ccz", readFile(at("app-game.zip")));

    engine::FileUtils* files = engine::FileUtils::getInstance();
    files->setWritablePath(_writable);
    files->setSearchPaths({_assets});
    // Drops the settings held in memory, so the next getInstance() starts from the new writable
    // directory and not from the previous case's values.
    engine::UserDefault::destroyInstance();

    _server = std::make_unique<UpdateServer>(_served);
    // The configuration is a singleton that outlives a test, so the values a test may have
    // replaced are all set again here. The server must already exist, since its URL is one of
    // them.
    CGameConfig* config = CGameConfig::getInstance();
    config->AddString("storagePath", _writable.c_str());
    config->AddString("update_url", _server->url("/version.xml").c_str());
    // Patches in the tests use sub-releases such as 300 to pass; 401 lies above this value and
    // makes the check ask for a new app.
    config->AddString("cur_sub_release", "400");
    config->AddString("update_pubkey", "");
    ASSERT_EQ("", runScript(kDriver));
}

void UpdateTest::TearDown() {
    // A test may already have released the engine and set `eng` to nil, hence the guard. Clearing
    // package.loaded.game makes a later require load the module again.
    EXPECT_EQ("", runScript("if eng then eng:release() end eng = nil onEvent = nil package.loaded.game = nil"));
    runFramesFor(0.05);  // queued steps of the released engine find it gone
    _server.reset();
    engine::UserDefault::destroyInstance();
}

// The plain ZIP is built outside the served directory, so only the final bytes can be downloaded.
// The returned size is that of the encrypted file when encryption is asked for, which is the size
// the version file must list.
size_t UpdateTest::addPackage(const std::string& name, const Entries& entries, bool encrypt) {
    const std::string zipPath = at("zip-" + name);
    writeZip(zipPath, entries);
    std::string bytes = readFile(zipPath);
    return addFile(name, encrypt ? encryptContent(bytes) : bytes);
}

size_t UpdateTest::addFile(const std::string& name, const std::string& bytes) {
    writeFile(served(name), bytes);
    return bytes.size();
}

// The signature covers the exact bytes of `xml`. Text and signature are set under separate locks,
// so call this before the run starts, or a request could see one without the other.
void UpdateTest::serveSigned(const std::string& xml, const std::string& keyFile) {
    _server->setVersion(xml);
    _server->setSignature(signWith(keyFile, xml));
}

// The URL is pasted into a single-quoted Lua string, so it must hold no quote or backslash. A
// failed ASSERT leaves only this function; the calling test goes on.
void UpdateTest::startRun(const std::string& base) {
    std::string url = base.empty() ? _server->url("/pkg/") : base;
    ASSERT_EQ("", runScript("startRun('" + url + "')"));
}

// The parentheses keep a condition such as "a or b" whole: without them `and` would bind to b
// alone, and a true a would give "true" instead of "yes". A Lua error never equals "yes", so it
// shows up as a time-out.
bool UpdateTest::waitFor(const std::string& luaCondition, double seconds) {
    return runFramesUntil([&] { return lua("(" + luaCondition + ") and 'yes' or 'no'") == "yes"; }, seconds);
}

// The condition never holds, so frames run for the full time; tests use this to show that no
// further event arrives.
void UpdateTest::runFramesFor(double seconds) {
    runFramesUntil([] { return false; }, seconds);
}

// runScript() hands back only an error text, so the value travels through the global luaResult.
// tostring turns nil and booleans into "nil", "true" or "false", and an error comes back as text
// beginning with "error: ".
std::string UpdateTest::lua(const std::string& expression) {
    std::string error = runScript("luaResult = tostring(" + expression + ")");
    if (!error.empty()) return "error: " + error;
    lua_State* L = scriptState();
    lua_getglobal(L, "luaResult");
    // The text is copied before the pop, because Lua's pointer is valid only while the value is on
    // the stack.
    std::string value = lua_isstring(L, -1) ? lua_tostring(L, -1) : "";
    lua_pop(L, 1);
    return value;
}

// The trace is split at white space, so package names in tests must contain no spaces or one event
// would become several tokens.
std::vector<std::string> UpdateTest::tokens(bool withProgress) {
    std::istringstream in(lua("table.concat(trace, ' ')"));
    std::vector<std::string> out;
    std::string token;
    while (in >> token)
        if (withProgress || (token != E(R::DownloadProgress) && token.compare(0, 2, "P:") != 0)) out.push_back(token);
    return out;
}

std::string UpdateTest::trace(bool withProgress) {
    std::string out;
    for (const std::string& t : tokens(withProgress)) out += (out.empty() ? "" : " ") + t;
    return out;
}

}  // namespace updatetest
