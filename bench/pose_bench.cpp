// Cost of posing skeleton nodes frame by frame: for 100 and 1000 nodes of each skeleton,
// the animation state's update and apply, the world transforms and the world vertices of
// every attachment shown, as a node's frame and draw compute them. Reports the time per
// node-frame and per frame of all nodes; raptor's also against its 6 µs budget. The
// editor's examples are read in place when they are beside the project; the project's
// own exports are benched always. Single thread.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ExampleSkeletons.h"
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

// One skeleton as read, with the animation its nodes play: the one with most timelines.
struct Rig {
    std::string name;
    std::unique_ptr<skeleton::Atlas> atlas;
    std::unique_ptr<skeleton::SkeletonData> data;
    const skeleton::Animation* animation = nullptr;
};

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::unique_ptr<Rig> makeRig(std::string name, const std::string& json, const std::string& atlasText) {
    auto rig = std::make_unique<Rig>();
    rig->name = std::move(name);
    rig->atlas = skeleton::Atlas::create(atlasText.data(), atlasText.size(), "", nullptr);
    if (!rig->atlas) return nullptr;
    skeleton::SkeletonJson reader(*rig->atlas);
    rig->data = SkeletonJsonReader::spSkeletonJson_readSkeletonData_(reader, json.c_str());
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

// A node's frame: what its update does, then the vertices its draw computes.
void poseFrame(Node& node, std::vector<float>& vertices) {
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

void pose(benchmark::State& state, const Rig* rig) {
    const int count = static_cast<int>(state.range(0));
    std::vector<std::unique_ptr<Node>> nodes;
    nodes.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) nodes.push_back(std::make_unique<Node>(*rig, i));
    std::vector<float> vertices;
    using Clock = std::chrono::steady_clock;
    Clock::duration spent{};
    for (auto _ : state) {
        const auto start = Clock::now();
        for (auto& node : nodes) poseFrame(*node, vertices);
        spent += Clock::now() - start;
    }
    const double frames = static_cast<double>(state.iterations());
    const double perNodeFrame = std::chrono::duration<double>(spent).count() / (frames * count);
    using benchmark::Counter;
    state.counters["node_frame"] = Counter(frames * count, Counter::kIsRate | Counter::kInvert);
    state.counters["frame"] = Counter(frames, Counter::kIsRate | Counter::kInvert);
    if (rig->name == "raptor") state.counters["node_frame_vs_6us"] = perNodeFrame / kRaptorBudgetSeconds;
}

}  // namespace

int main(int argc, char** argv) {
    static const std::vector<std::unique_ptr<Rig>> rigs = loadRigs();
    for (const auto& rig : rigs)
        benchmark::RegisterBenchmark(("pose/" + rig->name).c_str(), pose, rig.get())
            ->Arg(100)
            ->Arg(1000)
            ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
