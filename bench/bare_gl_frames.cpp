/*
 * Times a plain OpenGL frame loop and returns its mean cost per frame. The entry function at the
 * end takes the X server's CPU clock, opens a window with a current context, and only then builds
 * the object that holds the GL state, since its constructor already issues GL calls. Each paced
 * frame rewrites three pixel buffers, uploads and draws them, presents and waits for completion.
 * Counters and clocks only grow: they are read before and after the measured frames, and the
 * differences are divided by the frame count.
 */
#include "bare_gl_frames.hpp"

#include <epoxy/gl.h>
// After epoxy: GLFW then declares no GL of its own.
#include <GLFW/glfw3.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <thread>
#include <vector>

#include "bench_figures.hpp"

namespace bench {

namespace {

// As the engine's frame limiter paces a monitor that reports no rate.
constexpr auto kFramePeriod = std::chrono::nanoseconds(1'000'000'000 / 60);

// Corners run from -1 to 1, so v_uv runs from 0 to 1. Scaling comes before the offset: with a half
// width of 0.3 and an offset of 0.65 a quad spans x from 0.35 to 0.95.
constexpr const char* kVertex = R"(#version 330 core
layout(location = 0) in vec2 a_position;
uniform float u_offset;
uniform vec2 u_scale;
out vec2 v_uv;
void main() {
    v_uv = a_position * 0.5 + 0.5;
    gl_Position = vec4(a_position * u_scale + vec2(u_offset, 0.0), 0.0, 1.0);
}
)";

// As the engine's unlit material: its colour times the texture.
constexpr const char* kFragment = R"(#version 330 core
in vec2 v_uv;
uniform sampler2D u_texture;
uniform vec4 u_color;
out vec4 o_color;
void main() {
    o_color = u_color * texture(u_texture, v_uv);
}
)";

/// The fixture's X server's CPU clock, when it can be read.
std::optional<clockid_t> server_clock() {
    const std::optional<pid_t> server = fixture_server();
    const auto clock = server ? process_cpu_clock(*server, "the X server")
                              : Measured<clockid_t>(failed("no fixture"));
    // Having a clock id does not prove it can be read, so one trial reading decides; a failure at
    // any step ends as nullopt.
    return clock && clock_seconds(*clock, "the X server") ? std::optional(*clock) : std::nullopt;
}

GLuint program() {
    const auto shader = [](GLenum kind, const char* source) {
        const GLuint s = glCreateShader(kind);
        glShaderSource(s, 1, &source, nullptr);
        glCompileShader(s);
        return s;
    };
    const GLuint p = glCreateProgram();
    glAttachShader(p, shader(GL_VERTEX_SHADER, kVertex));
    glAttachShader(p, shader(GL_FRAGMENT_SHADER, kFragment));
    glLinkProgram(p);
    return p;
}

class BareFrames {
  public:
    BareFrames(int width, int height, const BareQuads& quads)
        : width_(width), height_(height), quads_(quads) {
        for (auto& source : sources_) {
            // One 32-bit value a pixel, opaque grey. The sides are widened before multiplying, so
            // the product is not computed in int.
            source.assign(std::size_t(width) * std::size_t(height), 0xFF808080u);
        }
        program_ = program();
        offset_ = glGetUniformLocation(program_, "u_offset");
        scale_ = glGetUniformLocation(program_, "u_scale");
        color_ = glGetUniformLocation(program_, "u_color");
        // The core profile draws only with a vertex array bound. This one stays bound, so frame()
        // need not bind it again.
        glGenVertexArrays(1, &vao_);
        glBindVertexArray(vao_);
        // Two triangles of three corners, two floats each: the six vertices that frame() draws.
        const std::array<float, 12> quad{-1, -1, 1, -1, 1, 1, -1, -1, 1, 1, -1, 1};
        glGenBuffers(1, &vertices_);
        glBindBuffer(GL_ARRAY_BUFFER, vertices_);
        glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad.data(), GL_STATIC_DRAW);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
        glGenTextures(3, textures_.data());
        for (std::size_t i = 0; i < textures_.size(); ++i) {
            glBindTexture(GL_TEXTURE_2D, textures_[i]);
            // Allocates the storage that frame() later overwrites in place, so both must use the
            // same width and height.
            glTexImage2D(GL_TEXTURE_2D, 0, GL_SRGB8_ALPHA8, width, height, 0, GL_RGBA,
                         GL_UNSIGNED_BYTE, sources_[i].data());
            // The engine's state for a screen's opaque blue-first texture
            // uploaded as red-first bytes.
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_R, GL_BLUE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_G, GL_GREEN);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_B, GL_RED);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, GL_ONE);
        }
        // Sampling an sRGB texture yields linear values; this encodes them again on writing to an
        // sRGB framebuffer.
        glEnable(GL_FRAMEBUFFER_SRGB);
    }

    /// Each source gets a new picture, as each screen's capture does; the
    /// rewrite's CPU is kept apart, since the X server writes ours.
    void rewrite_sources() {
        const double start = this_thread_cpu_seconds();
        ++picture_;
        for (std::size_t i = 0; i < sources_.size(); ++i) {
            const auto shift = static_cast<std::uint32_t>(i) * 0x404040u;
            // The mask keeps carries out of the alpha byte. Picture 1 gives 0xFF010203, 0xFF414243
            // and 0xFF818283, so the three sources differ within a frame and from the frame
            // before.
            const std::uint32_t colour = 0xFF000000u | ((picture_ * 0x010203u + shift) & 0xFFFFFFu);
            std::fill(sources_[i].begin(), sources_[i].end(), colour);
        }
        rewrite_seconds_ += this_thread_cpu_seconds() - start;
    }

    void frame(GLFWwindow* window) {
        rewrite_sources();
        glViewport(0, 0, width_, height_);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glUseProgram(program_);
        for (std::size_t i = 0; i < textures_.size(); ++i) {
            glBindTexture(GL_TEXTURE_2D, textures_[i]);
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE,
                            sources_[i].data());
            ++uploads_;
            // Indices 0, 1 and 2 become -1, 0 and 1 times the spacing: left, middle and right.
            glUniform1f(offset_, quads_.spacing * (static_cast<float>(i) - 1.0f));
            glUniform2f(scale_, quads_.half_width, quads_.half_height);
            glUniform4f(color_, 1.0f, 1.0f, 1.0f, 1.0f);
            glDrawArrays(GL_TRIANGLES, 0, 6);
        }
        // Counted once a frame, not once per quad, so the mean is 1 draw beside 3 uploads.
        ++draws_;
        glfwSwapBuffers(window);
        // Waits until the GL commands are complete, so that a frame's work is not left queued into
        // the next one.
        glFinish();
    }

    double rewrite_seconds() const { return rewrite_seconds_; }
    std::uint64_t uploads() const { return uploads_; }
    std::uint64_t draws() const { return draws_; }

  private:
    int width_;
    int height_;
    BareQuads quads_;
    std::array<std::vector<std::uint32_t>, 3> sources_;
    std::uint32_t picture_ = 0;
    double rewrite_seconds_ = 0.0;
    std::uint64_t uploads_ = 0;
    std::uint64_t draws_ = 0;
    GLuint program_ = 0;
    GLint offset_ = -1;
    GLint scale_ = -1;
    GLint color_ = -1;
    GLuint vao_ = 0;
    GLuint vertices_ = 0;
    std::array<GLuint, 3> textures_{};
};

}  // namespace

std::optional<FrameCost> measure_bare_gl_frames(int x, int y, int width, int height,
                                                const BareQuads& quads, int frames) {
    const auto server = server_clock();
    // The clock is tried first, so without one GLFW is never started and needs no teardown.
    if (!server || glfwInit() != GLFW_TRUE) {
        return std::nullopt;
    }
    const auto server_seconds = [&] {
        return clock_seconds(*server, "the X server").value_or(0.0);
    };
    // Hints affect only windows created after them.
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_DECORATED, GLFW_FALSE);
    GLFWwindow* window = glfwCreateWindow(width, height, "anchor", nullptr, nullptr);
    if (window == nullptr) {
        glfwTerminate();
        return std::nullopt;
    }
    glfwSetWindowPos(window, x, y);
    glfwMakeContextCurrent(window);
    // Swaps do not wait for the display's refresh; paced_frame alone sets the rate.
    glfwSwapInterval(0);
    std::optional<FrameCost> cost;
    {
        BareFrames bare(width, height, quads);
        auto next = std::chrono::steady_clock::now();
        const auto paced_frame = [&] {
            bare.frame(window);
            glfwPollEvents();
            // A frame of 10 ms sleeps for the remaining 6.7 ms or so. One of 25 ms moves the
            // schedule to now, so late frames are not followed by a burst to catch up.
            next = std::max(next + kFramePeriod, std::chrono::steady_clock::now());
            std::this_thread::sleep_until(next);
        };
        for (int i = 0; i < 30; ++i) {
            paced_frame();
        }
        // The warm-up frames have already advanced the counters, hence these starting values to
        // subtract.
        const auto wall = std::chrono::steady_clock::now();
        const double cpu = this_process_cpu_seconds();
        const double x_server = server_seconds();
        const double rewrite = bare.rewrite_seconds();
        const std::uint64_t uploads = bare.uploads();
        const std::uint64_t draws = bare.draws();
        for (int i = 0; i < frames; ++i) {
            paced_frame();
        }
        // Includes the pacing sleeps, so a loop that keeps up shows about 16.7 ms a frame however
        // little it works.
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count();
        // Divides every figure, so `frames` must be above zero. For example, 0.6 s of CPU over 300
        // frames gives 2 ms.
        const double n = frames;
        cost = FrameCost{seconds * 1e3 / n,
                         (this_process_cpu_seconds() - cpu) * 1e3 / n,
                         (server_seconds() - x_server) * 1e3 / n,
                         (bare.rewrite_seconds() - rewrite) * 1e3 / n,
                         static_cast<double>(bare.uploads() - uploads) / n,
                         static_cast<double>(bare.draws() - draws) / n};
    }
    // BareFrames has no destructor that deletes its GL objects; they go with the window's context
    // here.
    glfwDestroyWindow(window);
    glfwTerminate();
    return cost;
}

}  // namespace bench
