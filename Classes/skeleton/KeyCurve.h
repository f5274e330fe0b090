// A key's "curve" taken from the parser's events by the skeleton JSON reader's gatherers,
// inline, as its calls come per token. A value held by its gatherer; the reading thread.
#pragma once

#include <cstring>
#include <vector>

#include <rapidjson/rapidjson.h>

#include "skeleton/CurveKey.h"

namespace skeleton_json {

// The text "stepped", or an array of four elements (numbers as such, anything else 0) for
// a Bezier curve; anything else keeps the key linear, as a curve read from a document does.
class KeyCurve {
public:
    void reset() { shape_ = kLinear; }
    void text(const char* text) {
        if (std::strcmp(text, "stepped") == 0) shape_ = kStepped;
    }
    void startArray() { elements_ = 0; }
    void element(double d) {
        if (elements_ < 4) c_[elements_] = static_cast<float>(d);
        ++elements_;
    }
    void endArray(rapidjson::SizeType elements) {
        if (elements == 4) shape_ = kBezier;
    }
    // Appends frame `frame`'s curve unless it is linear.
    void addTo(std::vector<CurveKey>& curves, int frame) const {
        if (shape_ == kStepped) curves.push_back({frame, false, {}});
        else if (shape_ == kBezier) curves.push_back({frame, true, {c_[0], c_[1], c_[2], c_[3]}});
    }

private:
    enum Shape { kLinear, kStepped, kBezier };
    Shape shape_ = kLinear;
    rapidjson::SizeType elements_ = 0;
    float c_[4] = {};
};

}  // namespace skeleton_json
