// k3d_warnings.cpp -- what the player leaves out of a scene it accepts, said when the scene is made.
#include "k3d/k3d_tool.h"

#include "scene/k3d_format.h"

namespace k3dtool {

void warnAboutLights(const scenet& scene, std::vector<std::string>* warnings)
{
    const auto count = static_cast<std::int32_t>(scene.lights.size());
    if (count <= k3dfile::maxLights) return;
    std::string left;
    for (std::int32_t i = k3dfile::maxLights; i < count; ++i) {
        const std::size_t node = static_cast<std::size_t>(scene.lights[static_cast<std::size_t>(i)]);
        const bool named = node < scene.nodes.size() && scene.nodes[node].name;
        left += std::string(i > k3dfile::maxLights ? ", " : "") + (named ? *scene.nodes[node].name : "lights[" + std::to_string(i) + "]");
    }
    warnings->push_back(std::to_string(count) + " lights: the player switches on the first " +
                        std::to_string(k3dfile::maxLights) + " and leaves out " + left);
}

}  // namespace k3dtool
