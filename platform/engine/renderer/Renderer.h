// The renderer: draws the running scene with OpenGL ES 2.0 into whatever framebuffer the
// current context has bound (a headless framebuffer object or a window). Nodes hand it
// triangles during a frame; at the frame's end it orders them by global Z, joins runs of
// the same texture, blend and program into one draw call each, and draws. There is at
// most one, started by whoever made the context (the host, a tool, a test); without one
// nothing is drawn. Owns its GL objects and one reference on each texture it uploaded.
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace engine {

class GLProgram;
class GLProgramState;
class Node;
class Texture2D;

struct RenderVertex {
    float x, y;           // scene coordinates
    float u, v;           // texture coordinates, v down the image
    uint8_t r, g, b, a;   // colour the texel is multiplied by
};

// GL blend factors (GL_ONE, GL_SRC_ALPHA...) for the colour channels.
struct BlendFunc {
    unsigned src;
    unsigned dst;
    bool operator==(const BlendFunc& o) const { return src == o.src && dst == o.dst; }
};

class Renderer {
public:
    // The running renderer, or null: nothing draws.
    static Renderer* getInstance();
    // Starts the renderer for a current GL context whose framebuffer is width x height.
    // False with the reason when there is no usable context or the size is refused.
    static bool start(int width, int height, std::string& error);
    static void stop();
    // Sides of 1..8192 pixels; false with the reason otherwise.
    static bool sizeAllowed(int width, int height, std::string& error);

    // Counts contexts: GL objects made for an earlier one are gone.
    unsigned generation() const { return _generation; }
    int width() const { return _width; }
    int height() const { return _height; }
    void setClearColor(float r, float g, float b, float a);

    // Clears, visits `scene` (which queues its triangles), draws them and flushes, so that
    // frames drawn with no swap and no read-back do not pile up in the GL.
    void drawScene(Node& scene);
    // The CPU side of a frame alone: visits `scene` and builds its batches, drawing
    // nothing (what drawScene does before it draws; for measuring).
    void buildFrame(Node& scene);

    // Queues triangles: `indices` index `vertices` (at most 65535 of them). A null texture
    // draws plain colour; a null or unbuildable program state draws with the default program.
    void addTriangles(Texture2D* texture, bool linearFilter, BlendFunc blend, GLProgramState* state,
                      float globalZ, const RenderVertex* vertices, size_t vertexCount, const uint16_t* indices,
                      size_t indexCount);

    // The bound framebuffer's pixels, RGBA rows top to bottom.
    std::vector<uint8_t> readPixels() const;

    // What the last frame took, and its vertices and indices in drawing order (each
    // draw call's indices count from its own first vertex).
    size_t lastDrawCalls() const { return _lastDrawCalls; }
    size_t lastTriangles() const { return _lastTriangles; }
    const std::vector<RenderVertex>& lastVertices() const { return _batchVertices; }
    const std::vector<uint16_t>& lastIndices() const { return _batchIndices; }
    struct DrawRange {
        uint32_t firstVertex, firstIndex, indexCount;
    };
    std::vector<DrawRange> lastDrawRanges() const;

    GLProgram* defaultProgram() const { return _defaultProgram; }

    ~Renderer();

private:
    struct Command {
        Texture2D* texture;
        bool linear;
        BlendFunc blend;
        GLProgramState* state;
        float globalZ;
        uint32_t firstVertex, vertexCount, firstIndex, indexCount;
    };
    struct Batch {
        Texture2D* texture;
        bool linear;
        BlendFunc blend;
        GLProgram* program;
        GLProgramState* state;
        uint32_t firstVertex, firstIndex, indexCount;
    };

    Renderer() = default;
    bool init(int width, int height, std::string& error);
    void buildBatches();
    void drawBatches();
    unsigned textureName(Texture2D* texture, bool linear);
    GLProgram* programFor(GLProgramState* state);
    void prepareProgram(GLProgram* program, GLProgramState* state);
    void releaseUnusedTextures();

    unsigned _generation = 0;
    int _width = 0, _height = 0;
    float _clear[4] = {0, 0, 0, 0};
    GLProgram* _defaultProgram = nullptr;  // one reference
    unsigned _whiteTexture = 0;
    unsigned _vertexBuffer = 0, _indexBuffer = 0;
    std::map<Texture2D*, unsigned> _textures;  // one reference each on the texture
    std::vector<RenderVertex> _vertices;       // this frame's queued triangles
    std::vector<uint16_t> _indices;
    std::vector<Command> _commands;
    std::vector<uint32_t> _order;              // scratch of buildBatches
    std::vector<RenderVertex> _batchVertices;
    std::vector<uint16_t> _batchIndices;
    std::vector<Batch> _batches;
    std::set<GLProgram*> _preparedPrograms;  // projection set this frame
    size_t _lastDrawCalls = 0, _lastTriangles = 0;
};

}  // namespace engine
