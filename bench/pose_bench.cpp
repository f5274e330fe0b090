// Cost of posing skeleton nodes frame by frame: for 100, 1000 and 3000 nodes of each
// skeleton, the animation state's update and apply, the world transforms and the world
// vertices of every attachment shown, as a node's frame and draw compute them. Reports the
// time per node-frame and per frame of all nodes (raptor's also against its 6 µs budget),
// and the heap bytes of one node and of the skeleton's loaded data. `crowd/` poses a crowd
// of 3000 and one of 100 in turn, in one loop, and reports the crowd's cost per node-frame
// over the small one's. The editor's examples are read in place when they are beside the
// project; the project's own exports are benched always. Single thread.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ExampleSkeletons.h"
#include "ReadFile.h"
#include "skeleton/AnimationState.h"
#include "skeleton/Atlas.h"
#include "skeleton/MeshAttachment.h"
#include "skeleton/RegionAttachment.h"
#include "skeleton/Skeleton.h"
#include "skeleton/SkeletonJson.h"
#include "skeleton/SkeletonJsonReader.h"
#include "skeleton/SkinnedMeshAttachment.h"

namespace {

constexpr float kFrame = 1 / 60.0f;
constexpr double kRaptorBudgetSeconds = 6e-6;
constexpr int kCrowd = 3000, kSmallCrowd = 100;

// Bytes in use on the heap, chunk overheads included.
size_t heapInUse() { return mallinfo2().uordblks; }

// One skeleton as read, with the animation its nodes play: the one with most timelines.
struct Rig {
    std::string name;
    std::unique_ptr<skeleton::Atlas> atlas;
    std::unique_ptr<skeleton::SkeletonData> data;
    const skeleton::Animation* animation = nullptr;
    size_t dataBytes = 0;  // the atlas and the skeleton data on the heap
};

std::unique_ptr<Rig> makeRig(std::string name, const std::string& json, const std::string& atlasText) {
    auto rig = std::make_unique<Rig>();
    rig->name = std::move(name);
    const size_t before = heapInUse();
    rig->atlas = skeleton::Atlas::create(atlasText.data(), atlasText.size(), "", nullptr);
    if (!rig->atlas) return nullptr;
    {
        skeleton::SkeletonJson reader(*rig->atlas);
        rig->data = SkeletonJsonReader::spSkeletonJson_readSkeletonData_(reader, json.c_str());
    }
    rig->dataBytes = heapInUse() - before;
    if (!rig->data) return nullptr;
    for (const auto& animation : rig->data->animations)
        if (!rig->animation || animation->timelines().size() > rig->animation->timelines().size())
            rig->animation = animation.get();
    return rig->animation ? std::move(rig) : nullptr;
}

// The editor's examples (each folder's one .json and .atlas), then the project's own.
std::vector<std::unique_ptr<Rig>> loadRigs() {
    std::vector<std::unique_ptr<Rig>> rigs;
    const std::filesystem::path editor = std::filesystem::path(VALDOR_FIXTURES_DIR) / "skeletons";
    std::error_code error;
    std::vector<std::filesystem::path> folders;
    for (const auto& entry : std::filesystem::directory_iterator(editor, error))
        if (entry.is_directory()) folders.push_back(entry.path());
    if (folders.empty()) std::fprintf(stderr, "pose_bench: no editor skeletons in %s\n", editor.c_str());
    std::sort(folders.begin(), folders.end());
    for (const auto& folder : folders) {
        std::filesystem::path json, atlas;
        for (const auto& file : std::filesystem::directory_iterator(folder, error)) {
            if (file.path().extension() == ".json") json = file.path();
            if (file.path().extension() == ".atlas") atlas = file.path();
        }
        if (json.empty() || atlas.empty()) continue;
        if (auto rig = makeRig(folder.filename().string(), readFile(json), readFile(atlas)))
            rigs.push_back(std::move(rig));
    }
    for (const skelgen::SkeletonExport& e : skelgen::allExamples())
        if (auto rig = makeRig("own-" + e.name, e.json, e.atlas)) rigs.push_back(std::move(rig));
    return rigs;
}

// One node's skeleton and animation state, started at its own point of the animation.
struct Node {
    Node(const Rig& rig, int index) : skeleton(*rig.data), state(*rig.data) {
        if (rig.data->skins.size() > 1) skeleton.setSkin(rig.data->skins[1].get());
        skeleton.setToSetupPose();
        state.setAnimation(0, *rig.animation, true);
        state.update(static_cast<float>(index) * 0.0173f);
    }
    skeleton::Skeleton skeleton;
    skeleton::AnimationState state;
};

// A node's frame: what its update does, then the vertices its draw computes. Out of line,
// so that callgrind can count it alone (--toggle-collect='*poseFrame*').
[[gnu::noinline]] void poseFrame(Node& node, std::vector<float>& vertices) {
    skeleton::Skeleton& skeleton = node.skeleton;
    skeleton.update(kFrame);
    node.state.update(kFrame);
    node.state.apply(skeleton);
    skeleton.updateWorldTransform();
    float quad[skeleton::RegionAttachment::kVertexFloats];
    for (const skeleton::Slot* slot : skeleton.drawOrder()) {
        const skeleton::Attachment* attachment = slot->attachment();
        if (!attachment) continue;
        switch (attachment->type()) {
            case skeleton::AttachmentType::Region:
                static_cast<const skeleton::RegionAttachment*>(attachment)->computeWorldVertices(slot->bone(), quad);
                benchmark::DoNotOptimize(quad);
                break;
            case skeleton::AttachmentType::Mesh:
                static_cast<const skeleton::MeshAttachment*>(attachment)->computeWorldVertices(*slot, vertices);
                benchmark::DoNotOptimize(vertices.data());
                break;
            case skeleton::AttachmentType::SkinnedMesh:
                static_cast<const skeleton::SkinnedMeshAttachment*>(attachment)->computeWorldVertices(*slot,
                                                                                                     vertices);
                benchmark::DoNotOptimize(vertices.data());
                break;
            case skeleton::AttachmentType::BoundingBox:
                break;
        }
    }
}

using Clock = std::chrono::steady_clock;
using Nodes = std::vector<std::unique_ptr<Node>>;

// `count` nodes, each through one frame, so that what a node allocates as it plays (the
// deformed vertices) is made; with the heap bytes one node takes.
Nodes makeNodes(const Rig& rig, int count, size_t* bytesPerNode = nullptr) {
    std::vector<float> vertices;
    Nodes nodes;
    nodes.reserve(static_cast<size_t>(count));
    const size_t before = heapInUse();
    for (int i = 0; i < count; ++i) {
        nodes.push_back(std::make_unique<Node>(rig, i));
        poseFrame(*nodes.back(), vertices);
    }
    if (bytesPerNode) *bytesPerNode = (heapInUse() - before) / static_cast<size_t>(count);
    return nodes;
}

// Out of line too: --toggle-collect='*poseAll*' counts the timed frames alone, without
// each node's first frame (makeNodes), which allocates what a node keeps.
[[gnu::noinline]] Clock::duration poseAll(Nodes& nodes, std::vector<float>& vertices) {
    const auto start = Clock::now();
    for (auto& node : nodes) poseFrame(*node, vertices);
    return Clock::now() - start;
}

void pose(benchmark::State& state, const Rig* rig) {
    const int count = static_cast<int>(state.range(0));
    size_t nodeBytes = 0;
    Nodes nodes = makeNodes(*rig, count, &nodeBytes);
    std::vector<float> vertices;
    Clock::duration spent{};
    for (auto _ : state) spent += poseAll(nodes, vertices);
    const double frames = static_cast<double>(state.iterations());
    const double perNodeFrame = std::chrono::duration<double>(spent).count() / (frames * count);
    using benchmark::Counter;
    state.counters["node_frame"] = Counter(frames * count, Counter::kIsRate | Counter::kInvert);
    state.counters["frame"] = Counter(frames, Counter::kIsRate | Counter::kInvert);
    state.counters["node_bytes"] = static_cast<double>(nodeBytes);
    state.counters["data_bytes"] = static_cast<double>(rig->dataBytes);
    if (rig->name == "raptor") state.counters["node_frame_vs_6us"] = perNodeFrame / kRaptorBudgetSeconds;
}

// A frame of the crowd, then as many frames of the small crowd as make the same number of
// node-frames, in turn, so that the machine's drifts fall on both alike.
void crowd(benchmark::State& state, const Rig* rig) {
    Nodes large = makeNodes(*rig, kCrowd), small = makeNodes(*rig, kSmallCrowd);
    std::vector<float> vertices;
    Clock::duration largeSpent{}, smallSpent{};
    for (auto _ : state) {
        largeSpent += poseAll(large, vertices);
        for (int i = 0; i < kCrowd / kSmallCrowd; ++i) smallSpent += poseAll(small, vertices);
    }
    const double nodeFrames = static_cast<double>(state.iterations()) * kCrowd;
    const double largeNodeFrame = std::chrono::duration<double>(largeSpent).count() / nodeFrames;
    const double smallNodeFrame = std::chrono::duration<double>(smallSpent).count() / nodeFrames;
    state.counters["node_frame_3000_us"] = largeNodeFrame * 1e6;
    state.counters["node_frame_100_us"] = smallNodeFrame * 1e6;
    state.counters["frame_3000_ms"] = largeNodeFrame * kCrowd * 1e3;
    state.counters["3000_over_100"] = largeNodeFrame / smallNodeFrame;
}

}  // namespace

int main(int argc, char** argv) {
    static const std::vector<std::unique_ptr<Rig>> rigs = loadRigs();
    for (const auto& rig : rigs)
        benchmark::RegisterBenchmark(("pose/" + rig->name).c_str(), pose, rig.get())
            ->Arg(kSmallCrowd)
            ->Arg(1000)
            ->Arg(kCrowd)
            ->Unit(benchmark::kMillisecond);
    for (const auto& rig : rigs)
        benchmark::RegisterBenchmark(("crowd/" + rig->name).c_str(), crowd, rig.get())->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
