// Base of the engine's actions. Main thread only.
#include "engine/scene/Action.h"

namespace engine {

Action::Action() = default;
Action::~Action() = default;

void Action::startWithTarget(Node* target) { _target = target; }

void Action::stop() { _target = nullptr; }

void Action::update(float) {}

}  // namespace engine
