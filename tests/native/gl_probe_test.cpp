// The choice of the web views' rendering path from the machine's GL renderer.
#include <gtest/gtest.h>

#include "shell/native/gl_probe.h"

using namespace zuv::shell::native;

namespace {

struct Case {
  GlRenderer gl;
  const char* force;
  bool composited;
};

TEST(GlProbe, OnlyAHardwareRendererComposites) {
  const GlRenderer llvmpipe{true, "llvmpipe (LLVM 15.0.6, 256 bits)"};
  const Case cases[] = {
      {llvmpipe, nullptr, false},
      {{true, "softpipe"}, nullptr, false},
      {{true, "Mesa swrast"}, nullptr, false},
      {{true, "Software Rasterizer"}, nullptr, false},
      {{false, ""}, nullptr, false},
      // Hardware, also where the name mentions LLVM (radeonsi compiles its shaders with it).
      {{true, "AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-18-amd64)"}, nullptr, true},
      {{true, "Mesa Intel(R) UHD Graphics 620 (KBL GT2)"}, nullptr, true},
      {{true, "NVIDIA GeForce RTX 3060/PCIe/SSE2"}, nullptr, true},
      // The override wins either way; any other text leaves the choice to the machine.
      {llvmpipe, "on", true},
      {{true, "Mesa Intel(R) UHD Graphics 620 (KBL GT2)"}, "off", false},
      {llvmpipe, "yes", false},
      {{true, "NVIDIA GeForce RTX 3060/PCIe/SSE2"}, "", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(use_accelerated_compositing(c.gl, c.force), c.composited)
        << c.gl.name << " force=" << (c.force ? c.force : "(none)");
}

TEST(GlProbe, ReadsTheRendererOfThisMachineOrReportsNone) {
  const GlRenderer gl = probe_gl_renderer();
  EXPECT_EQ(gl.name.empty(), !gl.available) << gl.name;
  // Probing twice works: the first probe left nothing behind that breaks the second.
  const GlRenderer again = probe_gl_renderer();
  EXPECT_EQ(again.available, gl.available);
  EXPECT_EQ(again.name, gl.name);
}

}  // namespace
