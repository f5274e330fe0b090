// Reference counting for engine objects: made with a count of 1, autorelease() hands the
// caller's count to the current pool, release() at zero deletes. Main thread only.
#pragma once

namespace engine {

class Ref {
public:
    void retain();
    void release();
    Ref* autorelease();
    unsigned int getReferenceCount() const { return _referenceCount; }

    // Set by the script layer when this object has a script-side userdata.
    bool _scriptObjectPushed = false;

protected:
    Ref();

public:
    virtual ~Ref();

private:
    unsigned int _referenceCount;
};

// Observer told when any Ref dies; the script layer uses it to forget the object's userdata.
using RefDeathHook = void (*)(Ref*);
void setRefDeathHook(RefDeathHook hook);

}  // namespace engine
