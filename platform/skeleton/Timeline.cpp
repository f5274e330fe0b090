// The timeline base: its destructor, and its storage in a key store or on the heap behind
// a note of where it lies. Main thread.
#include "skeleton/Timeline.h"

#include <cstddef>

#include "skeleton/Skeleton.h"

namespace skeleton {

namespace {
// Just before each timeline: its store and the bytes taken from it, so that a delete
// through any owner gives them back there.
struct alignas(std::max_align_t) StorageNote {
    std::pmr::memory_resource* store;
    size_t bytes;
};
}  // namespace

Timeline::~Timeline() = default;

Timeline::Bones Timeline::bonesOf(const Skeleton& skeleton) {
    return {skeleton.firstBone(), skeleton.bones().size(), skeleton.data().bones.data()};
}

void* Timeline::operator new(size_t size) { return operator new(size, std::pmr::new_delete_resource()); }

void* Timeline::operator new(size_t size, std::pmr::memory_resource* store) {
    const size_t bytes = sizeof(StorageNote) + size;
    auto* note = new (store->allocate(bytes, alignof(StorageNote))) StorageNote{store, bytes};
    return note + 1;
}

void Timeline::operator delete(void* timeline) {
    if (!timeline) return;
    StorageNote* note = static_cast<StorageNote*>(timeline) - 1;
    note->store->deallocate(note, note->bytes, alignof(StorageNote));
}

void Timeline::operator delete(void* timeline, std::pmr::memory_resource*) { operator delete(timeline); }

}  // namespace skeleton
