#pragma once
#include <memory>
#include <string>
#include <vector>

namespace tf::engine {

class SceneObject;

// A loaded scene: its name, its place in the build list and the root objects it owns.
class Scene {
public:
    Scene(std::string name, int buildIndex) : _name(std::move(name)), _buildIndex(buildIndex) {}
    ~Scene();
    const std::string& Name() const { return _name; }
    int BuildIndex() const { return _buildIndex; }
    const std::vector<std::unique_ptr<SceneObject>>& Roots() const { return _roots; }

private:
    friend class Engine;
    friend class SceneObject;
    friend class Transform;
    std::string _name;
    int _buildIndex;
    std::vector<std::unique_ptr<SceneObject>> _roots;
};

}  // namespace tf::engine
