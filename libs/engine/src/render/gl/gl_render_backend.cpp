// The OpenGL 3.3 core back end (libepoxy loads the functions).
#include "engine/render/gl_render_backend.hpp"

#include <epoxy/gl.h>

#include <array>
#include <chrono>
#include <map>
#include <optional>
#include <unordered_map>
#include <utility>

#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include <common_skf/line_printer.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "engine/window/window_backend.hpp"

namespace engine {

namespace {

// The attribute locations 0, 1 and 2 must match the pointers that draw_view sets and the order in
// which upload_mesh interleaves position, normal and uv.
constexpr const char* kMeshVertex = R"(#version 330 core
layout(location = 0) in vec3 a_position;
layout(location = 1) in vec3 a_normal;
layout(location = 2) in vec2 a_uv;
uniform mat4 u_mvp;
out vec2 v_uv;
void main() {
    v_uv = a_uv;
    gl_Position = u_mvp * vec4(a_position, 1.0);
}
)";

// Unlit: base colour times the texture, both linear; the framebuffer
// encodes to sRGB on write.
constexpr const char* kMeshFragment = R"(#version 330 core
in vec2 v_uv;
uniform sampler2D u_texture;
uniform vec4 u_color;
out vec4 o_color;
void main() {
    o_color = u_color * texture(u_texture, v_uv);
}
)";

// Line points are already in world space, so there is no model matrix; the colour comes with each
// vertex.
constexpr const char* kLineVertex = R"(#version 330 core
layout(location = 0) in vec3 a_position;
layout(location = 1) in vec4 a_color;
uniform mat4 u_view_projection;
out vec4 v_color;
void main() {
    v_color = a_color;
    gl_Position = u_view_projection * vec4(a_position, 1.0);
}
)";

constexpr const char* kLineFragment = R"(#version 330 core
in vec4 v_color;
out vec4 o_color;
void main() {
    o_color = v_color;
}
)";

// Returns 0 on failure and puts the compiler's message in log; on success log is left as it was.
// The caller owns the shader returned.
GLuint compile_shader(GLenum kind, const char* source, std::string& log) {
    const GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE) {
        // The array starts zeroed and GL writes a terminator, so it can be read as a C string even
        // when the driver gives no message. Longer messages are cut at 1023 characters.
        std::array<char, 1024> text{};
        glGetShaderInfoLog(shader, static_cast<GLsizei>(text.size()), nullptr, text.data());
        log = text.data();
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

// Returns 0 when a compile or the link fails, after printing the reason. The caller owns the
// program.
GLuint link_program(const char* vertex, const char* fragment) {
    std::string log;
    const GLuint vs = compile_shader(GL_VERTEX_SHADER, vertex, log);
    // The fragment shader is skipped after a vertex failure, so log still holds the first error.
    const GLuint fs = vs != 0 ? compile_shader(GL_FRAGMENT_SHADER, fragment, log) : 0;
    GLuint program = 0;
    if (vs != 0 && fs != 0) {
        program = glCreateProgram();
        glAttachShader(program, vs);
        glAttachShader(program, fs);
        glLinkProgram(program);
        GLint ok = GL_FALSE;
        glGetProgramiv(program, GL_LINK_STATUS, &ok);
        if (ok != GL_TRUE) {
            std::array<char, 1024> text{};
            glGetProgramInfoLog(program, static_cast<GLsizei>(text.size()), nullptr, text.data());
            log = text.data();
            glDeleteProgram(program);
            program = 0;
        }
    }
    // Both shaders can go whatever the outcome: GL keeps an attached shader alive until its
    // program is deleted.
    if (vs != 0) {
        glDeleteShader(vs);
    }
    if (fs != 0) {
        glDeleteShader(fs);
    }
    if (program == 0) {
        common_skf::print_error_line("Shader program failed: " + log);
    }
    return program;
}

// Keeps GPU copies of images and meshes by handle and draws windows from them. Uploads, removals
// and compiling run in the shared context, while draw switches to each window's own context and
// sees the same textures, buffers and programs. Shaders are not built in the constructor:
// compile_pending builds one pipeline per call, and until then draw leaves out what needs it. A GL
// context must be current before the constructor runs, and ImGui's OpenGL renderer must already be
// started, because the destructor shuts it down.
class GlRenderBackend final : public RenderBackend {
    using Clock = std::chrono::steady_clock;

  public:
    GlRenderBackend(std::shared_ptr<WindowBackend> windows, GlSurfaces& surfaces,
                    std::shared_ptr<ImGuiContext> ui, TextureUpload upload)
        : windows_(std::move(windows)), surfaces_(surfaces), ui_(std::move(ui)), upload_(upload) {
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_texture_size_);
        glGenBuffers(1, &line_buffer_);
        glGenTextures(1, &white_);
        glBindTexture(GL_TEXTURE_2D, white_);
        // One white texel stands in wherever an item has no texture, so texture times colour gives
        // the plain colour and a single shader serves both cases.
        const std::array<std::uint8_t, 4> white{255, 255, 255, 255};
        glTexImage2D(GL_TEXTURE_2D, 0, GL_SRGB8_ALPHA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     white.data());
        set_sampling(false, false);
    }

    // The shared context and the ImGui context must be current before anything is released. GL
    // ignores the name 0 in these delete calls, so objects that were not made need no check.
    ~GlRenderBackend() override {
        surfaces_.make_shared_current();
        ImGui::SetCurrentContext(ui_.get());
        ImGui_ImplOpenGL3_Shutdown();
        for (auto& [h, t] : textures_) {
            glDeleteTextures(1, &t.id);
        }
        for (auto& [h, m] : meshes_) {
            glDeleteBuffers(1, &m.vertices);
            glDeleteBuffers(1, &m.indices);
        }
        drop_spare();
        glDeleteTextures(1, &white_);
        glDeleteFramebuffers(1, &clear_framebuffer_);
        glDeleteBuffers(1, &line_buffer_);
        glDeleteProgram(mesh_program_);
        glDeleteProgram(line_program_);
    }

    GlRenderBackend(const GlRenderBackend&) = delete;
    GlRenderBackend& operator=(const GlRenderBackend&) = delete;

    // Creates or updates the texture for a handle. A plain image is cleared on the GPU; a new
    // texture or a recycled one takes the whole picture; an existing one of the same size and
    // format takes the changed area alone. An image that is empty, too large or has the wrong byte
    // count removes the handle's texture instead.
    void upload_image(Handle<Image> handle, const Image& image) override {
        // Widened to 64 bits before multiplying: 65536 x 65536 would already wrap to 0 in 32 bits.
        const std::uint64_t bytes = std::uint64_t{image.width} * image.height * 4;
        const std::span<const std::uint8_t> pixels = image.pixels();
        const auto fill = image.cleared_to();
        // A plain image is let through without the size check, since its colour comes from the
        // fill and not from the pixels.
        if (image.width == 0 || image.height == 0 || (!fill && bytes != pixels.size())) {
            remove_image(handle);
            return;
        }
        const auto max = static_cast<std::uint64_t>(max_texture_size_);
        if (image.width > max || image.height > max) {
            common_skf::print_error_line("Image of " + std::to_string(image.width) + "x" +
                                         std::to_string(image.height) +
                                         " exceeds the GPU's texture size");
            remove_image(handle);
            return;
        }
        surfaces_.make_shared_current();
        // Inserts an empty entry with id 0 for a new handle. The checks above come first so that a
        // refused image leaves no entry behind.
        Texture& t = textures_[handle];
        // A spare holds an older picture: all of this one goes into it.
        const bool spare = t.id == 0 && take_spare(t, image);
        // Must follow take_spare, which fills in t: a recycled texture then has matching size and
        // format and is not fresh, so its storage is kept.
        const bool fresh = t.id == 0 || t.width != image.width || t.height != image.height ||
                           t.format != image.format;
        if (t.id == 0) {
            glGenTextures(1, &t.id);
        }
        glBindTexture(GL_TEXTURE_2D, t.id);
        // Unpack settings are context state that other code can change, so they are set before the
        // pixels are read.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        const bool bgra = image.format == ImageFormat::Bgra8UnormSrgb;
        // With TextureUpload::Bgra GL reorders the bytes during the upload. Otherwise a BGRA image
        // goes in as if it were RGBA, and set_sampling swaps red and blue when the texture is
        // read.
        const GLenum format = bgra && upload_ == TextureUpload::Bgra ? GL_BGRA : GL_RGBA;
        const auto w = static_cast<GLsizei>(image.width);
        const auto h = static_cast<GLsizei>(image.height);
        // Allocates the storage. For a plain image no data is passed, as clear_texture writes the
        // contents next.
        if (fresh) {
            glTexImage2D(GL_TEXTURE_2D, 0, GL_SRGB8_ALPHA8, w, h, 0, format, GL_UNSIGNED_BYTE,
                         fill ? nullptr : pixels.data());
        }
        if (fill) {
            clear_texture(t.id, *fill, format);
        } else if (!fresh) {
            const ImageArea whole{0, 0, image.width, image.height};
            // No changed area means the whole picture is sent. A recycled texture ignores the
            // changed area, as that describes a change to this image and not to the older one in
            // the texture.
            const ImageArea area = spare ? whole : image.changed_area.value_or(whole);
            // Compares by subtraction so that x + width cannot overflow. In an image 100 wide, an
            // area at x = 90 may be at most 10 wide. An empty or outlying area uploads nothing.
            if (area.width > 0 && area.height > 0 && area.x < image.width &&
                area.width <= image.width - area.x && area.y < image.height &&
                area.height <= image.height - area.y) {
                // The rectangle alone, read out of the whole picture's rows.
                glPixelStorei(GL_UNPACK_ROW_LENGTH, w);
                // The offset is in bytes from the picture's start: x = 10, y = 2 in an image 100
                // wide gives (2 * 100 + 10) * 4 = 840.
                glTexSubImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(area.x),
                                static_cast<GLint>(area.y), static_cast<GLsizei>(area.width),
                                static_cast<GLsizei>(area.height), format, GL_UNSIGNED_BYTE,
                                pixels.data() + (std::size_t{area.y} * image.width + area.x) * 4);
                glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
            }
        }
        // Sampling state stays with the texture, so it is set again just when the storage is new
        // or the opaque flag differs. This needs t.opaque to hold the old value, which is why t is
        // updated afterwards.
        if (fresh || t.opaque != image.opaque) {
            set_sampling(bgra && upload_ == TextureUpload::SwizzledRgba, image.opaque);
        }
        t.width = image.width;
        t.height = image.height;
        t.format = image.format;
        t.opaque = image.opaque;
    }

    // Moves the texture into the spare slot instead of deleting it. An unknown handle does
    // nothing.
    void remove_image(Handle<Image> handle) override {
        if (auto it = textures_.find(handle); it != textures_.end()) {
            surfaces_.make_shared_current();
            // There is one slot, so the previous spare has to be deleted first or its texture name
            // would be lost.
            drop_spare();
            spare_ = Spare{it->second, Clock::now()};
            textures_.erase(it);
        }
    }

    // Replaces the whole contents of the handle's two buffers, creating them on first use.
    // Vertices are interleaved as 8 floats each: position, normal, uv.
    void upload_mesh(Handle<Mesh> handle, const Mesh& mesh) override {
        surfaces_.make_shared_current();
        GpuMesh& m = meshes_[handle];
        if (m.vertices == 0) {
            glGenBuffers(1, &m.vertices);
            glGenBuffers(1, &m.indices);
        }
        std::vector<float> interleaved;
        interleaved.reserve(mesh.positions.size() * 8);
        for (std::size_t i = 0; i < mesh.positions.size(); ++i) {
            const glm::vec3 p = mesh.positions[i];
            // Normals and uvs may be shorter than the positions; the gap is filled with zeros so
            // that every vertex keeps the same stride.
            const glm::vec3 n = i < mesh.normals.size() ? mesh.normals[i] : glm::vec3(0.0f);
            const glm::vec2 uv = i < mesh.uvs.size() ? mesh.uvs[i] : glm::vec2(0.0f);
            interleaved.insert(interleaved.end(), {p.x, p.y, p.z, n.x, n.y, n.z, uv.x, uv.y});
        }
        // A triangle naming a missing vertex would read outside the buffer.
        const std::vector<std::uint32_t> indices = drawable_triangle_indices(mesh);
        glBindBuffer(GL_ARRAY_BUFFER, m.vertices);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(interleaved.size() * sizeof(float)),
                     interleaved.data(), GL_STATIC_DRAW);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        // The element buffer is bound outside any VAO here, through the array target.
        glBindBuffer(GL_COPY_WRITE_BUFFER, m.indices);
        glBufferData(GL_COPY_WRITE_BUFFER,
                     static_cast<GLsizeiptr>(indices.size() * sizeof(std::uint32_t)),
                     indices.data(), GL_STATIC_DRAW);
        glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
        // Counts indices, not triangles. It may be 0 when nothing is drawable, and draw_view then
        // skips the mesh.
        m.count = static_cast<GLsizei>(indices.size());
    }

    void remove_mesh(Handle<Mesh> handle) override {
        if (auto it = meshes_.find(handle); it != meshes_.end()) {
            surfaces_.make_shared_current();
            glDeleteBuffers(1, &it->second.vertices);
            glDeleteBuffers(1, &it->second.indices);
            meshes_.erase(it);
        }
    }

    // Draws and presents the windows one after another, each in its own context, so the GL state
    // needed is set anew for every window. A window whose context cannot be made current, or whose
    // framebuffer has no area, is neither drawn nor swapped.
    void draw(const std::vector<WindowDraw>& windows, ImDrawData* ui) override {
        for (const WindowDraw& w : windows) {
            if (!surfaces_.make_current(w.window)) {
                continue;
            }
            const glm::uvec2 size = surfaces_.framebuffer_size(w.window);
            if (size.x == 0 || size.y == 0) {
                continue;
            }
            glViewport(0, 0, static_cast<GLsizei>(size.x), static_cast<GLsizei>(size.y));
            // The core profile needs a vertex array bound before attributes can be set or anything
            // drawn; draw_view relies on this one.
            glBindVertexArray(vao_for(w.window));
            // Clear and shader colours are linear; with this on, GL encodes them as it writes to
            // an sRGB framebuffer.
            glEnable(GL_FRAMEBUFFER_SRGB);
            // glClear obeys the scissor box, so a box left enabled would leave part of the window
            // uncleared.
            glDisable(GL_SCISSOR_TEST);
            // The first view's colour clears the whole window; later views draw over it. A window
            // without views becomes opaque black.
            const glm::vec4 clear =
                w.views.empty() ? glm::vec4(0.0f, 0.0f, 0.0f, 1.0f) : w.views.front().clear_color;
            glClearColor(clear.r, clear.g, clear.b, clear.a);
            // glClear also obeys the write masks, so depth and stencil writes must be on for the
            // clears below.
            glDepthMask(GL_TRUE);
            glStencilMask(0xFF);
            // Nothing uses stencil, but the buffer packs it beside depth:
            // clearing depth alone makes the clear keep the stencil bits (a
            // masked read-modify-write on software GL).
            constexpr GLbitfield kDepthStencil = GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT;
            // Depth is cleared only for the views that test it.
            const bool first_tests_depth = !w.views.empty() && w.views.front().depth_test;
            glClear(GL_COLOR_BUFFER_BIT | (first_tests_depth ? kDepthStencil : 0));
            for (std::size_t i = 0; i < w.views.size(); ++i) {
                // The first view's depth went with the colour clear. Later views that test depth
                // start from a cleared buffer, so earlier views cannot hide them.
                if (i > 0 && w.views[i].depth_test) {
                    glClear(kDepthStencil);
                }
                draw_view(w.views[i]);
            }
            glBindVertexArray(0);
            // The UI goes last, on top of the views, and waits until compile_pending has built its
            // program and font texture.
            if (w.ui && ui != nullptr && ui_ready_) {
                // ImGui's colours are already sRGB-encoded.
                glDisable(GL_FRAMEBUFFER_SRGB);
                ImGui::SetCurrentContext(ui_.get());
                ImGui_ImplOpenGL3_RenderDrawData(ui);
                glEnable(GL_FRAMEBUFFER_SRGB);
            }
            surfaces_.swap_buffers(w.window);
        }
    }

    // Goes from 3 down to 0 as compile_pending is called. A program that failed to build counts as
    // done, so waiting for 0 still ends.
    std::size_t pipelines_waiting() const override {
        return static_cast<std::size_t>(mesh_program_ == 0 && !mesh_tried_) +
               static_cast<std::size_t>(line_program_ == 0 && !line_tried_) +
               static_cast<std::size_t>(!ui_ready_);
    }

    // Frees a spare that no upload has claimed within kSpareKept, so its memory is not held on to.
    void between_frames() override {
        if (spare_ && Clock::now() - spare_->removed > kSpareKept) {
            surfaces_.make_shared_current();
            drop_spare();
        }
    }

    // Does at most one step per call: the mesh program, then the line program, then ImGui's
    // objects. The caller can thus spread the cost, repeating while pipelines_waiting is above 0.
    // Once all are done it just makes the shared context current.
    void compile_pending() override {
        surfaces_.make_shared_current();
        if (!mesh_tried_) {
            // Set before the attempt, so a program that fails is not compiled again on later
            // calls.
            mesh_tried_ = true;
            mesh_program_ = link_program(kMeshVertex, kMeshFragment);
            if (mesh_program_ != 0) {
                mesh_mvp_ = glGetUniformLocation(mesh_program_, "u_mvp");
                mesh_color_ = glGetUniformLocation(mesh_program_, "u_color");
                // glUniform1i writes to the program in use. The sampler reads unit 0, the unit
                // draw_view makes active, and the value stays with the program.
                glUseProgram(mesh_program_);
                glUniform1i(glGetUniformLocation(mesh_program_, "u_texture"), 0);
                glUseProgram(0);
            }
        } else if (!line_tried_) {
            line_tried_ = true;
            line_program_ = link_program(kLineVertex, kLineFragment);
            if (line_program_ != 0) {
                line_view_projection_ = glGetUniformLocation(line_program_, "u_view_projection");
            }
        } else if (!ui_ready_) {
            // ImGui's renderer keeps its state in the current ImGui context, so that must be the
            // one it was started with.
            ImGui::SetCurrentContext(ui_.get());
            ImGui_ImplOpenGL3_NewFrame();  // builds its program and font texture
            ui_ready_ = true;
        }
    }

    // Reads the window's back buffer as RGBA bytes, top row first, 4 bytes a pixel without
    // padding. The result is empty if the window's context cannot be made current.
    std::vector<std::uint8_t> read_pixels(Entity window) {
        if (!surfaces_.make_current(window)) {
            return {};
        }
        const glm::uvec2 size = surfaces_.framebuffer_size(window);
        std::vector<std::uint8_t> rows(std::size_t{size.x} * size.y * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadBuffer(GL_BACK);
        glReadPixels(0, 0, static_cast<GLsizei>(size.x), static_cast<GLsizei>(size.y), GL_RGBA,
                     GL_UNSIGNED_BYTE, rows.data());
        glReadBuffer(GL_BACK);
        // GL's rows run bottom-up.
        const std::size_t stride = std::size_t{size.x} * 4;
        std::vector<std::uint8_t> top_down(rows.size());
        // Copies the rows in reverse: with a height of 3, output row 0 comes from GL row 2 and
        // output row 2 from GL row 0.
        for (std::size_t y = 0; y < size.y; ++y) {
            std::copy_n(rows.begin() + static_cast<std::ptrdiff_t>((size.y - 1 - y) * stride),
                        stride, top_down.begin() + static_cast<std::ptrdiff_t>(y * stride));
        }
        return top_down;
    }

  private:
    // Records what the GPU texture was last given, so that upload_image can tell whether the
    // storage and sampling state still fit. An id of 0 means no texture has been made yet.
    struct Texture {
        GLuint id = 0;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        ImageFormat format = ImageFormat::Rgba8UnormSrgb;
        bool opaque = false;
    };
    /// The texture of the last image removed, kept a while for a new image
    /// of its size and format: a texture made anew takes its storage in
    /// page by page as it is first written, on the frame loop (some 15 ms
    /// a monitor on a VM), and a screen removed is often shown again soon.
    struct Spare {
        Texture texture;
        Clock::time_point removed;
    };
    static constexpr auto kSpareKept = std::chrono::seconds(2);

    // Hands the spare over to t if size and format match, and empties the slot so that the texture
    // has one owner. The opaque flag need not match, as upload_image compares it and resets the
    // sampling.
    bool take_spare(Texture& t, const Image& image) {
        if (!spare_ || spare_->texture.width != image.width ||
            spare_->texture.height != image.height || spare_->texture.format != image.format) {
            return false;
        }
        t = spare_->texture;
        spare_.reset();
        return true;
    }

    // Deletes a GL texture, so callers make the shared context current first.
    void drop_spare() {
        if (spare_) {
            glDeleteTextures(1, &spare_->texture.id);
            spare_.reset();
        }
    }

    // Both buffers are made together, so vertices == 0 means that neither exists.
    struct GpuMesh {
        GLuint vertices = 0;
        GLuint indices = 0;
        GLsizei count = 0;
    };

    /// Clears the texture to the fill, its bytes stored as an upload in
    /// `format` would store them: on the GPU, without a picture in memory.
    void clear_texture(GLuint texture, const std::array<std::uint8_t, 4>& fill, GLenum format) {
        // Framebuffer objects are not shared between contexts. This one is made and used in the
        // shared context, which upload_image has made current.
        if (clear_framebuffer_ == 0) {
            glGenFramebuffers(1, &clear_framebuffer_);
        }
        glBindFramebuffer(GL_FRAMEBUFFER, clear_framebuffer_);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
        // The bytes as they are, not encoded to sRGB on the way in.
        glDisable(GL_FRAMEBUFFER_SRGB);
        // The scissor box and the colour mask both limit glClear, so they are reset for the whole
        // texture to be filled.
        glDisable(GL_SCISSOR_TEST);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        const bool bgra = format == GL_BGRA;
        const auto unit = [&](std::size_t i) { return static_cast<float>(fill[i]) / 255.0f; };
        // For a fill of 10, 20, 30, 255 sent as GL_BGRA, red is byte 2, 30 / 255, as it would be
        // after an upload. Sent as GL_RGBA, red is byte 0, 10 / 255, and any swap is left to the
        // sampling swizzle.
        glClearColor(unit(bgra ? 2 : 0), unit(1), unit(bgra ? 0 : 2), unit(3));
        glClear(GL_COLOR_BUFFER_BIT);
        // Detached again because a texture still attached to an unbound framebuffer would keep its
        // storage after being deleted.
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }

    // Acts on the texture bound to GL_TEXTURE_2D, so the caller binds it first.
    static void set_sampling(bool swap_red_blue, bool opaque) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        // One level: with mipmapped filtering the texture would be incomplete.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        // For BGRA bytes stored as RGBA, the red channel holds blue; reading red from blue and
        // blue from red puts them right without touching the pixels.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_R, swap_red_blue ? GL_BLUE : GL_RED);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_G, GL_GREEN);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_B, swap_red_blue ? GL_RED : GL_BLUE);
        // An opaque image reads alpha as 1, whatever its fourth byte holds.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, opaque ? GL_ONE : GL_ALPHA);
    }

    // Vertex arrays are not shared between contexts: one per window.
    GLuint vao_for(Entity window) {
        // A window not seen before gets an entry of 0, which is then filled in. The window's own
        // context must be current, since the array is made there.
        GLuint& vao = vaos_[window];
        if (vao == 0) {
            glGenVertexArrays(1, &vao);
        }
        return vao;
    }

    // Draws the view's meshes in list order, then its lines on top in the same depth mode. It
    // expects the window's context, viewport and vertex array to be set by draw, and leaves
    // blending, culling and depth testing off.
    void draw_view(const ViewDraw& view) {
        const glm::mat4 view_projection = view.projection * view.view;
        if (view.depth_test) {
            glEnable(GL_DEPTH_TEST);
            // At equal depth the later item wins, so coplanar items follow the order of the list.
            glDepthFunc(GL_LEQUAL);
        } else {
            glDisable(GL_DEPTH_TEST);
        }
        // Without the mesh program the items are left out, but the lines below can still be drawn.
        if (mesh_program_ != 0) {
            glUseProgram(mesh_program_);
            glActiveTexture(GL_TEXTURE0);
            for (const DrawItem& item : view.items) {
                // Handles are looked up at draw time, so an item may name a mesh that is not
                // uploaded; it is skipped.
                const auto m = meshes_.find(item.mesh);
                if (m == meshes_.end() || m->second.count == 0) {
                    continue;
                }
                // An image that is not uploaded falls back to white too, and the item shows in its
                // plain colour.
                GLuint texture = white_;
                if (item.image) {
                    if (auto t = textures_.find(*item.image); t != textures_.end()) {
                        texture = t->second.id;
                    }
                }
                glBindTexture(GL_TEXTURE_2D, texture);
                // Culling and blending are set for each item, both on and off, because the
                // previous item's choice would otherwise carry over.
                item.cull_back ? glEnable(GL_CULL_FACE) : glDisable(GL_CULL_FACE);
                glCullFace(GL_BACK);
                glFrontFace(GL_CCW);
                if (item.blend) {
                    glEnable(GL_BLEND);
                    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
                } else {
                    glDisable(GL_BLEND);
                }
                // Applied right to left: model to world, world to view, view to clip space.
                const glm::mat4 mvp = view_projection * item.model;
                glUniformMatrix4fv(mesh_mvp_, 1, GL_FALSE, glm::value_ptr(mvp));
                glUniform4fv(mesh_color_, 1, glm::value_ptr(item.color));
                glBindBuffer(GL_ARRAY_BUFFER, m->second.vertices);
                // 8 floats of 4 bytes make 32 bytes a vertex, with the position at 0, the normal
                // at 12 and the uv at 24.
                constexpr GLsizei kStride = 8 * sizeof(float);
                glEnableVertexAttribArray(0);
                glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, kStride, nullptr);
                glEnableVertexAttribArray(1);
                glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, kStride,
                                      reinterpret_cast<const void*>(3 * sizeof(float)));
                glEnableVertexAttribArray(2);
                glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, kStride,
                                      reinterpret_cast<const void*>(6 * sizeof(float)));
                glDisableVertexAttribArray(3);
                // This binding is recorded in the vertex array bound by draw; the null pointer in
                // the draw call then means offset 0 in this buffer.
                glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m->second.indices);
                glDrawElements(GL_TRIANGLES, m->second.count, GL_UNSIGNED_INT, nullptr);
            }
            glDisable(GL_BLEND);
            glDisable(GL_CULL_FACE);
        }
        if (line_program_ != 0 && !view.lines.empty()) {
            glUseProgram(line_program_);
            glUniformMatrix4fv(line_view_projection_, 1, GL_FALSE, glm::value_ptr(view_projection));
            glBindBuffer(GL_ARRAY_BUFFER, line_buffer_);
            // One buffer serves the lines of all views. Each upload replaces its contents, and
            // draws already issued still use the data they were given.
            glBufferData(GL_ARRAY_BUFFER,
                         static_cast<GLsizeiptr>(view.lines.size() * sizeof(LineVertex)),
                         view.lines.data(), GL_STREAM_DRAW);
            constexpr GLsizei kStride = sizeof(LineVertex);
            glEnableVertexAttribArray(0);
            glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, kStride, nullptr);
            glEnableVertexAttribArray(1);
            // The offset is taken from the struct, so the attribute follows LineVertex if its
            // layout changes.
            glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, kStride,
                                  reinterpret_cast<const void*>(offsetof(LineVertex, color)));
            // The mesh pass uses attribute 2 in the same vertex array, and the line shader has no
            // such input.
            glDisableVertexAttribArray(2);
            // GL_LINES takes the vertices in pairs, so each two entries make one segment.
            glDrawArrays(GL_LINES, 0, static_cast<GLsizei>(view.lines.size()));
        }
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glUseProgram(0);
        glDisable(GL_DEPTH_TEST);
    }

    // surfaces_ was obtained from this object, so the back end holds on to it for as long as it
    // uses the surfaces.
    std::shared_ptr<WindowBackend> windows_;
    GlSurfaces& surfaces_;
    std::shared_ptr<ImGuiContext> ui_;
    TextureUpload upload_;
    GLint max_texture_size_ = 0;
    GLuint white_ = 0;
    /// Made at the first plain image: texture clears draw through it.
    GLuint clear_framebuffer_ = 0;
    GLuint line_buffer_ = 0;
    GLuint mesh_program_ = 0;
    // GL ignores uniform writes to location -1, so these defaults have no effect if used.
    GLint mesh_mvp_ = -1;
    GLint mesh_color_ = -1;
    GLuint line_program_ = 0;
    GLint line_view_projection_ = -1;
    bool mesh_tried_ = false;
    bool line_tried_ = false;
    bool ui_ready_ = false;
    std::unordered_map<Handle<Image>, Texture> textures_;
    std::optional<Spare> spare_;
    std::unordered_map<Handle<Mesh>, GpuMesh> meshes_;
    // Filled by vao_for as windows are first drawn; each name is valid only in its own window's
    // context.
    std::map<Entity, GLuint> vaos_;
};

}  // namespace

// Checks and starts each thing the back end depends on, in order, and returns the first failure as
// a message. The back end is built last, once the GL context and ImGui's renderer are up.
tl::expected<std::shared_ptr<RenderBackend>, std::string> open_gl_render_backend(
    std::shared_ptr<WindowBackend> windows, std::shared_ptr<ImGuiContext> ui,
    TextureUpload upload) {
    // Taken before windows is moved from below. Null covers both a missing window back end and one
    // without GL surfaces.
    GlSurfaces* surfaces = windows ? windows->gl_surfaces() : nullptr;
    if (surfaces == nullptr) {
        return tl::make_unexpected(std::string("the window back end has no OpenGL surfaces"));
    }
    if (auto made = surfaces->create_shared_context(); !made) {
        return tl::make_unexpected(made.error());
    }
    // The version can be asked for only with a context in place, so this follows its creation.
    // epoxy reports 3.3 as 33.
    if (epoxy_gl_version() < 33) {
        return tl::make_unexpected(std::string("OpenGL 3.3 is not available"));
    }
    ImGui::SetCurrentContext(ui.get());
    if (!ImGui_ImplOpenGL3_Init("#version 330 core")) {
        return tl::make_unexpected(std::string("the ImGui OpenGL renderer cannot start"));
    }
    return std::shared_ptr<RenderBackend>(
        std::make_shared<GlRenderBackend>(std::move(windows), *surfaces, std::move(ui), upload));
}

// GlRenderBackend is local to this source, so the cast is done here for outside callers. Another
// kind of back end gives an empty result.
std::vector<std::uint8_t> read_window_pixels(RenderBackend& backend, Entity window) {
    auto* gl = dynamic_cast<GlRenderBackend*>(&backend);
    return gl != nullptr ? gl->read_pixels(window) : std::vector<std::uint8_t>{};
}

}  // namespace engine
