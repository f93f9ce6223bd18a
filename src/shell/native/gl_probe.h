// What the machine offers the web views for drawing: a GL renderer in hardware, one in software
// (Mesa's llvmpipe, softpipe, swrast) or none. On a software renderer, compositing the pages
// through GL costs whole cores for what plain drawing does with a fraction of one
// (bench/native_windows measures both), so the views then draw without it.
#pragma once

#include <string>
#include <string_view>

namespace zuv::shell::native {

struct GlRenderer {
  bool available = false;  // a GL ES context could be made current
  std::string name;        // its GL_RENDERER text, e.g. "llvmpipe (LLVM 15.0.6, 256 bits)"
};

// The renderer of a throw-away GL ES context on the first GPU device that makes one. With only
// Mesa's software device the name says "software rasterizer" and no driver is started. Without
// device listing, the context is made where the web processes make theirs (Mesa's surfaceless
// platform, else the default display).
GlRenderer probe_gl_renderer();

// Mesa's software rasterizers (llvmpipe, softpipe, swrast), by the renderer's name, any case.
bool is_software_renderer(std::string_view name);

// Whether the web views composite through GL. `force` is the text of ZUV_WEBVIEW_COMPOSITING:
// "on" or "off" decide; anything else (or null) leaves it to the machine: only a hardware
// renderer composites.
bool use_accelerated_compositing(const GlRenderer& gl, const char* force);

}  // namespace zuv::shell::native
