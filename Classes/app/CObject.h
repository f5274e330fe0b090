// A plain polymorphic base: the nominal object type of native handler holders.
// Any thread; holds no state.
#pragma once

class CObject {
public:
    virtual ~CObject() = default;
    virtual bool Init() { return true; }
};
