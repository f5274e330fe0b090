// The root node the director runs. Main thread only.
#include "engine/scene/Scene.h"

namespace engine {

Scene* Scene::create() {
    Scene* scene = new Scene();
    scene->autorelease();
    return scene;
}

}  // namespace engine
