#pragma once
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "app/run/types.h"
#include "platform/game_api.h"
#include "platform/io/loader.h"
#include "support/test_engine.h"

namespace tf::test {

// The component T on the object named `name`, or null.
template <class T>
T* Find(std::string_view name) {
    for (T* c : FindObjectsOfType<T>())
        if (c->GetObject().Name() == name) return c;
    return nullptr;
}

// Loads a scene file (under the source tree) with every game type registered.
inline void LoadSourceScene(TestEngine& e, const std::string& path) {
    app::RegisterAllTypes();
    e.LoadScene([path] { io::LoadSceneFile(SourceDir() + "/" + path, SourceDir() + "/assets"); });
    EXPECT_FALSE(e.Log().Contains("error")) << path;
}

// Loads tests/scenes/<file>.
inline void LoadBotScene(TestEngine& e, const std::string& file) { LoadSourceScene(e, "tests/scenes/" + file); }

}  // namespace tf::test
