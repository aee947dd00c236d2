#pragma once
#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <utility>

namespace tf::engine {

class Component;
class RoutineScheduler;

// A timed routine: a C++20 coroutine that a component starts with StartRoutine and that waits between
// its steps with `co_await WaitForSeconds{s}`, `co_await NextFrame{}` or `co_await WaitUntil{pred}`.
// Take parameters by value (Ref<T>, numbers): the routine outlives the call that made it.
class Routine {
public:
    // What a resume needs sits in the coroutine's own frame, which the resume touches anyway.
    enum class Wait : std::uint8_t { None, Timed, Frame, Predicate };
    struct promise_type {
        RoutineScheduler* scheduler = nullptr;
        std::uint64_t seq = 0;        // orders waits by when they began
        std::int64_t waitFrame = 0;   // the frame in which the current wait began; it ends in a later one
        std::uint32_t slot = 0;
        std::uint32_t frameIndex = 0; // where a frame wait sits in its list
        Wait wait = Wait::None;
        bool running = false;
        bool stopRequested = false;
        std::exception_ptr error;

        Routine get_return_object() { return Routine(std::coroutine_handle<promise_type>::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() noexcept {}
        void unhandled_exception() noexcept { error = std::current_exception(); }
    };
    using Handle = std::coroutine_handle<promise_type>;

    Routine(Routine&& o) noexcept : _h(std::exchange(o._h, nullptr)) {}
    Routine& operator=(Routine&&) = delete;
    ~Routine() {
        if (_h) _h.destroy();
    }
    Handle Release() { return std::exchange(_h, nullptr); }

private:
    explicit Routine(Handle h) : _h(h) {}
    Handle _h;
};

// Identifies a started routine; stays harmless after the routine ends.
struct RoutineHandle {
    std::uint32_t slot = 0;
    std::uint32_t generation = 0;  // 0: empty
    explicit operator bool() const { return generation != 0; }
    friend bool operator==(const RoutineHandle&, const RoutineHandle&) = default;
};

namespace detail {
void SuspendFor(Routine::Handle h, double seconds);
void SuspendNextFrame(Routine::Handle h);
void SuspendUntil(Routine::Handle h, std::function<bool()> predicate);
}  // namespace detail

// Waits in scaled time; 0 (or less) resumes in the next frame.
struct WaitForSeconds {
    double seconds;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) const { detail::SuspendFor(h, seconds); }
    void await_resume() const noexcept {}
};

struct NextFrame {
    bool await_ready() const noexcept { return false; }
    // A template so that the scheduler's inline fast path is seen where the routine is compiled
    // (RoutineScheduler is complete there: routines are written in files that include the engine).
    template <class P>
    void await_suspend(std::coroutine_handle<P> h) const {
        h.promise().scheduler->WaitNextFrame(h);
    }
    void await_resume() const noexcept {}
};

// Checked once per frame in the routine phase, starting with the next frame. GCC 12 destroys the
// temporaries of a co_await expression twice: a condition that captures anything with a destructor (a
// Ref, a string) must be awaited as a named local, `WaitUntil until{...}; co_await until;`.
struct WaitUntil {
    std::function<bool()> predicate;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) { detail::SuspendUntil(h, std::move(predicate)); }
    void await_resume() const noexcept {}
};

}  // namespace tf::engine
