#pragma once

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>
#include <type_traits>
#include <variant>

// What a piece of work gave: its value, or the error it threw, or neither when the user
// cancelled it.
//
// Two rules keep the model's coroutines clear of GCC 12's coroutine faults, which destroy
// some objects twice: failures travel as values (no try/catch around a co_await, no throw
// out of a coroutine), and nothing temporary appears in a co_await expression or among the
// arguments of a coroutine call. Name the task, the future and every argument first:
//     QFuture<Outcome<R>> running = runInBackground(work);
//     Outcome<R> outcome = co_await running;
template <typename R> struct Outcome {
    std::optional<R> value;
    std::exception_ptr error;

    bool succeeded() const { return value.has_value(); }
    bool cancelled() const { return !value && !error; }

    static Outcome failure(std::exception_ptr e) { return {std::nullopt, std::move(e)}; }
};

// The value type of work that returns nothing.
using Done = std::monostate;

// The workers of the model's blocking work, a pool of its own: Qt's painting splits some of its
// work over the application's shared pool and waits for it there, so work queued on that pool
// (a listing for each of thousands of files opened at once) would hold every paint behind it.
inline QThreadPool* backgroundPool() {
    static QThreadPool pool;
    return &pool;
}

// Runs blocking work (an engine call, a folder walk) on the model's worker pool and resumes the
// awaiting coroutine on the thread it was awaited from. Whatever the work throws, of any type,
// comes back in the outcome.
template <typename F> auto runInBackground(F work) {
    using Raw = std::invoke_result_t<F>;
    using R = std::conditional_t<std::is_void_v<Raw>, Done, Raw>;
    return QtConcurrent::run(backgroundPool(), [work = std::move(work)]() -> Outcome<R> {
        try {
            if constexpr (std::is_void_v<Raw>) {
                work();
                return {Done{}, nullptr};
            } else {
                return {work(), nullptr};
            }
        } catch (...) {
            return Outcome<R>::failure(std::current_exception());
        }
    });
}
