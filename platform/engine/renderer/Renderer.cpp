// The renderer. Main thread only.
#include "engine/renderer/Renderer.h"

#include <GLES2/gl2.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/base/Log.h"
#include "engine/io/TextureCache.h"
#include "engine/renderer/Affine.h"
#include "engine/renderer/GLProgram.h"
#include "engine/renderer/GLProgramState.h"
#include "engine/scene/Node.h"

namespace engine {

namespace {
// The one owner of the running renderer; null before start, after stop and after a failed start.
std::unique_ptr<Renderer> s_renderer;
// Counts up for the whole process and is not reset by stop, so each renderer that gets past init's
// first checks has a number no earlier one had; the first gets 1.
unsigned s_generations = 0;

const int kMaxSide = 8192;
// With at most 65535 vertices in a batch, its indices run from 0 to 65534 and fit in uint16_t.
const size_t kMaxBatchVertices = 65535;  // 16-bit indices

// CC_MVPMatrix is used but not declared here, nor is CC_Texture0 in the fragment source, so the
// declarations have to be added when GLProgram builds the shaders.
const char* const kDefaultVertex =
    "attribute vec4 a_position;\n"
    "attribute vec2 a_texCoord;\n"
    "attribute vec4 a_color;\n"
    "varying vec4 v_fragmentColor;\n"
    "varying vec2 v_texCoord;\n"
    "void main() {\n"
    "    gl_Position = CC_MVPMatrix * a_position;\n"
    "    v_fragmentColor = a_color;\n"
    "    v_texCoord = a_texCoord;\n"
    "}\n";
const char* const kDefaultFragment =
    "varying vec4 v_fragmentColor;\n"
    "varying vec2 v_texCoord;\n"
    "void main() {\n"
    "    gl_FragColor = v_fragmentColor * texture2D(CC_Texture0, v_texCoord);\n"
    "}\n";
}  // namespace

Renderer* Renderer::getInstance() { return s_renderer.get(); }

bool Renderer::sizeAllowed(int width, int height, std::string& error) {
    if (width >= 1 && height >= 1 && width <= kMaxSide && height <= kMaxSide) return true;
    error = "the size " + std::to_string(width) + "x" + std::to_string(height) + " is not within 1..8192 pixels a side";
    return false;
}

// A renderer already running is stopped first, even when the new one then fails, so after a false
// return there is no renderer at all.
bool Renderer::start(int width, int height, std::string& error) {
    stop();
    std::unique_ptr<Renderer> renderer(new Renderer());
    s_renderer = std::move(renderer);  // programs link against the instance
    if (!s_renderer->init(width, height, error)) {
        stop();
        return false;
    }
    return true;
}

void Renderer::stop() {
    // The instance stays reachable while it frees its GL objects, then goes.
    if (s_renderer) s_renderer.reset();
}

// The size and the context are checked before any GL object is made. A later failure leaves partly
// made members for the destructor to free.
bool Renderer::init(int width, int height, std::string& error) {
    if (!sizeAllowed(width, height, error)) return false;
    const GLubyte* version = glGetString(GL_VERSION);
    if (!version) {
        error = "no current OpenGL ES context";
        return false;
    }
    _generation = ++s_generations;
    _width = width;
    _height = height;
    _defaultProgram = GLProgram::createWithSources(kDefaultVertex, kDefaultFragment, "default");
    // The renderer's own reference, taken before link() so that a failed build is cleaned up by
    // the destructor like a finished one.
    _defaultProgram->retain();
    if (!_defaultProgram->link()) {
        error = "the default shader program does not build";
        return false;
    }
    // One opaque white texel: multiplying by it leaves the vertex colour unchanged, so untextured
    // triangles can use the same shader as textured ones.
    const uint8_t white[4] = {255, 255, 255, 255};
    glGenTextures(1, &_whiteTexture);
    glBindTexture(GL_TEXTURE_2D, _whiteTexture);
    // GL's initial minifying filter expects mipmaps; with only level 0 uploaded, the texture would
    // be incomplete and sample as black.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
    glGenBuffers(1, &_vertexBuffer);
    glGenBuffers(1, &_indexBuffer);
    return true;
}

// Makes GL calls, so the context the objects were made in must still be current. Names still 0
// were never generated and are skipped.
Renderer::~Renderer() {
    for (auto& entry : _textures) {
        glDeleteTextures(1, &entry.second);
        entry.first->release();
    }
    if (_whiteTexture) glDeleteTextures(1, &_whiteTexture);
    if (_vertexBuffer) glDeleteBuffers(1, &_vertexBuffer);
    if (_indexBuffer) glDeleteBuffers(1, &_indexBuffer);
    if (_defaultProgram) _defaultProgram->release();
}

// Only stored here; the next drawScene hands it to GL. Until it is set, frames clear to
// transparent black.
void Renderer::setClearColor(float r, float g, float b, float a) {
    _clear[0] = r;
    _clear[1] = g;
    _clear[2] = b;
    _clear[3] = a;
}

void Renderer::drawScene(Node& scene) {
    glViewport(0, 0, _width, _height);
    glClearColor(_clear[0], _clear[1], _clear[2], _clear[3]);
    glClear(GL_COLOR_BUFFER_BIT);
    buildFrame(scene);
    drawBatches();
    // A headless context has no swap to hand its frames to the GL: unflushed, Mesa keeps
    // every frame's commands and buffer data until a read-back, and memory grows without end.
    glFlush();
    // Has to follow drawBatches: batches hold bare texture pointers, and this may drop the last
    // reference on a texture.
    releaseUnusedTextures();
}

// Nodes call addTriangles from within visit, and the batches are built once the whole scene has
// queued. Starting from the identity transform makes scene units equal framebuffer pixels.
void Renderer::buildFrame(Node& scene) {
    _vertices.clear();
    _indices.clear();
    _commands.clear();
    scene.visit(*this, Affine::identity());
    buildBatches();
}

// Copies the vertices and indices but only borrows the texture and state, which must stay alive
// until the frame is drawn. Indices count from the caller's own first vertex and are not checked
// against vertexCount. An empty or oversized call queues nothing.
void Renderer::addTriangles(Texture2D* texture, bool linearFilter, BlendFunc blend, GLProgramState* state,
                            float globalZ, const RenderVertex* vertices, size_t vertexCount,
                            const uint16_t* indices, size_t indexCount) {
    if (!vertexCount || !indexCount || vertexCount > kMaxBatchVertices) return;
    // NaN compares false with everything, which breaks the strict ordering std::stable_sort
    // requires.
    if (std::isnan(globalZ)) globalZ = 0.0f;  // the Z sort needs an order among all of them
    // Built before the inserts below, because the current vector sizes are where this command's
    // data will start.
    Command command{texture,
                    linearFilter,
                    blend,
                    state,
                    globalZ,
                    static_cast<uint32_t>(_vertices.size()),
                    static_cast<uint32_t>(vertexCount),
                    static_cast<uint32_t>(_indices.size()),
                    static_cast<uint32_t>(indexCount)};
    _vertices.insert(_vertices.end(), vertices, vertices + vertexCount);
    _indices.insert(_indices.end(), indices, indices + indexCount);
    _commands.push_back(command);
}

GLProgram* Renderer::programFor(GLProgramState* state) {
    GLProgram* program = state ? state->getGLProgram() : nullptr;
    // A program whose shaders do not build draws as the default one would.
    return program && program->link() ? program : _defaultProgram;
}

void Renderer::buildBatches() {
    _order.resize(_commands.size());
    for (uint32_t i = 0; i < _order.size(); ++i) _order[i] = i;
    // Sorts positions, not the commands themselves. Stability keeps queue order among equal Z, so
    // later nodes still paint over earlier ones: Z values 0, 1, 0 give the order 0, 2, 1.
    std::stable_sort(_order.begin(), _order.end(),
                     [this](uint32_t x, uint32_t y) { return _commands[x].globalZ < _commands[y].globalZ; });

    _batchVertices.clear();
    _batchIndices.clear();
    _batches.clear();
    for (uint32_t index : _order) {
        const Command& c = _commands[index];
        GLProgram* program = programFor(c.state);
        // A state that falls back to the default program is dropped, so its uniforms are not
        // applied there and neighbouring fallbacks can share a batch.
        GLProgramState* state = program == _defaultProgram ? nullptr : c.state;
        Batch* batch = _batches.empty() ? nullptr : &_batches.back();
        // Only the latest batch is a candidate, since joining an older one would change what
        // paints over what: textures A, B, A take three batches. The size test keeps indices
        // within 16 bits: 65532 vertices plus 4 more makes 65536, which starts a new batch.
        if (!batch || batch->texture != c.texture || batch->linear != c.linear || !(batch->blend == c.blend) ||
            batch->program != program || batch->state != state ||
            _batchVertices.size() - batch->firstVertex + c.vertexCount > kMaxBatchVertices) {
            _batches.push_back(Batch{c.texture, c.linear, c.blend, program, state,
                                     static_cast<uint32_t>(_batchVertices.size()),
                                     static_cast<uint32_t>(_batchIndices.size()), 0});
            batch = &_batches.back();
        }
        // Vertices already in the batch, read before this command's are appended. If a quad joins
        // a batch holding 4 vertices, its indices 0, 1, 2 become 4, 5, 6.
        uint32_t base = static_cast<uint32_t>(_batchVertices.size()) - batch->firstVertex;
        _batchVertices.insert(_batchVertices.end(), _vertices.begin() + c.firstVertex,
                              _vertices.begin() + c.firstVertex + c.vertexCount);
        for (uint32_t i = 0; i < c.indexCount; ++i)
            _batchIndices.push_back(static_cast<uint16_t>(_indices[c.firstIndex + i] + base));
        batch->indexCount += c.indexCount;
    }

    // Set here and not while drawing, so buildFrame alone also updates the counts.
    _lastDrawCalls = _batches.size();
    _lastTriangles = _batchIndices.size() / 3;
}

std::vector<Renderer::DrawRange> Renderer::lastDrawRanges() const {
    std::vector<DrawRange> ranges;
    for (const Batch& b : _batches) ranges.push_back({b.firstVertex, b.firstIndex, b.indexCount});
    return ranges;
}

void Renderer::drawBatches() {
    if (!_batches.empty()) {
        // The whole frame is uploaded once; each batch then draws from its own offsets in these
        // two buffers.
        glBindBuffer(GL_ARRAY_BUFFER, _vertexBuffer);
        glBufferData(GL_ARRAY_BUFFER, _batchVertices.size() * sizeof(RenderVertex), _batchVertices.data(),
                     GL_STREAM_DRAW);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, _indexBuffer);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, _batchIndices.size() * sizeof(uint16_t), _batchIndices.data(),
                     GL_STREAM_DRAW);
        glEnableVertexAttribArray(GLProgram::kPositionSlot);
        glEnableVertexAttribArray(GLProgram::kTexCoordSlot);
        glEnableVertexAttribArray(GLProgram::kColorSlot);
        // With blending on and no depth test, the order of the batches alone decides what covers
        // what.
        glEnable(GL_BLEND);
        glDisable(GL_DEPTH_TEST);
        // Unit 0 is the one prepareProgram points CC_Texture0 at.
        glActiveTexture(GL_TEXTURE0);
        // Emptied each frame, so every program gets the projection again at its first batch.
        _preparedPrograms.clear();
        for (const Batch& b : _batches) {
            prepareProgram(b.program, b.state);
            glBindTexture(GL_TEXTURE_2D, b.texture ? textureName(b.texture, b.linear) : _whiteTexture);
            // Alpha always accumulates coverage, so pictures read back keep their shape.
            glBlendFuncSeparate(b.blend.src, b.blend.dst, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
            // Offsets into the bound buffers, handed to GL as pointers.
            const uintptr_t base = static_cast<uintptr_t>(b.firstVertex) * sizeof(RenderVertex);
            auto at = [base](size_t member) { return reinterpret_cast<const void*>(base + member); };
            // glDrawElements in ES 2.0 takes no base vertex, so the attribute pointers are moved
            // for each batch instead. A vertex is 20 bytes: a batch starting at vertex 100 has its
            // positions from byte 2000 and its colours from byte 2016.
            glVertexAttribPointer(GLProgram::kPositionSlot, 2, GL_FLOAT, GL_FALSE, sizeof(RenderVertex),
                                  at(offsetof(RenderVertex, x)));
            glVertexAttribPointer(GLProgram::kTexCoordSlot, 2, GL_FLOAT, GL_FALSE, sizeof(RenderVertex),
                                  at(offsetof(RenderVertex, u)));
            // GL_TRUE scales the bytes 0..255 to 0..1 for the shader.
            glVertexAttribPointer(GLProgram::kColorSlot, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(RenderVertex),
                                  at(offsetof(RenderVertex, r)));
            glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(b.indexCount), GL_UNSIGNED_SHORT,
                           reinterpret_cast<const void*>(static_cast<uintptr_t>(b.firstIndex) * sizeof(uint16_t)));
        }
    }
}

// glUniform calls write to the program in use, so glUseProgram comes first. GL keeps uniform
// values with the program, which is why the projection and sampler are set only once a frame.
void Renderer::prepareProgram(GLProgram* program, GLProgramState* state) {
    glUseProgram(program->getProgramName());
    if (_preparedPrograms.insert(program).second) {
        // Scene coordinates, origin at the lower left, onto the framebuffer.
        const float projection[16] = {2.0f / _width, 0, 0, 0, 0, 2.0f / _height, 0, 0, 0, 0, -1, 0, -1, -1, 0, 1};
        // The matrix is column-major and takes x = 0 to -1 and x = _width to 1, and likewise for
        // y. A program may lack either name; its location is then negative and skipped.
        for (const char* name : {"CC_PMatrix", "CC_MVPMatrix"}) {
            int location = program->getUniformLocation(name);
            if (location >= 0) glUniformMatrix4fv(location, 1, GL_FALSE, projection);
        }
        int sampler = program->getUniformLocation("CC_Texture0");
        if (sampler >= 0) glUniform1i(sampler, 0);
    }
    // Applied for each batch, even on a prepared program, because two states can share one program
    // with different values.
    if (state) state->apply();
}

unsigned Renderer::textureName(Texture2D* texture, bool linear) {
    auto it = _textures.find(texture);
    if (it != _textures.end()) return it->second;
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    GLint filter = linear ? GL_LINEAR : GL_NEAREST;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    // ES 2.0 samples textures whose sides are not powers of two only with clamped wrapping.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    const std::vector<uint8_t>& pixels = texture->getPixels();
    int w = texture->getPixelsWide(), h = texture->getPixelsHigh();
    // GL would read past the end of a shorter buffer. A 2x2 texture needs 16 bytes; widening to
    // size_t before multiplying avoids int overflow.
    if (pixels.size() >= static_cast<size_t>(w) * h * 4) {
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    }
    // Besides keeping the texture alive, this reference stops its address, the map's key, from
    // being reused by another texture.
    texture->retain();
    _textures.emplace(texture, name);
    return name;
}

void Renderer::releaseUnusedTextures() {
    // A texture only this renderer still holds can never be drawn again.
    for (auto it = _textures.begin(); it != _textures.end();) {
        if (it->first->getReferenceCount() == 1) {
            glDeleteTextures(1, &it->second);
            it->first->release();
            // The iterator stays valid after the release because the map only holds the pointer;
            // erase then returns the next entry.
            it = _textures.erase(it);
        } else {
            ++it;
        }
    }
}

// Reads whatever framebuffer is bound at the call, so the one drawn into must still be bound.
std::vector<uint8_t> Renderer::readPixels() const {
    std::vector<uint8_t> pixels(static_cast<size_t>(_width) * _height * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, _width, _height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    // GL's first row is the bottom one.
    const size_t row = static_cast<size_t>(_width) * 4;
    std::vector<uint8_t> line(row);
    // Swaps rows from both ends towards the middle. With 5 rows, 0 swaps with 4 and 1 with 3,
    // while row 2 stays; a single row needs no swap.
    for (int y = 0; y < _height / 2; ++y) {
        uint8_t* top = pixels.data() + y * row;
        uint8_t* bottom = pixels.data() + (_height - 1 - y) * row;
        memcpy(line.data(), top, row);
        memcpy(top, bottom, row);
        memcpy(bottom, line.data(), row);
    }
    return pixels;
}

}  // namespace engine
