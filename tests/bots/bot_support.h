#pragma once
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "app/types.h"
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

// Loads tests/scenes/<file> with every game type registered.
inline void LoadBotScene(TestEngine& e, const std::string& file) {
    app::RegisterAllTypes();
    e.LoadScene([file] { io::LoadSceneFile(SourceDir() + "/tests/scenes/" + file, SourceDir() + "/assets"); });
}

}  // namespace tf::test
