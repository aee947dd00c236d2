#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

// The browser build draws through WebGL 2, whose API is OpenGL ES 3.0's.
#ifdef __EMSCRIPTEN__
#include <GLES3/gl3.h>
#else
#include <epoxy/gl.h>
#endif

#include "app/desktop/meshes.h"
#include "platform/render/texture.h"

namespace tf::desktop {

// The first lines of every shader: GLSL 3.30 core on the desktop, GLSL ES 3.00 in the browser. The
// shaders themselves are written in the language both share.
const char* ShaderHeader();

// A compiled and linked shader program, each source after ShaderHeader(); throws std::runtime_error with the driver's log on failure.
class Program {
public:
    Program(const char* vertexSource, const char* fragmentSource);
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;
    GLuint Id() const { return _id; }
    GLint Uniform(const char* name);

private:
    GLuint _id = 0;
    std::unordered_map<std::string, GLint> _uniforms;
};

// Triangles on the device. Update() replaces the contents, for geometry that moves every frame (ropes).
class GpuMesh {
public:
    GpuMesh();
    explicit GpuMesh(const MeshData& data) : GpuMesh() { Update(data); }
    ~GpuMesh();
    GpuMesh(const GpuMesh&) = delete;
    GpuMesh& operator=(const GpuMesh&) = delete;
    void Update(const MeshData& data);
    void Draw() const;
    GLsizei Count() const { return _count; }

private:
    GLuint _vao = 0, _vbo = 0, _ebo = 0;
    GLsizei _count = 0;
};

// The model's textures on the device, uploaded again when their pixels change and freed with them.
class TextureCache {
public:
    ~TextureCache();
    // A 1×1 white texture stands in for none.
    GLuint Get(const std::shared_ptr<engine::Texture2D>& texture);
    // Frees device copies of textures that no longer exist.
    void Prune();
    std::size_t Size() const { return _entries.size(); }

private:
    struct Entry {
        std::weak_ptr<engine::Texture2D> texture;
        GLuint id = 0;
        std::uint32_t version = 0;
    };
    std::unordered_map<const engine::Texture2D*, Entry> _entries;
    GLuint _white = 0;
};

}  // namespace tf::desktop
