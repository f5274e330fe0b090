// The root node the director runs. Main thread only.
#pragma once

#include "engine/scene/Node.h"

namespace engine {

class Scene : public Node {
public:
    static Scene* create();
};

}  // namespace engine
