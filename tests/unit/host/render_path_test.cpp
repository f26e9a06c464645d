// The rendering path's choice from what the machine has: a table of machines.

#include <gtest/gtest.h>

#include "host/gtk/render_path.hpp"

namespace tavro::host::gtk::render {
namespace {

using Vars = std::vector<std::pair<std::string, std::string>>;
using Names = std::vector<std::string>;

// The three variables the lean path sets when the environment holds none of them. A case where the
// user already set one expects this list without that entry, with its name moved to `kept`, and no
// other change.
const Vars kLean = {{"GSK_RENDERER", "cairo"},
                    {"WEBKIT_DISABLE_DMABUF_RENDERER", "1"},
                    {"GLIBC_TUNABLES", kMallocTunables}};

// One machine, as the table gives it: the facts handed to `choose()`, the path and variables
// expected back, the names taken from the environment, and the exact `describe()` text. `set` and
// `kept` are compared as whole vectors, so their order counts too.
struct Case {
  const char* name;
  Facts facts;
  Path path;
  Vars set;
  Names kept;
  const char* shown;
};

// Read together, the cases give these rules. A render node alone means gpu. A software renderer
// name turns it into lean. `LIBGL_ALWAYS_SOFTWARE=1` forces lean even with a hardware name, while
// "0" does not. A variable the user set, even to "", is kept and not overwritten. `TAVRO_WEBGL`
// overrides the path's WebGL default, with "" and "False" read as off.
const Case kCases[] = {
    {"no render node, nothing set",
     {{}, false, std::nullopt},
     Path::lean,
     kLean,
     {},
     "lean (no DRM render node); webgl off"},
    {"render node, no probe",
     {{}, true, std::nullopt},
     Path::gpu,
     {},
     {},
     "gpu (DRM render node); webgl on"},
    {"render node with a hardware renderer",
     {{}, true, "AMD Radeon RX 6600 (radeonsi, navi23)"},
     Path::gpu,
     {},
     {},
     "gpu (GL renderer AMD Radeon RX 6600 (radeonsi, navi23)); webgl on"},
    {"render node, llvmpipe",
     {{}, true, "llvmpipe (LLVM 15.0.6, 256 bits)"},
     Path::lean,
     kLean,
     {},
     "lean (software GL renderer llvmpipe (LLVM 15.0.6, 256 bits)); webgl off"},
    {"render node, softpipe",
     {{}, true, "softpipe"},
     Path::lean,
     kLean,
     {},
     "lean (software GL renderer softpipe); webgl off"},
    {"render node, WSL's basic driver",
     {{}, true, "D3D12 (Microsoft Basic Render Driver)"},
     Path::lean,
     kLean,
     {},
     "lean (software GL renderer D3D12 (Microsoft Basic Render Driver)); webgl off"},
    {"software forced",
     {{{"LIBGL_ALWAYS_SOFTWARE", "1"}}, true, "Mesa Intel(R) UHD 620"},
     Path::lean,
     kLean,
     {},
     "lean (software GL forced by LIBGL_ALWAYS_SOFTWARE); webgl off"},
    {"software forcing switched off",
     {{{"LIBGL_ALWAYS_SOFTWARE", "0"}}, true, std::nullopt},
     Path::gpu,
     {},
     {},
     "gpu (DRM render node); webgl on"},
    {"the user's GSK_RENDERER is kept",
     {{{"GSK_RENDERER", "ngl"}}, false, std::nullopt},
     Path::lean,
     {{"WEBKIT_DISABLE_DMABUF_RENDERER", "1"}, {"GLIBC_TUNABLES", kMallocTunables}},
     {"GSK_RENDERER"},
     "lean (no DRM render node), GSK_RENDERER from the environment; webgl off"},
    {"an empty value the user set counts as set",
     {{{"WEBKIT_DISABLE_DMABUF_RENDERER", ""}}, false, std::nullopt},
     Path::lean,
     {{"GSK_RENDERER", "cairo"}, {"GLIBC_TUNABLES", kMallocTunables}},
     {"WEBKIT_DISABLE_DMABUF_RENDERER"},
     "lean (no DRM render node), WEBKIT_DISABLE_DMABUF_RENDERER from the environment; webgl off"},
    {"both set by the user",
     {{{"GSK_RENDERER", "gl"}, {"WEBKIT_DISABLE_DMABUF_RENDERER", "0"}}, false, std::nullopt},
     Path::lean,
     {{"GLIBC_TUNABLES", kMallocTunables}},
     {"GSK_RENDERER", "WEBKIT_DISABLE_DMABUF_RENDERER"},
     "lean (no DRM render node), GSK_RENDERER from the environment, "
     "WEBKIT_DISABLE_DMABUF_RENDERER from the environment; webgl off"},
    {"the user's own malloc tunables are kept, ours not added",
     {{{"GLIBC_TUNABLES", "glibc.malloc.arena_max=2"}}, false, std::nullopt},
     Path::lean,
     {{"GSK_RENDERER", "cairo"}, {"WEBKIT_DISABLE_DMABUF_RENDERER", "1"}},
     {"GLIBC_TUNABLES"},
     "lean (no DRM render node), GLIBC_TUNABLES from the environment; webgl off"},
    {"a GPU and the user's cairo",
     {{{"GSK_RENDERER", "cairo"}}, true, "Mesa Intel(R) Xe"},
     Path::gpu,
     {},
     {"GSK_RENDERER"},
     "gpu (GL renderer Mesa Intel(R) Xe), GSK_RENDERER from the environment; webgl on"},
    // WebGL: offered on the GPU path, withheld on the lean one, unless TAVRO_WEBGL says.
    {"a game that needs WebGL asks for it on the lean path",
     {{{"TAVRO_WEBGL", "1"}}, false, std::nullopt},
     Path::lean,
     kLean,
     {},
     "lean (no DRM render node); webgl on (TAVRO_WEBGL)"},
    {"WebGL withheld on the GPU path",
     {{{"TAVRO_WEBGL", "0"}}, true, std::nullopt},
     Path::gpu,
     {},
     {},
     "gpu (DRM render node); webgl off (TAVRO_WEBGL)"},
    {"an empty TAVRO_WEBGL is a false value",
     {{{"TAVRO_WEBGL", ""}}, true, "Mesa Intel(R) Xe"},
     Path::gpu,
     {},
     {},
     "gpu (GL renderer Mesa Intel(R) Xe); webgl off (TAVRO_WEBGL)"},
    {"TAVRO_WEBGL=False on the lean path",
     {{{"TAVRO_WEBGL", "False"}}, false, std::nullopt},
     Path::lean,
     kLean,
     {},
     "lean (no DRM render node); webgl off (TAVRO_WEBGL)"},
};

// Each case goes through `choose()` and then `describe()`. A failure names its case through
// `SCOPED_TRACE`.
TEST(RenderPath, ChoiceForEachMachine) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Choice choice = choose(c.facts);
    EXPECT_EQ(choice.path, c.path);
    EXPECT_EQ(choice.set, c.set);
    EXPECT_EQ(choice.kept, c.kept);
    // The expected WebGL flag comes from the shown text, so the table needs no column of its own.
    // "webgl off (TAVRO_WEBGL)" does not contain "webgl on", so it counts as false.
    EXPECT_EQ(choice.webgl, std::string(c.shown).find("webgl on") != std::string::npos);
    EXPECT_EQ(describe(choice), c.shown);
  }
}

// Matching ignores case, since "LLVMPIPE" passes like "llvmpipe". A virtualised GPU named after
// real hardware ("virgl (AMD Radeon)") is not software, and an empty name is not software either.
TEST(RenderPath, SoftwareRendererNames) {
  for (const char* name : {"llvmpipe (LLVM 15.0.6, 256 bits)", "LLVMPIPE", "Software Rasterizer",
                           "lavapipe", "swrast"}) {
    EXPECT_TRUE(is_software_renderer(name)) << name;
  }
  for (const char* name : {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", "NVIDIA GeForce RTX 3060",
                           "virgl (AMD Radeon)", ""}) {
    EXPECT_FALSE(is_software_renderer(name)) << name;
  }
}

}  // namespace
}  // namespace tavro::host::gtk::render
