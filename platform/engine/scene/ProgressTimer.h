// The progress timer node: a node that shows a bar or radial fill by percentage. With no GPU
// here it keeps only the percentage, which actions and scripts drive. Main thread only.
#pragma once

#include "engine/scene/Node.h"

namespace engine {

class ProgressTimer : public Node {
public:
    static ProgressTimer* create();

    // Clamped to 0..100.
    void setPercentage(float percentage);
    float getPercentage() const { return _percentage; }

protected:
    ProgressTimer();

private:
    float _percentage = 0.0f;
};

}  // namespace engine
