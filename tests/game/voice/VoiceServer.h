// A voice server for the tests on 127.0.0.1: takes uploads on /voice (keeping each form
// part as it arrived, in order), answers with a queued reply, serves files on
// /files/<name>, optionally stalling part-way, and has the hostile routes of
// LocalHttpServer (/drip, /endless, /to-file, /sized/N ...). Handlers run on the server's
// threads.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "support/LocalHttpServer.h"

class VoiceServer {
public:
    // One form part as it arrived: its name, file name, content type and exact content.
    struct Part {
        std::string name, filename, contentType, content;
        bool operator==(const Part& o) const {
            return name == o.name && filename == o.filename && contentType == o.contentType && content == o.content;
        }
    };
    struct Upload {
        std::string contentType;
        std::vector<Part> parts;  // in the order sent
    };
    struct Reply {
        int status = 200;
        std::string body;
        double stallSeconds = 0;  // before answering
    };

    VoiceServer();
    std::string url(const std::string& path) const { return _http.url(path); }

    void queueReply(const Reply& reply);
    void serve(const std::string& name, const std::string& bytes, double stallAfterHalf = 0);
    std::vector<Upload> uploads() const;
    int downloads(const std::string& name) const;

private:
    mutable std::mutex _mutex;  // guards the four members below
    std::vector<Reply> _replies;
    std::vector<Upload> _uploads;
    std::map<std::string, std::pair<std::string, double>> _files;
    std::map<std::string, int> _downloads;
    // Last, so that it stops (and its handlers end) before the members they use go.
    testing_support::LocalHttpServer _http;
};
