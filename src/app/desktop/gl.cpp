/*
 * Wraps OpenGL shader programs, indexed triangle meshes and a cache of uploaded textures. Each
 * class owns its device names and deletes them in its destructor, so the GL context must still be
 * current when the objects go away. Shader text passes through Compile(), which puts
 * ShaderHeader() in front, before Program links it. Textures reach the device only when
 * TextureCache::Get() first asks for them or sees a new version number, and leave it through
 * Prune() or the destructor.
 */
#include "app/desktop/gl.h"

#include <stdexcept>
#include <vector>

namespace tf::desktop {

const char* ShaderHeader() {
#ifdef __EMSCRIPTEN__
    return "#version 300 es\nprecision highp float;\nprecision highp int;\n";
#else
    return "#version 330 core\n";
#endif
}

namespace {
// The caller owns the returned shader. On failure it is deleted here before the throw, so nothing
// is left to release.
GLuint Compile(GLenum kind, const char* source) {
    const GLuint s = glCreateShader(kind);
    // The header must be the first string, since GLSL allows nothing but comments and white space
    // before #version.
    const char* parts[] = {ShaderHeader(), source};
    glShaderSource(s, 2, parts, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[2048] = {};
        glGetShaderInfoLog(s, sizeof log, nullptr, log);
        glDeleteShader(s);
        throw std::runtime_error(std::string(kind == GL_VERTEX_SHADER ? "vertex" : "fragment") +
                                 " shader does not compile: " + log);
    }
    return s;
}
}  // namespace

Program::Program(const char* vs, const char* fs) {
    const GLuint v = Compile(GL_VERTEX_SHADER, vs);
    GLuint f = 0;
    try {
        f = Compile(GL_FRAGMENT_SHADER, fs);
    } catch (...) {
        // A constructor that throws never reaches ~Program(), so the vertex shader has to be
        // released here.
        glDeleteShader(v);
        throw;
    }
    _id = glCreateProgram();
    glAttachShader(_id, v);
    glAttachShader(_id, f);
    glLinkProgram(_id);
    // While attached, the shaders are only marked for deletion; they go when the program does.
    glDeleteShader(v);
    glDeleteShader(f);
    GLint ok = 0;
    glGetProgramiv(_id, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[2048] = {};
        glGetProgramInfoLog(_id, sizeof log, nullptr, log);
        glDeleteProgram(_id);
        throw std::runtime_error(std::string("shader program does not link: ") + log);
    }
}

Program::~Program() { glDeleteProgram(_id); }

// A name the program lacks is cached too, as -1, so the driver is asked once per name; glUniform
// calls ignore that location.
GLint Program::Uniform(const char* name) {
    auto it = _uniforms.find(name);
    if (it != _uniforms.end()) return it->second;
    const GLint loc = glGetUniformLocation(_id, name);
    _uniforms.emplace(name, loc);
    return loc;
}

GpuMesh::GpuMesh() {
    glGenVertexArrays(1, &_vao);
    glGenBuffers(1, &_vbo);
    glGenBuffers(1, &_ebo);
    glBindVertexArray(_vao);
    glBindBuffer(GL_ARRAY_BUFFER, _vbo);
    // The vertex array records this binding, so Update() and Draw() reach the index buffer by
    // binding _vao alone.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, _ebo);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(offsetof(Vertex, position)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(offsetof(Vertex, normal)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(offsetof(Vertex, uv)));
    glBindVertexArray(0);
}

GpuMesh::~GpuMesh() {
    glDeleteBuffers(1, &_ebo);
    glDeleteBuffers(1, &_vbo);
    glDeleteVertexArrays(1, &_vao);
}

void GpuMesh::Update(const MeshData& d) {
    // This must come before the index upload below, which writes to the element buffer of
    // whichever vertex array is bound.
    glBindVertexArray(_vao);
    glBindBuffer(GL_ARRAY_BUFFER, _vbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(d.vertices.size() * sizeof(Vertex)), d.vertices.data(),
                 GL_DYNAMIC_DRAW);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(d.indices.size() * sizeof(std::uint32_t)),
                 d.indices.data(), GL_DYNAMIC_DRAW);
    glBindVertexArray(0);
    _count = static_cast<GLsizei>(d.indices.size());
}

void GpuMesh::Draw() const {
    if (_count == 0) return;
    glBindVertexArray(_vao);
    glDrawElements(GL_TRIANGLES, _count, GL_UNSIGNED_INT, nullptr);
}

TextureCache::~TextureCache() {
    for (auto& [key, e] : _entries) glDeleteTextures(1, &e.id);
    if (_white) glDeleteTextures(1, &_white);
}

namespace {
void SetSampling(bool mipmaps) {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, mipmaps ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
}
}  // namespace

// Callers should bind the returned name themselves: the white texture is bound only on the call
// that creates it.
GLuint TextureCache::Get(const std::shared_ptr<engine::Texture2D>& t) {
    if (!t) {
        if (!_white) {
            const std::uint32_t white = 0xffffffffu;
            glGenTextures(1, &_white);
            glBindTexture(GL_TEXTURE_2D, _white);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, &white);
            SetSampling(false);
        }
        return _white;
    }
    Entry& e = _entries[t.get()];
    if (e.texture.lock() != t) {  // a new texture at the address of one that is gone
        if (e.id) glDeleteTextures(1, &e.id);
        e = Entry{t, 0, 0};
    }
    if (!e.id) glGenTextures(1, &e.id);
    glBindTexture(GL_TEXTURE_2D, e.id);
    if (e.version != t->Version()) {
        // Rows bottom-up, as the device wants them: texture coordinate v = 0 is the first row.
        const auto px = t->Pixels();
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, t->Width(), t->Height(), 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        // A 64×4 texture gets no mipmaps, an 8×8 one does. The filter must match, because a mipmap
        // filter without the levels leaves the texture incomplete.
        const bool mips = t->Width() > 4 && t->Height() > 4;
        if (mips) glGenerateMipmap(GL_TEXTURE_2D);
        SetSampling(mips);
        e.version = t->Version();
    }
    return e.id;
}

// Entries hold weak pointers, so the cache never keeps a texture alive; erase() returns the next
// iterator, hence no increment on that branch.
void TextureCache::Prune() {
    for (auto it = _entries.begin(); it != _entries.end();) {
        if (it->second.texture.expired()) {
            glDeleteTextures(1, &it->second.id);
            it = _entries.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace tf::desktop
