// Every #include between the back end's modules follows the module graph of src/README.md, and
// that graph has no loop: a module imports only modules listed before it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
const fs::path kSrc = fs::path(ZUV_SOURCE_DIR) / "src";

// The module of a path under src/: its first folder, a folder under dsp/ as a module of its own,
// src/main.cpp as "main".
std::string module_of(const std::string& rel) {
  const auto first = rel.find('/');
  if (first == std::string::npos) return "main";
  const std::string top = rel.substr(0, first);
  if (top == "dsp") {
    const auto second = rel.find('/', first + 1);
    if (second != std::string::npos) return rel.substr(0, second);
  }
  return top;
}

struct Graph {
  std::vector<std::string> order;                      // as listed, bottom-up
  std::map<std::string, std::set<std::string>> allowed;  // module -> modules it may import
};

// The lines "module: a, b, c" of the fenced block under "## Module graph".
Graph read_graph() {
  std::ifstream in(kSrc / "README.md");
  Graph g;
  std::string line;
  bool section = false, block = false;
  while (std::getline(in, line)) {
    if (line.starts_with("## ")) section = line == "## Module graph";
    if (!section) continue;
    if (line.starts_with("```")) {
      if (block) break;
      block = true;
      continue;
    }
    if (!block || line.empty()) continue;
    const auto colon = line.find(':');
    if (colon == std::string::npos) {
      ADD_FAILURE() << "src/README.md: not a module line: " << line;
      continue;
    }
    const std::string name = line.substr(0, colon);
    g.order.push_back(name);
    auto& deps = g.allowed[name];
    std::stringstream rest(line.substr(colon + 1));
    std::string dep;
    while (std::getline(rest, dep, ',')) {
      dep.erase(0, dep.find_first_not_of(' '));
      dep.erase(dep.find_last_not_of(' ') + 1);
      if (!dep.empty()) deps.insert(dep);
    }
  }
  return g;
}

TEST(ModuleGraph, IsListedBottomUpSoItHasNoLoop) {
  const Graph g = read_graph();
  ASSERT_GT(g.order.size(), 10u) << "src/README.md has no module graph";
  std::set<std::string> seen;
  for (const auto& m : g.order) {
    EXPECT_FALSE(seen.contains(m)) << m << " is listed twice";
    for (const auto& dep : g.allowed.at(m))
      EXPECT_TRUE(seen.contains(dep)) << m << " imports " << dep << ", which is not listed before it";
    seen.insert(m);
  }
}

TEST(ModuleGraph, EveryIncludeFollowsIt) {
  const Graph g = read_graph();
  ASSERT_FALSE(g.order.empty());
  const std::regex include_line(R"re(^\s*#\s*include\s*"([^"]+)")re");
  std::set<std::string> modules;
  std::vector<std::string> broken;
  for (const auto& entry : fs::recursive_directory_iterator(kSrc)) {
    const auto ext = entry.path().extension();
    if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
    const std::string rel = entry.path().lexically_relative(kSrc).generic_string();
    const std::string from = module_of(rel);
    modules.insert(from);
    std::ifstream in(entry.path());
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
      std::smatch m;
      if (!std::regex_search(line, m, include_line)) continue;
      const std::string target = m[1];
      // Only headers of the back end itself; a path beside the file is the file's own module.
      if (!fs::exists(kSrc / target)) continue;
      const std::string to = module_of(target);
      if (to == from) continue;
      const auto it = g.allowed.find(from);
      if (it == g.allowed.end() || !it->second.contains(to))
        broken.push_back("src/" + rel + ":" + std::to_string(number) + ": " + from + " includes " + target +
                         " of " + to);
    }
  }
  for (const auto& m : modules) EXPECT_TRUE(g.allowed.contains(m)) << "module " << m << " is missing in src/README.md";
  std::string text;
  for (const auto& b : broken) text += "\n  " + b;
  EXPECT_TRUE(broken.empty()) << "includes that the module graph of src/README.md does not allow:" << text;
}

}  // namespace
