#include "bare_gl_frames.hpp"

#include <epoxy/gl.h>
// After epoxy: GLFW then declares no GL of its own.
#include <GLFW/glfw3.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <thread>
#include <vector>

namespace bench {

namespace {

// As the engine's frame limiter paces a monitor that reports no rate.
constexpr auto kFramePeriod = std::chrono::nanoseconds(1'000'000'000 / 60);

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

constexpr const char* kFragment = R"(#version 330 core
in vec2 v_uv;
uniform sampler2D u_texture;
out vec4 o_color;
void main() {
    o_color = texture(u_texture, v_uv);
}
)";

double process_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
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
        : width_(width), height_(height), quads_(quads),
          pixels_(std::size_t(width) * std::size_t(height) * 4, 0x80) {
        program_ = program();
        offset_ = glGetUniformLocation(program_, "u_offset");
        scale_ = glGetUniformLocation(program_, "u_scale");
        glGenVertexArrays(1, &vao_);
        glBindVertexArray(vao_);
        const std::array<float, 12> quad{-1, -1, 1, -1, 1, 1, -1, -1, 1, 1, -1, 1};
        glGenBuffers(1, &vertices_);
        glBindBuffer(GL_ARRAY_BUFFER, vertices_);
        glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad.data(), GL_STATIC_DRAW);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
        glGenTextures(3, textures_.data());
        for (const GLuint t : textures_) {
            glBindTexture(GL_TEXTURE_2D, t);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_SRGB8_ALPHA8, width, height, 0, GL_RGBA,
                         GL_UNSIGNED_BYTE, pixels_.data());
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        }
        glEnable(GL_FRAMEBUFFER_SRGB);
    }

    void frame(GLFWwindow* window) {
        glViewport(0, 0, width_, height_);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glUseProgram(program_);
        for (std::size_t i = 0; i < textures_.size(); ++i) {
            glBindTexture(GL_TEXTURE_2D, textures_[i]);
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE,
                            pixels_.data());
            glUniform1f(offset_, quads_.spacing * (static_cast<float>(i) - 1.0f));
            glUniform2f(scale_, quads_.half_width, quads_.half_height);
            glDrawArrays(GL_TRIANGLES, 0, 6);
        }
        glfwSwapBuffers(window);
        glFinish();
    }

  private:
    int width_;
    int height_;
    BareQuads quads_;
    std::vector<std::uint8_t> pixels_;
    GLuint program_ = 0;
    GLint offset_ = -1;
    GLint scale_ = -1;
    GLuint vao_ = 0;
    GLuint vertices_ = 0;
    std::array<GLuint, 3> textures_{};
};

}  // namespace

std::optional<BareFrameCost> measure_bare_gl_frames(int x, int y, int width, int height,
                                                    const BareQuads& quads, int frames) {
    if (glfwInit() != GLFW_TRUE) {
        return std::nullopt;
    }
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
    glfwSwapInterval(0);
    std::optional<BareFrameCost> cost;
    {
        BareFrames bare(width, height, quads);
        auto next = std::chrono::steady_clock::now();
        const auto paced_frame = [&] {
            bare.frame(window);
            glfwPollEvents();
            next = std::max(next + kFramePeriod, std::chrono::steady_clock::now());
            std::this_thread::sleep_until(next);
        };
        for (int i = 0; i < 30; ++i) {
            paced_frame();
        }
        const auto wall = std::chrono::steady_clock::now();
        const double cpu = process_cpu_seconds();
        for (int i = 0; i < frames; ++i) {
            paced_frame();
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count();
        cost = BareFrameCost{seconds * 1e3 / frames, (process_cpu_seconds() - cpu) * 1e3 / frames};
    }
    glfwDestroyWindow(window);
    glfwTerminate();
    return cost;
}

}  // namespace bench
