// Helpers of the skeleton reader tests: an attachment loader that needs no atlas, a
// capture of the log lines, and a base skeleton JSON to put test sections into.
// Test thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "android/Log.h"
#include "skeleton/AttachmentLoader.h"
#include "skeleton/BoundingBoxAttachment.h"
#include "skeleton/MeshAttachment.h"
#include "skeleton/RegionAttachment.h"
#include "skeleton/SkeletonData.h"
#include "skeleton/SkinnedMeshAttachment.h"
#include "skeleton/SkeletonJsonReader.h"

// Makes every kind without a region; fails for failPath and skips skipPath.
class FreeLoader : public skeleton::AttachmentLoader {
public:
    std::unique_ptr<skeleton::Attachment> newAttachment(const skeleton::Skin&, skeleton::AttachmentType type,
                                                        const std::string& name, const std::string& path) override {
        paths.push_back(path);
        if (path == failPath) {
            setError("Region not found: ", path);
            return nullptr;
        }
        if (path == skipPath) return nullptr;
        switch (type) {
            case skeleton::AttachmentType::Region: return std::make_unique<skeleton::RegionAttachment>(name);
            case skeleton::AttachmentType::BoundingBox: return std::make_unique<skeleton::BoundingBoxAttachment>(name);
            case skeleton::AttachmentType::Mesh: return std::make_unique<skeleton::MeshAttachment>(name);
            case skeleton::AttachmentType::SkinnedMesh: return std::make_unique<skeleton::SkinnedMeshAttachment>(name);
        }
        return nullptr;
    }
    std::string failPath = "<none>";
    std::string skipPath = "<none>";
    std::vector<std::string> paths;
};

// Collects the log lines written while it lives.
class LogCapture {
public:
    LogCapture() { android::setLogSink(&LogCapture::sink, this); }
    ~LogCapture() { android::setLogSink(nullptr, nullptr); }
    std::vector<std::string> lines;
    std::vector<std::string> errors() const {
        std::vector<std::string> out;
        for (const auto& l : lines)
            if (l.rfind("ERROR", 0) == 0) out.push_back(l);
        return out;
    }

private:
    static void sink(int, const char*, const char* text, void* user) {
        static_cast<LogCapture*>(user)->lines.emplace_back(text);
    }
};

// A small skeleton: bones root > arm, slots s0 (root, shows region "a"), s1 (arm, mesh
// "m"), s2 (arm, skinned mesh "k"), event "e". `extra` is spliced in before the
// closing brace (for example an "animations" member).
inline std::string baseSkeleton(const std::string& extra, const std::string& skinExtra = "") {
    return R"({"skeleton":{"hash":"h1","spine":"2.1.27","width":10,"height":20.5},
"bones":[{"name":"root"},{"name":"arm","parent":"root","length":10,"x":1,"y":2}],
"slots":[{"name":"s0","bone":"root","attachment":"a"},{"name":"s1","bone":"arm"},{"name":"s2","bone":"arm"}],
"skins":{"default":{"s0":{"a":{"width":4,"height":4}},
 "s1":{"m":{"type":"mesh","uvs":[0,0,1,0,1,1],"vertices":[0,0,10,0,10,10],"triangles":[0,1,2]}},
 "s2":{"k":{"type":"skinnedmesh","uvs":[0,0,1,1],"vertices":[1,0,1,2,1, 2,0,3,4,0.5,1,5,6,0.5],"triangles":[0,1,0]}})" +
           skinExtra + R"(}},
"events":{"e":{"int":1,"float":2.5,"string":"s"},"plain":{}})" +
           (extra.empty() ? "" : "," + extra) + "}";
}

inline std::unique_ptr<skeleton::SkeletonData> readText(const std::string& text, float scale = 1.0f) {
    FreeLoader loader;
    return SkeletonJsonReader::read(text.c_str(), scale, loader);
}
