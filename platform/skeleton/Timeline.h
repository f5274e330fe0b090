// Base of the keyed value tracks that make up an animation. A timeline poses one part
// of a skeleton at a time, blending toward its keyed value by alpha.
// Owned by its Animation; read-only once built. Main thread.
#pragma once

#include <cstddef>
#include <memory>
#include <memory_resource>
#include <vector>

namespace skeleton {

class Bone;
struct BoneData;
class Skeleton;

// A timeline's keys (and a curve timeline's curves) are kept where its constructor is told:
// an animation's key store (Animation::keyStore), so that a load makes a few blocks for
// all of an animation's keys instead of a few heap blocks per timeline, or the heap.
template <class T>
using Keys = std::pmr::vector<T>;

enum class TimelineType {
    Rotate, Translate, Scale, Color, Attachment, Event, DrawOrder, Ffd, IkConstraint, FlipX, FlipY
};

class Timeline {
public:
    virtual ~Timeline();
    Timeline(const Timeline&) = delete;
    Timeline& operator=(const Timeline&) = delete;

    // Made in a key store with `new (store) T(...)`, else on the heap; deleted alike, as
    // each notes where it lies. In a store, a load makes no heap block per timeline.
    static void* operator new(size_t size);
    static void* operator new(size_t size, std::pmr::memory_resource* store);
    static void operator delete(void* timeline);
    static void operator delete(void* timeline, std::pmr::memory_resource* store);

    // The bone timelines an animation applies in line, as they are most of its timelines:
    // set by each of those (final) classes alone, so that it names the object's class.
    enum class Direct : unsigned char { None, Rotate, Translate, Scale };

    // A skeleton's bones and their data as bone timelines reach them by index: taken once
    // for all of an animation's timelines, not once a timeline. bones[i] is the bone of
    // data[i], as a skeleton makes a bone for each bone data, in order.
    struct Bones {
        Bone* bones;
        size_t count;
        const std::unique_ptr<BoneData>* data;
    };
    static Bones bonesOf(const Skeleton& skeleton);

    TimelineType type() const { return type_; }
    Direct direct() const { return direct_; }
    virtual int frameCount() const = 0;
    virtual float frameTime(int frameIndex) const = 0;
    float lastFrameTime() const { return frameCount() > 0 ? frameTime(frameCount() - 1) : 0.0f; }

    // Poses the skeleton at `time` (seconds into the animation); alpha 1 sets the keyed
    // value, below 1 blends from the current pose toward it. Before the first key, and
    // at a NaN time, nothing changes; any time at all is safe. Event timelines pose nothing.
    virtual void apply(Skeleton& skeleton, float time, float alpha) const = 0;

protected:
    explicit Timeline(TimelineType type) : Timeline(type, Direct::None) {}

private:
    // Only the classes a Direct names set one, through CurveTimeline.
    friend class CurveTimeline;
    Timeline(TimelineType type, Direct direct) : type_(type), direct_(direct) {}

    TimelineType type_;
    Direct direct_;
};

}  // namespace skeleton
