// The tests' voice server. Server threads; the accessors take the lock.
#include "VoiceServer.h"

// Registers the handlers and then starts the server, so no request can arrive before its route
// exists. An upload is recorded and paired with the oldest queued reply under one lock, while
// downloads are looked up and counted by name. Handlers copy what they need and release the lock
// before they wait, so a stalled transfer does not block the test's calls.
VoiceServer::VoiceServer() {
    _http.routes().Post("/voice", [this](const httplib::Request& req, httplib::Response& res,
                                         const httplib::ContentReader& reader) {
        Upload upload;
        upload.contentType = req.get_header_value("Content-Type");
        if (req.is_multipart_form_data()) {
            reader(
                [&](const httplib::MultipartFormData& header) {
                    upload.parts.push_back({header.name, header.filename, header.content_type, ""});
                    return true;
                },
                [&](const char* data, size_t n) {
                    // Content arrives in chunks after its part's header, so it belongs to the last
                    // part pushed.
                    upload.parts.back().content.append(data, n);
                    return true;
                });
        }
        Reply reply;
        {
            std::lock_guard<std::mutex> lock(_mutex);
            // Recorded before any stall, so a test can see the upload while its reply is still
            // pending. With no reply queued, the default one stands: status 200 and an empty body.
            _uploads.push_back(upload);
            if (!_replies.empty()) {
                reply = _replies.front();
                _replies.erase(_replies.begin());
            }
        }
        if (reply.stallSeconds > 0) _http.waitUnlessStopping(reply.stallSeconds);
        res.status = reply.status;
        res.set_content(reply.body, "text/plain");
    });
    _http.routes().Get(R"(/files/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
        std::pair<std::string, double> file;
        {
            std::lock_guard<std::mutex> lock(_mutex);
            auto it = _files.find(req.matches[1]);
            if (it == _files.end()) {
                res.status = 404;
                return;
            }
            file = it->second;
            // Counts requests for known names as they arrive, even if the transfer is later cut
            // off; a 404 has already returned.
            ++_downloads[req.matches[1]];
        }
        if (file.second <= 0) {
            res.set_content(file.first, "audio/mpeg");
            return;
        }
        const std::string bytes = file.first;
        const double stall = file.second;
        // The provider runs after this handler returns, so it holds its own copies of the bytes
        // and the delay. It is called again with the offset reached: for 10 bytes, the first call
        // writes 5, and the second waits and writes the rest from offset 5.
        res.set_content_provider(bytes.size(), "audio/mpeg",
                                 [this, bytes, stall](size_t offset, size_t, httplib::DataSink& sink) {
                                     const size_t half = bytes.size() / 2;
                                     if (offset == 0) {
                                         sink.write(bytes.data(), half);
                                         return true;
                                     }
                                     _http.waitUnlessStopping(stall);
                                     sink.write(bytes.data() + offset, bytes.size() - offset);
                                     return true;
                                 });
    });
    _http.addHostileRoutes();
    _http.start();
}

void VoiceServer::queueReply(const Reply& reply) {
    std::lock_guard<std::mutex> lock(_mutex);
    _replies.push_back(reply);
}

void VoiceServer::serve(const std::string& name, const std::string& bytes, double stallAfterHalf) {
    std::lock_guard<std::mutex> lock(_mutex);
    // Serving a name again replaces its bytes and stall but keeps its download count.
    _files[name] = {bytes, stallAfterHalf};
}

std::vector<VoiceServer::Upload> VoiceServer::uploads() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _uploads;
}

int VoiceServer::downloads(const std::string& name) const {
    std::lock_guard<std::mutex> lock(_mutex);
    auto it = _downloads.find(name);
    return it == _downloads.end() ? 0 : it->second;
}
