#pragma once

#include <QString>

#include <utility>
#include <variant>

// Failures travel as values: an exception thrown across co_await never reaches a waiting caller
// with QCoro 0.8, so every operation that can fail answers with a Result.
struct Error {
    QString message;

    friend bool operator==(const Error&, const Error&) = default;
};

template <typename T> class [[nodiscard]] Result {
public:
    Result(T value)
        : m_state(std::in_place_index<0>, std::move(value)) {}
    Result(Error error)
        : m_state(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return m_state.index() == 0; }
    explicit operator bool() const { return ok(); }

    const T& value() const& { return std::get<0>(m_state); }
    T& value() & { return std::get<0>(m_state); }
    T&& value() && { return std::get<0>(std::move(m_state)); }
    const Error& error() const { return std::get<1>(m_state); }

private:
    std::variant<T, Error> m_state;
};
