// A key's curve other than linear, as the reader's gatherers keep it from a parse until
// the timeline is made. A plain record held by value in their lists; any thread.
#pragma once

namespace skeleton_json {

struct CurveKey {
    int frame;
    bool bezier;  // else stepped
    float c[4];
};

}  // namespace skeleton_json
