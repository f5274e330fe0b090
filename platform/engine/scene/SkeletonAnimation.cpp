// The skeleton animation node. Main thread only.
#include "engine/scene/SkeletonAnimation.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <GLES2/gl2.h>

#include "engine/io/TextureCache.h"
#include "engine/renderer/Affine.h"
#include "engine/renderer/GLProgramState.h"
#include "skeleton/MeshAttachment.h"
#include "skeleton/RegionAttachment.h"
#include "skeleton/SkinnedMeshAttachment.h"

namespace engine {

// Plays skeletal animations on a node and draws the resulting pose. Each frame update() advances
// the tracks, applies them to the skeleton and recomputes world transforms; draw() then walks the
// slots in draw order and queues one set of triangles for each attachment that can be shown. The
// skeleton data is borrowed from the caller and must outlive the node. Null data or a failed init
// gives null, otherwise the node is returned autoreleased.
SkeletonAnimation* SkeletonAnimation::createWithData(skeleton::SkeletonData* data) {
    if (!data) return nullptr;
    SkeletonAnimation* node = new SkeletonAnimation(*data);
    if (!node->init()) {
        node->release();
        return nullptr;
    }
    node->autorelease();
    return node;
}

SkeletonAnimation::SkeletonAnimation(skeleton::SkeletonData& data)
    : _data(data),
      _skeleton(std::make_unique<skeleton::Skeleton>(data)),
      _state(std::make_unique<skeleton::AnimationState>(data)) {}

SkeletonAnimation::~SkeletonAnimation() {
    // Listeners may capture the owner of this node; none may run once it is going.
    _state->setStartListener(nullptr);
    _state->setEndListener(nullptr);
    _state->setCompleteListener(nullptr);
    _state->setEventListener(nullptr);
    // Gives back the reference taken by setGLProgramState().
    if (_programState) _programState->release();
}

bool SkeletonAnimation::init() {
    if (!Node::init()) return false;
    // Gives the node a complete pose, so that it can be drawn or measured before its first update.
    _skeleton->setToSetupPose();
    _skeleton->updateWorldTransform();
    return true;
}

void SkeletonAnimation::onEnter() {
    Node::onEnter();
    // Scheduled on each entry because a removal with cleanup drops the schedule. The base call
    // comes first: it sets _running, without which scheduleUpdate() would pause the update again.
    scheduleUpdate();
}

void SkeletonAnimation::onExit() {
    Node::onExit();  // pauses this node's update with the rest of its scheduled work
}

void SkeletonAnimation::update(float dt) {
    // A listener may drop the last reference to this node (or to its owner, which holds
    // the skeleton data): keep it alive until the frame ends.
    retain();
    autorelease();
    // The time scale applies to this node alone: at 0.5 a frame of 0.016 s advances the animation
    // by 0.008 s, and at 0 the pose stands still.
    float delta = dt * _timeScale;
    _skeleton->update(delta);
    _state->update(delta);
    // The order matters: apply() needs the tracks at their new time, and the world transforms must
    // follow it, or draw() and getBoundingBox() would work from the previous pose.
    _state->apply(*_skeleton);
    _skeleton->updateWorldTransform();
}

skeleton::TrackEntry* SkeletonAnimation::setAnimation(int trackIndex, const std::string& name, bool loop) {
    return _state->setAnimation(trackIndex, name, loop);
}

skeleton::TrackEntry* SkeletonAnimation::addAnimation(int trackIndex, const std::string& name, bool loop,
                                                      float delay) {
    return _state->addAnimation(trackIndex, name, loop, delay);
}

skeleton::TrackEntry* SkeletonAnimation::getCurrent(int trackIndex) const { return _state->getCurrent(trackIndex); }

void SkeletonAnimation::clearTracks() { _state->clearTracks(); }

void SkeletonAnimation::clearTrack(int trackIndex) { _state->clearTrack(trackIndex); }

bool SkeletonAnimation::setMix(const std::string& fromAnimation, const std::string& toAnimation, float duration) {
    // The mix time goes into the state's data, under the pair of animation names, not onto a track
    // that is playing.
    return _state->data().setMix(fromAnimation, toAnimation, duration);
}

// Resets the pose only; init() follows the same reset with updateWorldTransform(). A playing track
// writes its own values over the pose again at the next update.
void SkeletonAnimation::setToSetupPose() { _skeleton->setToSetupPose(); }

void SkeletonAnimation::setBonesToSetupPose() { _skeleton->setBonesToSetupPose(); }

void SkeletonAnimation::setSlotsToSetupPose() { _skeleton->setSlotsToSetupPose(); }

void SkeletonAnimation::updateWorldTransform() { _skeleton->updateWorldTransform(); }

skeleton::Bone* SkeletonAnimation::findBone(const std::string& name) const { return _skeleton->findBone(name); }

skeleton::Slot* SkeletonAnimation::findSlot(const std::string& name) const { return _skeleton->findSlot(name); }

void SkeletonAnimation::setStartListener(skeleton::AnimationState::StartListener listener) {
    _state->setStartListener(std::move(listener));
}

void SkeletonAnimation::setEndListener(skeleton::AnimationState::EndListener listener) {
    _state->setEndListener(std::move(listener));
}

void SkeletonAnimation::setCompleteListener(skeleton::AnimationState::CompleteListener listener) {
    _state->setCompleteListener(std::move(listener));
}

void SkeletonAnimation::setEventListener(skeleton::AnimationState::EventListener listener) {
    _state->setEventListener(std::move(listener));
}

// The box is in the parent's space, built from position and scale alone. With bounds -10 to 30,
// scale -2 and position 100 in x, the scaled edges are 20 and -60, so the box starts at 40 and is
// 80 wide. An empty skeleton gives a zero-sized box at the node's position.
Rect SkeletonAnimation::getBoundingBox() const {
    skeleton::Bounds bounds = _skeleton->getBounds();
    if (bounds.empty) return Rect(getPositionX(), getPositionY(), 0.0f, 0.0f);
    // A negative scale mirrors: the box is taken round the scaled corners either way.
    float x1 = bounds.minX * getScaleX(), x2 = bounds.maxX * getScaleX();
    float y1 = bounds.minY * getScaleY(), y2 = bounds.maxY * getScaleY();
    return Rect(getPositionX() + std::min(x1, x2), getPositionY() + std::min(y1, y2), std::abs(x2 - x1),
                std::abs(y2 - y1));
}

namespace {
// Premultiplied texels already carry their alpha, so Normal and Additive take the source factor
// one for them; multiplying by alpha again would darken translucent edges. Multiply and Screen use
// the same factors either way.
BlendFunc blendOf(skeleton::BlendMode mode, bool premultiplied) {
    switch (mode) {
        case skeleton::BlendMode::Additive:
            return {premultiplied ? static_cast<unsigned>(GL_ONE) : GL_SRC_ALPHA, GL_ONE};
        case skeleton::BlendMode::Multiply:
            return {GL_DST_COLOR, GL_ONE_MINUS_SRC_ALPHA};
        case skeleton::BlendMode::Screen:
            return {GL_ONE, GL_ONE_MINUS_SRC_COLOR};
        case skeleton::BlendMode::Normal:
        default:
            return {premultiplied ? static_cast<unsigned>(GL_ONE) : GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA};
    }
}

uint8_t channel(float value) {
    // NaN and out-of-range colours from data land in 0..255.
    if (!(value > 0.0f)) return 0;
    if (value >= 1.0f) return 255;
    return static_cast<uint8_t>(value * 255.0f + 0.5f);
}

// Every filter other than Nearest counts as linear.
bool linearFilter(skeleton::AtlasFilter filter) { return filter != skeleton::AtlasFilter::Nearest; }

// What an attachment draws: its region, page coordinates, triangles (none for a quad)
// and colour. No region: nothing to draw.
struct Shape {
    const skeleton::AtlasRegion* region = nullptr;
    // This pointer and the two beside it are borrowed from the attachment and hold only while its
    // slot is being drawn.
    const float* uvs = nullptr;
    const std::vector<int>* triangles = nullptr;
    float colour[4] = {1, 1, 1, 1};
};

// What a draw writes and reads once: one set for every node, as draws run one at a time on
// the main thread and the renderer copies what it is handed. Kept per node, a crowd's
// frame wrote and read a few kilobytes of its own per node (a raptor's largest mesh).
struct DrawScratch {
    std::vector<float> worldVertices;
    std::vector<RenderVertex> drawVertices;
    std::vector<uint16_t> drawIndices;
};

DrawScratch& drawScratch() {
    static DrawScratch scratch;
    return scratch;
}

// Meshes and skinned meshes alike; `world` gets the vertices in skeleton coordinates.
template <class Mesh>
Shape meshShape(const Mesh& mesh, const skeleton::Slot& slot, std::vector<float>& world) {
    mesh.computeWorldVertices(slot, world);
    // Both arrays hold two floats per vertex, and draw() reads as many coordinates as there are
    // world vertices. A mesh with too few gives an empty Shape, which draw() skips for its null
    // region.
    if (mesh.uvs.size() < world.size()) return Shape{};
    return Shape{mesh.region, mesh.uvs.data(), &mesh.triangles, {mesh.r, mesh.g, mesh.b, mesh.a}};
}
}  // namespace

void SkeletonAnimation::draw(Renderer& renderer, const Affine& transform) {
    static const uint16_t kQuad[6] = {0, 1, 2, 2, 3, 0};
    const skeleton::Skeleton& skel = *_skeleton;
    DrawScratch& scratch = drawScratch();
    std::vector<float>& worldVertices = scratch.worldVertices;
    std::vector<RenderVertex>& drawVertices = scratch.drawVertices;
    std::vector<uint16_t>& drawIndices = scratch.drawIndices;
    for (const skeleton::Slot* slot : skel.drawOrder()) {
        const skeleton::Attachment* attachment = slot->attachment();
        if (!attachment) continue;
        Shape shape;
        switch (attachment->type()) {
            case skeleton::AttachmentType::Region: {
                auto* a = static_cast<const skeleton::RegionAttachment*>(attachment);
                worldVertices.resize(skeleton::RegionAttachment::kVertexFloats);
                a->computeWorldVertices(slot->bone(), worldVertices.data());
                shape = Shape{a->region, a->uvs, nullptr, {a->r, a->g, a->b, a->a}};
                break;
            }
            case skeleton::AttachmentType::Mesh:
                shape = meshShape(*static_cast<const skeleton::MeshAttachment*>(attachment), *slot, worldVertices);
                break;
            case skeleton::AttachmentType::SkinnedMesh:
                shape = meshShape(*static_cast<const skeleton::SkinnedMeshAttachment*>(attachment), *slot,
                                  worldVertices);
                break;
            case skeleton::AttachmentType::BoundingBox:
                continue;
        }
        const skeleton::AtlasRegion* region = shape.region;
        const float* uvs = shape.uvs;
        const std::vector<int>* triangles = shape.triangles;
        const float ar = shape.colour[0], ag = shape.colour[1], ab = shape.colour[2], aa = shape.colour[3];
        if (!region || !region->page) continue;
        auto* texture = static_cast<Texture2D*>(region->page->rendererObject);
        if (!texture) continue;  // a missing page: the others still draw
        const bool pma = region->page->pma;
        float alpha = skel.a * slot->a * aa;
        float r = skel.r * slot->r * ar, g = skel.g * slot->g * ag, b = skel.b * slot->b * ab;
        if (pma) r *= alpha, g *= alpha, b *= alpha;
        const uint8_t cr = channel(r), cg = channel(g), cb = channel(b), ca = channel(alpha);

        size_t count = worldVertices.size() / 2;
        if (count == 0 || count > 65535) continue;
        drawVertices.resize(count);
        for (size_t i = 0; i < count; ++i) {
            RenderVertex& v = drawVertices[i];
            transform.apply(worldVertices[2 * i], worldVertices[2 * i + 1], v.x, v.y);
            v.u = uvs[2 * i];
            v.v = uvs[2 * i + 1];
            v.r = cr, v.g = cg, v.b = cb, v.a = ca;
        }
        const uint16_t* indices = kQuad;
        size_t indexCount = 6;
        if (triangles) {
            drawIndices.clear();
            for (int index : *triangles) {
                // A triangle naming a vertex the mesh does not have is data, not memory to read.
                if (index < 0 || static_cast<size_t>(index) >= count) {
                    drawIndices.clear();
                    break;
                }
                drawIndices.push_back(static_cast<uint16_t>(index));
            }
            drawIndices.resize(drawIndices.size() / 3 * 3);
            indices = drawIndices.data();
            indexCount = drawIndices.size();
        }
        renderer.addTriangles(texture, linearFilter(region->page->magFilter), blendOf(slot->data().blendMode, pma),
                              _programState, getGlobalZOrder(), drawVertices.data(), count, indices, indexCount);
    }
}

void SkeletonAnimation::setGLProgramState(GLProgramState* state) {
    if (state == _programState) return;
    // The new state is retained before the old one is released, so the node never holds a state it
    // has no reference on. Null goes back to the renderer's default program.
    if (state) state->retain();
    if (_programState) _programState->release();
    _programState = state;
}

}  // namespace engine
