// Reference counting. Main thread only.
#include "engine/base/Ref.h"

#include <cassert>

#include "engine/base/AutoreleasePool.h"

namespace engine {

namespace {
// One process-wide hook hears of dying objects flagged with _scriptObjectPushed; counts begin at
// one, and the release() that reaches zero deletes the object.
RefDeathHook g_deathHook = nullptr;
}

void setRefDeathHook(RefDeathHook hook) { g_deathHook = hook; }

Ref::Ref() : _referenceCount(1) {}

Ref::~Ref() {
    // Derived parts are already destroyed here, so the hook gets a bare Ref.
    if (_scriptObjectPushed && g_deathHook) g_deathHook(this);
}

void Ref::retain() { ++_referenceCount; }

void Ref::release() {
    assert(_referenceCount > 0);
    if (--_referenceCount == 0) delete this;
}

Ref* Ref::autorelease() {
    AutoreleasePool::getInstance()->addObject(this);
    return this;
}

}  // namespace engine
