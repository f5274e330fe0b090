// Rendering on llvmpipe through the headless context: a frame of 50 raptor nodes at
// 1280x720, timed until the GL has drawn it, beside the same triangles drawn as one batch
// built beforehand; the CPU side of building the batches of 1000 spineboy nodes; and the
// resident memory over 30,000 frames of one walking raptor drawn as the host draws them.
// The raptor and spineboy are the editor's examples, read in place; without them the
// benchmarks skip. Single thread.
#include <GLES2/gl2.h>
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "ReadFile.h"
#include "ResidentMemory.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/renderer/HeadlessContext.h"
#include "engine/renderer/Renderer.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SkeletonAnimation.h"
#include "engine/scene/SkeletonTextureLoader.h"
#include "skeleton/Atlas.h"
#include "skeleton/AtlasAttachmentLoader.h"
#include "skeleton/SkeletonJsonReader.h"

namespace {

// One editor example loaded with its page textures; null data when it is absent.
struct Loaded {
    std::unique_ptr<skeleton::Atlas> atlas;
    std::unique_ptr<skeleton::SkeletonData> data;
};

Loaded load(const std::string& folder, const std::string& stem) {
    const std::string base = std::string(VALDOR_FIXTURES_DIR) + "/skeletons/" + folder + "/" + stem;
    Loaded loaded;
    loaded.atlas = skeleton::Atlas::createFromFile(base + ".atlas", engine::SkeletonTextureLoader::getInstance());
    std::string json = readFile(base + ".json");
    if (!loaded.atlas || json.empty()) return loaded;
    skeleton::AtlasAttachmentLoader attachments(*loaded.atlas);
    loaded.data = SkeletonJsonReader::read(json.c_str(), 1.0f, attachments);
    return loaded;
}

// The context, the renderer and a scene of `count` posed nodes in a grid.
class Stage {
public:
    Stage(int width, int height) {
        std::string error;
        context = engine::HeadlessContext::create(width, height, error);
        if (context && engine::Renderer::start(width, height, error)) renderer = engine::Renderer::getInstance();
        this->error = error;
        scene = engine::Scene::create();
        scene->retain();
    }
    ~Stage() {
        scene->release();
        engine::AutoreleasePool::getInstance()->clear();
        engine::Renderer::stop();
    }
    void populate(skeleton::SkeletonData& data, const std::string& animation, int count, float scale, int columns) {
        for (int i = 0; i < count; ++i) {
            engine::SkeletonAnimation* node = engine::SkeletonAnimation::createWithData(&data);
            node->setAnimation(0, animation, true);
            node->update(0.037f * i);  // poses differ node to node
            node->setScale(scale);
            node->setPosition(60.0f + (i % columns) * (1160.0f / columns), 40.0f + (i / columns) * 120.0f);
            scene->addChild(node);
        }
        engine::AutoreleasePool::getInstance()->clear();
    }
    std::unique_ptr<engine::HeadlessContext> context;
    engine::Renderer* renderer = nullptr;
    engine::Scene* scene = nullptr;
    std::string error;
};

// A stage of `count` nodes of one editor example, 1280x720 unless said; false (the
// benchmark skipped) when the example or the renderer is missing.
bool setUp(benchmark::State& state, Loaded& loaded, std::unique_ptr<Stage>& stage, const std::string& folder,
           const std::string& stem, int count, float scale, int columns, int width = 1280, int height = 720) {
    loaded = load(folder, stem);
    if (!loaded.data) {
        state.SkipWithError(("the editor's " + folder + " is not beside the project").c_str());
        return false;
    }
    stage = std::make_unique<Stage>(width, height);
    if (!stage->renderer) {
        state.SkipWithError(stage->error.c_str());
        return false;
    }
    stage->populate(*loaded.data, "walk", count, scale, columns);
    return true;
}

void Raptors50Frame(benchmark::State& state) {
    Loaded raptor;
    std::unique_ptr<Stage> stagePtr;
    if (!setUp(state, raptor, stagePtr, "raptor", "raptor", 50, 0.25f, 10)) return;
    Stage& stage = *stagePtr;
    stage.renderer->drawScene(*stage.scene);  // uploads the page, as the prebuilt batch does
    glFinish();
    for (auto _ : state) {
        stage.renderer->drawScene(*stage.scene);
        glFinish();  // a frame counts once it is drawn, not once it is queued
    }
    state.counters["draw_calls"] = static_cast<double>(stage.renderer->lastDrawCalls());
    state.counters["triangles"] = static_cast<double>(stage.renderer->lastTriangles());
}

// The same triangles as one buffer built before timing, drawn with one call a frame.
void Raptors50PrebuiltBatch(benchmark::State& state) {
    Loaded raptor;
    std::unique_ptr<Stage> stagePtr;
    if (!setUp(state, raptor, stagePtr, "raptor", "raptor", 50, 0.25f, 10)) return;
    Stage& stage = *stagePtr;
    stage.renderer->drawScene(*stage.scene);  // uploads the page and builds the triangles once
    glFinish();
    // One index list over all vertices, 32-bit (OES_element_index_uint), so that one call
    // draws everything.
    const std::vector<engine::RenderVertex>& vertices = stage.renderer->lastVertices();
    std::vector<uint32_t> indices;
    const std::vector<uint16_t>& local = stage.renderer->lastIndices();
    for (const engine::Renderer::DrawRange& range : stage.renderer->lastDrawRanges())
        for (uint32_t i = 0; i < range.indexCount; ++i) indices.push_back(range.firstVertex + local[range.firstIndex + i]);
    GLuint buffers[2];
    glGenBuffers(2, buffers);
    glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    glBufferData(GL_ARRAY_BUFFER, vertices.size() * sizeof(engine::RenderVertex), vertices.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, indices.size() * 4, indices.data(), GL_STATIC_DRAW);
    for (auto _ : state) {
        glClear(GL_COLOR_BUFFER_BIT);
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(indices.size()), GL_UNSIGNED_INT, nullptr);
        glFinish();
    }
    glDeleteBuffers(2, buffers);
    state.counters["triangles"] = static_cast<double>(indices.size() / 3);
}

void Spineboys1000BuildBatches(benchmark::State& state) {
    Loaded spineboy;
    std::unique_ptr<Stage> stagePtr;
    if (!setUp(state, spineboy, stagePtr, "raggedy-spineboy", "Raggedy Spineboy", 1000, 0.1f, 50)) return;
    Stage& stage = *stagePtr;
    for (auto _ : state) stage.renderer->buildFrame(*stage.scene);
    state.counters["draw_calls"] = static_cast<double>(stage.renderer->lastDrawCalls());
    state.counters["triangles"] = static_cast<double>(stage.renderer->lastTriangles());
}

// One walking raptor at the host's default size, posed and drawn frame after frame the
// way the host draws headless, with nothing read back: the resident memory after the
// first 1000 frames (caches and GL state in place) and after 30,000, and the time a frame.
void HeadlessRaptor30000Frames(benchmark::State& state) {
    const int kFrames = 30000, kSettled = 1000;
    Loaded raptor;
    std::unique_ptr<Stage> stagePtr;
    if (!setUp(state, raptor, stagePtr, "raptor", "raptor", 1, 0.3f, 1, 480, 320)) return;
    Stage& stage = *stagePtr;
    engine::Node* node = stage.scene->getChildren().front();
    node->setPosition(240, 20);
    double settled = 0, last = 0, seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (int frame = 0; frame < kFrames; ++frame) {
            node->update(1.0f / 60);
            stage.renderer->drawScene(*stage.scene);
            engine::AutoreleasePool::getInstance()->clear();
            if (frame + 1 == kSettled) settled = residentMegabytes();
        }
        last = residentMegabytes();
        glFinish();
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["rss_mb_at_1000"] = settled;
    state.counters["rss_mb_at_30000"] = last;
    state.counters["growth_kb_per_1000_frames"] = (last - settled) * 1024.0 / ((kFrames - kSettled) / 1000.0);
    state.counters["frame_ms"] = seconds * 1000.0 / kFrames;
}

}  // namespace

BENCHMARK(Raptors50Frame)->Unit(benchmark::kMillisecond);
BENCHMARK(Raptors50PrebuiltBatch)->Unit(benchmark::kMillisecond);
BENCHMARK(Spineboys1000BuildBatches)->Unit(benchmark::kMillisecond);
BENCHMARK(HeadlessRaptor30000Frames)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_MAIN();
