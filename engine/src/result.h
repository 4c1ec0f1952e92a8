#pragma once
// A value or a failure: by default a plain-text one, for engine operations
// whose failure the user reads as a sentence; a module whose callers tell
// failures apart names its own error type (the inflater's InflateError).
// Absence without a message is std::optional.

#include <concepts>
#include <string>
#include <utility>
#include <variant>

namespace brinvel {

struct Failure {
    std::string message;
};

template <typename T, typename E = Failure>
class Result {
public:
    Result(T value) : state_(std::move(value)) {}
    Result(E error) : state_(std::move(error)) {}

    bool ok() const { return std::holds_alternative<T>(state_); }
    explicit operator bool() const { return ok(); }

    T& value() { return std::get<T>(state_); }
    const T& value() const { return std::get<T>(state_); }
    T& operator*() { return value(); }
    const T& operator*() const { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    // The message of a plain-text failure; the error itself for any other type.
    const std::string& error() const
        requires std::same_as<E, Failure>
    {
        return std::get<Failure>(state_).message;
    }
    const E& error() const
        requires(!std::same_as<E, Failure>)
    {
        return std::get<E>(state_);
    }

private:
    std::variant<T, E> state_;
};

}  // namespace brinvel
