#pragma once

#include <QMetaObject>
#include <QObject>

#include <type_traits>
#include <utility>

#if defined(TRELVANE_TSAN)
#include <sanitizer/tsan_interface.h>
#endif

namespace trelvane::gui {

namespace detail {

#if defined(TRELVANE_TSAN)
// Qt's event queue is not built for ThreadSanitizer, so the checker cannot see that a call posted
// on one thread runs after it on another. A posted call carries this mark as its last member:
// each copy or move of the call releases the mark once the members before it are written (the
// copy Qt keeps is the last one made on the posting thread), and the call acquires it before it
// runs, or when it is dropped unrun.
class HandOff {
public:
    HandOff() = default;
    HandOff(const HandOff&) { __tsan_release(this); }
    HandOff(HandOff&&) noexcept { __tsan_release(this); }
    HandOff& operator=(const HandOff&) = delete;
    HandOff& operator=(HandOff&&) = delete;
    ~HandOff() { acquire(); }
    void acquire() { __tsan_acquire(this); }
};

template <class F> struct PostedCall {
    F call;
    HandOff handOff; // last: see HandOff

    void operator()() {
        handOff.acquire();
        call();
    }
};
#endif

} // namespace detail

// Runs f on context's thread, from its event loop, after what the calling thread did before this
// call; nothing runs when context is destroyed first. Any thread. The caller keeps context alive
// during the call of postTo itself.
template <class F> void postTo(QObject* context, F&& f) {
#if defined(TRELVANE_TSAN)
    QMetaObject::invokeMethod(context, detail::PostedCall<std::decay_t<F>>{std::forward<F>(f), {}},
                              Qt::QueuedConnection);
#else
    QMetaObject::invokeMethod(context, std::forward<F>(f), Qt::QueuedConnection);
#endif
}

} // namespace trelvane::gui
