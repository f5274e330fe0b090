// The skeleton cache's reader of skeleton JSON (the editor's 2.1 format: IK, meshes,
// skinned meshes, FFD, blend modes): parses the text into RapidJSON DOMs, a section or an
// animation at a time, an animation's bone and FFD keys taken from the parser's events instead, and
// builds the skeleton runtime's data from them. Stateless; every
// call hands its result to the caller. Runs on the thread that reads (the main thread for
// the cache); errors go to the log.
#pragma once

#include <memory>

#include <rapidjson/document.h>

#include "skeleton/AttachmentLoader.h"
#include "skeleton/CurveTimeline.h"
#include "skeleton/SkeletonData.h"
#include "skeleton/SkeletonJson.h"

namespace skeleton_json {
class BoneKeys;
class ErrorLines;
class FfdKeys;
}  // namespace skeleton_json

class SkeletonJsonReader {
public:
    SkeletonJsonReader() = delete;

    // Reads `text` (zero-terminated) with positions and sizes multiplied by `scale`,
    // making attachments through `attachmentLoader`. Null after an error (logged).
    static std::unique_ptr<skeleton::SkeletonData> read(const char* text, float scale,
                                                        skeleton::AttachmentLoader& attachmentLoader);

    // The same with the settings of `json` (scale, attachment loader); clears json.error.
    static std::unique_ptr<skeleton::SkeletonData> spSkeletonJson_readSkeletonData_(skeleton::SkeletonJson& json,
                                                                                     const char* text);
    // The same, parsing `text` where it lies, which changes it (the document's strings are
    // unescaped and terminated in place): nothing of the text is copied. The others read
    // a copy this way.
    static std::unique_ptr<skeleton::SkeletonData> readInPlace(skeleton::SkeletonJson& json, char* text);
    // Reads one animation into `data` (appended there) and returns it; after an error the
    // animation is taken out of `data` again, the error logged and null returned.
    static skeleton::Animation* _spSkeletonJson_readAnimation_(skeleton::SkeletonJson& json,
                                                               const rapidjson::Value& map, const char* name,
                                                               skeleton::SkeletonData& data);
    // Sets the curve of a frame from its "curve" member: "stepped" or [cx1, cy1, cx2, cy2].
    static void readCurve_(skeleton::CurveTimeline& timeline, int frameIndex, const rapidjson::Value& frame);
    // Component `index` (0 red .. 3 alpha) of an RRGGBBAA colour in 0-1; -1 when the text
    // is not eight characters or the two digits are not hexadecimal.
    static float toColor_(const char* text, int index);

    // Member access; a missing member (or a value that is not an object) reads as null.
    static const rapidjson::Value& Json_getItem_(const rapidjson::Value& value, const char* name);
    // The member's text when it is a string, else `defaultValue`.
    static const char* Json_getString_(const rapidjson::Value& value, const char* name, const char* defaultValue);
    // `defaultValue` when missing or null; a number written with a fraction or exponent
    // as such; any other number taken as a signed 32-bit integer.
    static float Json_getFloat_(const rapidjson::Value& value, const char* name, float defaultValue);
    // An integer member as such; true 1, false 0; `defaultValue` for anything else.
    static int Json_getInt_(const rapidjson::Value& value, const char* name, int defaultValue);

private:
    using BoneKeys = skeleton_json::BoneKeys;
    using ErrorLines = skeleton_json::ErrorLines;
    using FfdKeys = skeleton_json::FfdKeys;
    // The bones and slots of the skeleton being read, by name.
    struct Names;
    // Reads the sections the animations name parts of ("bones" to "events", indexed by
    // their order of reading, each null when absent) into `data`, naming its bones and
    // slots in `names`; false after an error (written to `errors`).
    static bool readParts(skeleton::SkeletonJson& json, const rapidjson::Value* const sections[],
                          skeleton::SkeletonData& data, Names& names, ErrorLines& errors);
    // _spSkeletonJson_readAnimation_ with the bones and slots of `data` by name; the bone
    // and FFD timelines from `bones` and `ffd` when the parse gathered them there (then
    // `map` holds none of them), else gathered there from `map`.
    static skeleton::Animation* readAnimation(skeleton::SkeletonJson& json, const rapidjson::Value& map,
                                              const char* name, skeleton::SkeletonData& data, const Names& names,
                                              ErrorLines& errors, BoneKeys& bones, FfdKeys& ffd);
};
