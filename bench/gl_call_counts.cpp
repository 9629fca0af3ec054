#include "gl_call_counts.hpp"

#include <atomic>

#include <epoxy/gl.h>

namespace bench {

namespace {

std::atomic<std::uint64_t> g_uploads{0};
std::atomic<std::uint64_t> g_draws{0};

// Epoxy's entry points start at a stub that looks the function up on its
// first call and writes it over the entry point, unless something else
// stands there (then it calls the entry point again, forever): the counting
// calls go in front of the functions found, and put themselves back should
// anything write over them.
decltype(epoxy_glTexImage2D) g_tex_image = nullptr;
decltype(epoxy_glTexSubImage2D) g_tex_sub_image = nullptr;
decltype(epoxy_glDrawElements) g_draw_elements = nullptr;

template <typename Entry>
void stay_in_front(Entry& entry, Entry& passed_on, Entry counting) {
    if (entry != counting) {
        passed_on = entry;
        entry = counting;
    }
}

void GLAPIENTRY tex_image(GLenum target, GLint level, GLint internal_format, GLsizei width,
                          GLsizei height, GLint border, GLenum format, GLenum type,
                          const void* pixels) {
    g_uploads.fetch_add(1, std::memory_order_relaxed);
    g_tex_image(target, level, internal_format, width, height, border, format, type, pixels);
    stay_in_front(epoxy_glTexImage2D, g_tex_image, &tex_image);
}

void GLAPIENTRY tex_sub_image(GLenum target, GLint level, GLint x, GLint y, GLsizei width,
                              GLsizei height, GLenum format, GLenum type, const void* pixels) {
    g_uploads.fetch_add(1, std::memory_order_relaxed);
    g_tex_sub_image(target, level, x, y, width, height, format, type, pixels);
    stay_in_front(epoxy_glTexSubImage2D, g_tex_sub_image, &tex_sub_image);
}

void GLAPIENTRY draw_elements(GLenum mode, GLsizei count, GLenum type, const void* indices) {
    g_draws.fetch_add(1, std::memory_order_relaxed);
    g_draw_elements(mode, count, type, indices);
    stay_in_front(epoxy_glDrawElements, g_draw_elements, &draw_elements);
}

}  // namespace

void count_gl_calls() {
    // Calls that change nothing, so that each entry point holds its function.
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glBindTexture(GL_TEXTURE_2D, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 0, 0, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glDrawElements(GL_TRIANGLES, 0, GL_UNSIGNED_INT, nullptr);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
    while (glGetError() != GL_NO_ERROR) {
    }
    stay_in_front(epoxy_glTexImage2D, g_tex_image, &tex_image);
    stay_in_front(epoxy_glTexSubImage2D, g_tex_sub_image, &tex_sub_image);
    stay_in_front(epoxy_glDrawElements, g_draw_elements, &draw_elements);
}

GlCallCounts gl_call_counts() {
    return {g_uploads.load(std::memory_order_relaxed), g_draws.load(std::memory_order_relaxed)};
}

}  // namespace bench
