// The page's program: reads the address's settings (passed in by the page's script as `key=value`
// arguments), starts the game and hands the browser one tick per animation frame.
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include <emscripten/em_js.h>
#include <emscripten/emscripten.h>
#include <emscripten/html5.h>

#include "app/web/page.h"

namespace {

tf::web::Page* gPage = nullptr;

EM_JS(void, tf_page_error, (const char* message), {
    const text = UTF8ToString(message);
    console.error(text);
    if (Module.onError) Module.onError(text);
});

void Tick(void*) {
    try {
        gPage->Tick(emscripten_get_now());
    } catch (const std::exception& e) {
        // The engine catches what the game's code throws; what comes here stops the page.
        emscripten_cancel_main_loop();
        tf_page_error(e.what());
    }
}

EM_BOOL OnVisibility(int, const EmscriptenVisibilityChangeEvent* e, void*) {
    if (gPage) gPage->SetHidden(e->hidden);
    return EM_FALSE;
}

}  // namespace

// For tests and tools: the page's state as JSON (see Page::StateJson), valid until the next call.
extern "C" EMSCRIPTEN_KEEPALIVE const char* tf_page_state() {
    static std::string state;
    state = gPage ? gPage->StateJson() : "{}";
    return state.c_str();
}

int main(int argc, char** argv) {
    try {
        const tf::web::PageOptions options = tf::web::ParsePageOptions(std::vector<std::string>(argv + 1, argv + argc));
        gPage = new tf::web::Page(options);  // lives as long as the page
    } catch (const std::exception& e) {
        tf_page_error(e.what());
        return 1;
    }
    emscripten_set_visibilitychange_callback(nullptr, EM_FALSE, OnVisibility);
    emscripten_set_main_loop_arg(Tick, nullptr, 0, false);
    return 0;
}
