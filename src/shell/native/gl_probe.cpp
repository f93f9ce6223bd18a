/*
 * Finds the name of the OpenGL ES renderer that EGL offers and decides from it whether to use
 * accelerated compositing. The probe walks the EGL devices, or opens one default display when EGL
 * cannot list them. Each opened display passes through renderer_on, which reads the name from a
 * temporary context and closes the display again. The decision then rests on that name and on an
 * optional override.
 */
#include "shell/native/gl_probe.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "common/ascii.h"

namespace zuv::shell::native {

namespace {

constexpr EGLint kGlRenderer = 0x1F01;  // GL_RENDERER
using GetString = const unsigned char* (*)(unsigned int);
// Must keep the words "software rasterizer": is_software_renderer finds them there, and without
// them this result would count as hardware.
constexpr std::string_view kSoftwareDevice = "software rasterizer (no GPU device works)";

// Looks for a whole name in a space-separated list, because one extension name may begin another.
// "EGL_EXT_device" is found at 0 in "EGL_EXT_device_base", but the next character is '_', so the
// search goes on from 1. A null list has no extensions.
bool has_extension(const char* list, std::string_view name) {
  if (!list) return false;
  std::string_view all(list);
  for (size_t at = all.find(name); at != std::string_view::npos; at = all.find(name, at + 1)) {
    const bool starts = at == 0 || all[at - 1] == ' ';
    const bool ends = at + name.size() == all.size() || all[at + name.size()] == ' ';
    if (starts && ends) return true;
  }
  return false;
}

// A display on the default platform the web processes would draw on: Mesa's surfaceless platform
// (a render node, or Mesa's software rasterizer without one), else the default display.
EGLDisplay open_default_display(const char* client) {
  auto get_platform_display =
      reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  // The extension is checked as well as the pointer, since eglGetProcAddress may return an address
  // for a function that the implementation does not support.
  if (get_platform_display && has_extension(client, "EGL_MESA_platform_surfaceless")) {
    EGLDisplay d = get_platform_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (d != EGL_NO_DISPLAY && eglInitialize(d, nullptr, nullptr)) return d;
  }
  EGLDisplay d = eglGetDisplay(EGL_DEFAULT_DISPLAY);
  if (d != EGL_NO_DISPLAY && eglInitialize(d, nullptr, nullptr)) return d;
  return EGL_NO_DISPLAY;
}

EGLDisplay open_device_display(EGLDeviceEXT device) {
  auto get_platform_display =
      reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (!get_platform_display) return EGL_NO_DISPLAY;
  EGLDisplay d = get_platform_display(EGL_PLATFORM_DEVICE_EXT, device, nullptr);
  if (d != EGL_NO_DISPLAY && eglInitialize(d, nullptr, nullptr)) return d;
  return EGL_NO_DISPLAY;
}

// Empty means that no context could be made current; "unknown" means that one worked but gave no
// name. The caller relies on this difference to set `available`.
std::string renderer_of(EGLDisplay d) {
  if (!eglBindAPI(EGL_OPENGL_ES_API)) return {};
  const EGLint config_attribs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_NONE};
  EGLConfig config = nullptr;
  EGLint configs = 0;
  const bool no_config = has_extension(eglQueryString(d, EGL_EXTENSIONS), "EGL_KHR_no_config_context");
  // A config is needed only when contexts cannot do without one. eglChooseConfig can succeed with
  // no match, hence the test of the count.
  if (!no_config && (!eglChooseConfig(d, config_attribs, &config, 1, &configs) || configs < 1)) return {};
  const EGLint context_attribs[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  EGLContext ctx = eglCreateContext(d, no_config ? EGL_NO_CONFIG_KHR : config, EGL_NO_CONTEXT, context_attribs);
  if (ctx == EGL_NO_CONTEXT) return {};
  std::string name;
  // Nothing is drawn, so the context is made current without surfaces.
  if (eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, ctx)) {
    if (auto get = reinterpret_cast<GetString>(eglGetProcAddress("glGetString")))
      if (const unsigned char* s = get(kGlRenderer)) name = reinterpret_cast<const char*>(s);
    // Released before it is destroyed, because EGL puts off destroying a context that is still
    // current. The name has been copied by now.
    eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (name.empty()) name = "unknown";
  }
  eglDestroyContext(d, ctx);
  return name;
}

// The renderer of a throw-away context on an initialised display, which it terminates.
GlRenderer renderer_on(EGLDisplay d) {
  GlRenderer out;
  if (d == EGL_NO_DISPLAY) return out;
  out.name = renderer_of(d);
  out.available = !out.name.empty();
  // Termination acts on the display for the whole process, not just for this call, so no other
  // code may be using the same display during the probe.
  eglTerminate(d);
  eglReleaseThread();
  return out;
}

}  // namespace

GlRenderer probe_gl_renderer() {
  const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  if (!client) return {};  // no EGL at all
  auto query_devices = reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(eglGetProcAddress("eglQueryDevicesEXT"));
  auto device_string =
      reinterpret_cast<PFNEGLQUERYDEVICESTRINGEXTPROC>(eglGetProcAddress("eglQueryDeviceStringEXT"));
  if (!query_devices || !device_string || !has_extension(client, "EGL_EXT_device_enumeration") ||
      !has_extension(client, "EGL_EXT_platform_device"))
    return renderer_on(open_default_display(client));

  // Listing the devices loads no driver: a machine with Mesa's software device alone is known at
  // once, without the half second a software rasterizer takes to start.
  std::array<EGLDeviceEXT, 16> devices{};
  EGLint n = 0;
  // An empty device list reports no renderer, not the software one. Devices beyond the array's 16
  // are not tried.
  if (!query_devices(static_cast<EGLint>(devices.size()), devices.data(), &n) || n <= 0) return {};
  for (EGLint i = 0; i < n; ++i) {
    if (has_extension(device_string(devices[static_cast<size_t>(i)], EGL_EXTENSIONS), "EGL_MESA_device_software"))
      continue;
    // The first device that yields a context wins, in EGL's order; one that fails is passed over.
    if (GlRenderer gl = renderer_on(open_device_display(devices[static_cast<size_t>(i)])); gl.available) return gl;
  }
  // Reached when every listed device is software or failed. It counts as available, yet its name
  // keeps compositing off unless that is forced.
  return {true, std::string(kSoftwareDevice)};
}

// Compares in lower case and anywhere in the name, so "llvmpipe (LLVM, 256 bits)" matches.
bool is_software_renderer(std::string_view name) {
  const std::string lower = ascii_lower(name);
  static constexpr std::array<std::string_view, 4> kSoftware = {"llvmpipe", "softpipe", "swrast",
                                                                 "software rasterizer"};
  return std::any_of(kSoftware.begin(), kSoftware.end(),
                     [&](std::string_view s) { return lower.find(s) != std::string::npos; });
}

// Exactly "on" or "off" overrides the probe, "on" even when no renderer was found. Null or other
// text, such as "ON", leaves the choice to the probe.
bool use_accelerated_compositing(const GlRenderer& gl, const char* force) {
  if (force && std::strcmp(force, "on") == 0) return true;
  if (force && std::strcmp(force, "off") == 0) return false;
  return gl.available && !is_software_renderer(gl.name);
}

}  // namespace zuv::shell::native
