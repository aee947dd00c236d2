#pragma once
// Small scenes for the player's tests, written as scene text over the shipped templates.
#include <string>

#include <gtest/gtest.h>

#include "app/run/types.h"
#include "platform/io/loader.h"
#include "player/types.h"
#include "support/test_engine.h"

namespace tf::test {

// Loads `objects` (the members of a scene's "objects" list) as the active scene named `name`.
inline void LoadObjects(TestEngine& e, const std::string& objects, const std::string& name = "Test") {
    app::RegisterAllTypes();
    RegisterPlayerTypes();
    std::string error;
    e.LoadScene(
        [&] {
            try {
                engine::io::LoadSceneText("{\"objects\": [" + objects + "]}", "player_test.json",
                                          SourceDir() + "/assets");
            } catch (const std::exception& ex) {
                error = ex.what();
                throw;
            }
        },
        name);
    ASSERT_EQ(error, "");
}

inline engine::SceneObject* Child(const Component& c, std::string_view path) {
    engine::Transform* t = c.GetTransform().Find(path);
    return t ? &t->GetObject() : nullptr;
}

}  // namespace tf::test
