/*
 * Asks fontconfig for the installed faces and folds them into one entry per family with a
 * monospace flag. A map keyed by name does the merging and the sorting, and fonts_json turns the
 * resulting list into a JSON array.
 */
#include "files/fonts.h"

#include <fontconfig/fontconfig.h>

#include <map>

namespace zuv::files {

Result<std::vector<FontInfo>> list_system_fonts() {
  // A configuration of our own for every call: it sees fonts installed since the last one and
  // honours FONTCONFIG_FILE / FONTCONFIG_PATH as they are now.
  FcConfig* config = FcInitLoadConfigAndFonts();
  if (!config) return fail("font configuration could not be loaded");
  FcPattern* pattern = FcPatternCreate();
  // FcFontList merges faces that agree in the listed properties; file and index keep them apart.
  // The empty pattern matches every font.
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_SPACING, FC_FILE, FC_INDEX, nullptr);
  FcFontSet* set = (pattern && objects) ? FcFontList(config, pattern, objects) : nullptr;
  std::map<std::string, bool> families;
  if (set) {
    for (int i = 0; i < set->nfont; ++i) {
      FcChar8* family = nullptr;
      if (FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &family) != FcResultMatch || !family) continue;
      // Copied because the string belongs to the font set, which is destroyed before the result is
      // built.
      std::string name(reinterpret_cast<const char*>(family));
      if (name.empty() || name.front() == '.') continue;
      // Stays proportional when the face states no spacing.
      int spacing = FC_PROPORTIONAL;
      FcPatternGetInteger(set->fonts[i], FC_SPACING, 0, &spacing);
      bool mono = spacing == FC_MONO || spacing == FC_CHARCELL;
      auto [it, fresh] = families.try_emplace(name, true);
      // One proportional face settles it: mono, proportional, mono gives true, false, false.
      it->second = it->second && mono;
    }
    FcFontSetDestroy(set);
  }
  if (objects) FcObjectSetDestroy(objects);
  if (pattern) FcPatternDestroy(pattern);
  FcConfigDestroy(config);
  std::vector<FontInfo> out;
  out.reserve(families.size());
  for (auto& [name, mono] : families) out.push_back(FontInfo{name, mono});
  return out;
}

nlohmann::ordered_json fonts_json(const std::vector<FontInfo>& fonts) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const auto& f : fonts) out.push_back(nlohmann::ordered_json{{"name", f.name}, {"mono", f.mono}});
  return out;
}

}  // namespace zuv::files
